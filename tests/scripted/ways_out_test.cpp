// The ways out that keep an unfinished picture: a hang-up or a termination
// during a computation, and closing the window (Quit).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "scripted/screen_check.h"
#include "support/script_run.h"

using namespace screen_check;

namespace {

// The tests count the files in the folder to find leftovers, so nothing else may be written there.
class WaysOut : public ::testing::Test {
protected:
    void SetUp() override { folder = make_temp_folder("ways-out"); }
    void TearDown() override { remove_tree(folder); }
    std::string path(const std::string& name) const { return folder + "/" + name; }
    // Counts the entries of the folder itself, without going into subfolders.
    size_t files() const {
        size_t n = 0;
        for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(folder)) ++n;
        return n;
    }
    std::string folder;
};

// Coords for the root region as HALF, count 30; `then` comes after 100 rows.
std::vector<std::string> computation_then(const std::vector<std::string>& then) {
    // The bare Enter after the fourth number accepts the count that the prompt offers.
    std::vector<std::string> keys = {
        "Space", "C",          typed("-2"), "Enter", typed("-1.25"), "Enter", typed("2.5"),
        "Enter", typed("2.5"), "Enter",     "Enter", typed("HALF"),  "Enter", "@wait=100"};
    keys.insert(keys.end(), then.begin(), then.end());
    return keys;
}

// The picture Quit then Y saves at that point: what every way out that
// keeps the work must save too.
std::string saved_by_quit_yes() {
    // Uses a folder of its own, so the reference picture does not add to files() in the test's
    // folder.
    const std::string reference = make_temp_folder("quit-yes");
    RunResult r = run_script(computation_then({"Q", "Y"}), reference);
    // A failed run gives an empty string; callers check the size before they compare against it.
    std::string bytes = r.status == 0 ? read_file(reference + "/HALF.PIC") : std::string();
    remove_tree(reference);
    return bytes;
}

TEST_F(WaysOut, AHangUpOrTerminationDuringAComputationSavesItForLater) {
    const std::string quit_yes = saved_by_quit_yes();
    ASSERT_EQ(quit_yes.size(), 112208u);
    int16_t rows_left = 0;
    std::memcpy(&rows_left, quit_yes.data() + 112128 + 56, 2);
    // rows_left starts at 280 for the 281 rows and falls by one with each: after 100 rows it is
    // 180, and after the last it is -1.
    ASSERT_EQ(rows_left, 180);
    const struct {
        const char* token;
        int signal_number;
    } cases[] = {{"@signal=HUP", SIGHUP}, {"@signal=TERM", SIGTERM}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.token);
        std::filesystem::remove(path("HALF.PIC"));
        // Q and N follow the signal on purpose. Were the signal ignored, they would throw the
        // picture away and end with status 0, and the checks below would fail.
        RunResult r = run_script(computation_then({c.token, "Q", "N"}), folder);
        EXPECT_EQ(r.signal, 0) << "killed by the signal";
        // The program catches the signal, saves and then exits by itself, with the status a shell
        // would report: 129 for SIGHUP, 143 for SIGTERM.
        EXPECT_EQ(r.status, 128 + c.signal_number) << r.err;
        EXPECT_TRUE(read_file(path("HALF.PIC")) == quit_yes) << "not the picture Quit then Y saves";
        EXPECT_EQ(files(), 1u) << "a temporary file was left behind";
    }
}

// The real signal from outside, as a closed terminal or kill sends it, while
// a picture of about a second on one thread is under way.
TEST_F(WaysOut, ASignalFromOutsideDuringAComputationSavesIt) {
    std::vector<std::string> args = {VORKAS_SCRIPT, "--threads",      "1",     "Space",
                                     "C",           typed("-0.7410"), "Enter", typed("0.1126"),
                                     "Enter",       typed("0.0004"),  "Enter", typed("0.0003"),
                                     "Enter"};
    // Pressed at the prompt for the count, to raise it until the picture takes long enough for the
    // signal to arrive in the middle.
    for (int up = 0; up < 3200; ++up) args.push_back("Up");
    // The snapshot taken after two rows tells this process that the computation is under way. The
    // long wait after it keeps Q from being reached first.
    for (const char* key :
         {"Enter", "\"LONG\"", "Enter", "@wait=2", "@snap=started.cells", "@wait=300", "Q"})
        args.push_back(key);
    for (const int signal_number : {SIGHUP, SIGTERM}) {
        SCOPED_TRACE(signal_number == SIGHUP ? "SIGHUP" : "SIGTERM");
        // A new folder for each signal, since an old started.cells would end the wait below before
        // the new program had begun.
        remove_tree(folder);
        folder = make_temp_folder("ways-out");
        std::vector<char*> argv;
        // argv only points into the strings of args, so args must stay unchanged until execv has
        // run.
        for (std::string& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        const pid_t pid = fork();
        ASSERT_GE(pid, 0);
        // The child leaves by _exit, not exit, so it neither runs the test program's exit handlers
        // nor flushes its copied output buffers. 125 and 126 tell a failed chdir from a failed
        // execv.
        if (pid == 0) {
            const int null = open("/dev/null", O_RDWR);
            dup2(null, 0);
            dup2(null, 1);
            dup2(null, 2);
            if (chdir(folder.c_str()) != 0) _exit(125);
            execv(VORKAS_SCRIPT, argv.data());
            _exit(126);
        }
        // Bounds the wait if the snapshot never comes. The signal is sent even then, and the
        // checks below report what went wrong.
        const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (!file_exists(path("started.cells")) && std::chrono::steady_clock::now() < give_up)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        kill(pid, signal_number);
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
        EXPECT_EQ(WEXITSTATUS(status), 128 + signal_number);
        const Trailer t = trailer_of(path("LONG.PIC"));
        ASSERT_TRUE(t.ok) << "no unfinished picture saved";
        // 0 to 279 means that at least one row was done and at least one was still to do.
        EXPECT_GE(t.rows_left, 0);
        EXPECT_LT(t.rows_left, 280);
        // The two files are started.cells and LONG.PIC.
        EXPECT_EQ(files(), 2u) << "a temporary file was left behind";
    }
}

TEST_F(WaysOut, AHangUpOrTerminationOutsideAComputationEndsAtOnce) {
    for (const char* token : {"@signal=HUP", "@signal=TERM"}) {
        SCOPED_TRACE(token);
        const int signal_number = std::string(token) == "@signal=HUP" ? SIGHUP : SIGTERM;
        // Once in the command loop and once in the middle of typing a name; neither has a picture
        // to keep, so no file may appear.
        for (const std::vector<std::string>& keys :
             {std::vector<std::string>{"Space", token, "Q"},
              std::vector<std::string>{"Space", "L", typed("AB"), token, "Enter", "Q"}}) {
            RunResult r = run_script(keys, folder);
            EXPECT_EQ(r.signal, 0);
            EXPECT_EQ(r.status, 128 + signal_number) << r.err;
            EXPECT_EQ(r.out, "");
            EXPECT_EQ(files(), 0u);
        }
    }
}

TEST_F(WaysOut, ClosingTheWindowIsQuit) {
    const std::string quit_yes = saved_by_quit_yes();
    ASSERT_EQ(quit_yes.size(), 112208u);
    const std::string question = "Picture not finished.  Save it for later? (Y/N)";
    struct Case {
        const char* what;
        std::vector<std::string> keys;
        int status;
        bool saved;       // HALF.PIC as Quit then Y saves it
        const char* out;  // the question rings the bell as it is asked
    };
    // During a computation, closing asks the same question as Q, and the key after it is the
    // answer. A second close while the question stands counts as a control-break: status 1 and
    // nothing saved.
    const std::vector<Case> cases = {
        {"on the title screen", {"@close", "Q"}, 0, false, ""},
        {"in the command loop", {"Space", "@close", "Q"}, 0, false, ""},
        {"at a prompt of the command loop",
         {"Space", "L", typed("AB"), "@close", "Enter", "Q"},
         0,
         false,
         ""},
        {"during a computation, answered Y",
         computation_then({"@close", "@snap=question.idx", "Y"}), 0, true, "\a"},
        {"during a computation, answered N", computation_then({"@close", "N"}), 0, false, "\a"},
        {"twice during a computation", computation_then({"@close", "@close", "Y"}), 1, false,
         "\a\n\nVorkas killed by control-break.\n\n\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Files of the previous case would upset the check that HALF.PIC is absent.
        remove_tree(folder);
        folder = make_temp_folder("ways-out");
        RunResult r = run_script(c.keys, folder);
        EXPECT_EQ(r.status, c.status) << r.err;
        EXPECT_EQ(r.out, c.out);
        if (c.saved) {
            EXPECT_TRUE(read_file(path("HALF.PIC")) == quit_yes);
            EXPECT_TRUE(text_at(read_file(path("question.idx")), 42, 10, question, 9));
        } else {
            EXPECT_FALSE(file_exists(path("HALF.PIC")));
        }
    }
}

}  // namespace
