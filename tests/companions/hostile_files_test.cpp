// The companion commands in a folder others may write to: outputs that are
// not regular files, standard output as the output, inputs far larger than
// a picture, and the gallery's links, FIFOs and folders named like pictures.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "companions/companion_test_support.h"
#include "support/script_run.h"

namespace fs = std::filesystem;

namespace {

#if defined(__SANITIZE_ADDRESS__)
// Runs the companion programs as child processes in a fresh folder for each test and judges them
// by exit status, standard error and what lies on disk afterwards. The fixture puts one good
// picture there, and each test adds the awkward file beside it or in the output's place. Most runs
// go through run_program; those with huge inputs go through run_limited, which forks by itself so
// that it can cap the child's address space before the program starts. Statuses follow one
// pattern: 0 for success, 1 for a refused file, 2 for wrong arguments.
constexpr bool sanitized =
    true;  // the sanitizer's shadow memory needs no limit on the address space
#else
constexpr bool sanitized = false;
#endif

// Integer division makes bands 40 pixels wide: x 0 to 39 give 0, 40 gives 1, and 639 gives 639 /
// 40 = 15, so a row of 640 pixels holds each of the 16 values once.
uint8_t stripes(int x, int) { return static_cast<uint8_t>(x / 40 % 16); }

class HostileFiles : public ::testing::Test {
protected:
    void SetUp() override {
        folder = make_temp_folder("hostile");
        write_picture_file(path("GOOD.PIC"), make_trailer(-2, -1.25, 2.5, 2.5, 30), stripes);
    }
    void TearDown() override {
        // A failed test keeps its folder, so the files it stumbled over can still be looked at.
        if (!HasFailure()) remove_tree(folder);
    }
    std::string path(const std::string& name) const { return folder + "/" + name; }
    std::string folder;
};

// Runs program in folder with its address space limited to `limit` bytes
// (none under the sanitizer, which reserves far more); its status (128 +
// the signal when one ended it) and standard error.
RunResult run_limited(const std::string& program, const std::vector<std::string>& args,
                      const std::string& folder, rlim_t limit) {
    RunResult r;
    const std::string err = folder + "/.stderr";
    std::vector<std::string> all = {program};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    // The loop takes references because argv must point into the strings held by all; pointers
    // into copies would dangle. For the same reason all must not change between here and execv.
    for (std::string& a : all) argv.push_back(a.data());
    argv.push_back(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        const int null = open("/dev/null", O_RDWR);
        // Opened before chdir, so the child resolves this path from the same directory as the
        // parent does when it reads the file back.
        const int e = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        dup2(null, 0);
        dup2(null, 1);
        dup2(e, 2);
        if (!sanitized) {
            // Soft and hard limit are set alike, and execv keeps them. Setting them after fork
            // leaves the test process itself unlimited.
            const rlimit l = {limit, limit};
            setrlimit(RLIMIT_AS, &l);
        }
        // The child leaves by _exit, so it neither runs the test program's exit handlers nor
        // flushes its buffers a second time. 125 and 126 tell a failed start from the statuses 0,
        // 1 and 2 the tests expect.
        if (chdir(folder.c_str()) != 0) _exit(125);
        execv(program.c_str(), argv.data());
        _exit(126);
    }
    int status = 0;
    // A child killed by signal 9 gives 128 + 9 = 137. If fork or waitpid fails, status stays as
    // RunResult starts it.
    if (pid > 0 && waitpid(pid, &status, 0) == pid)
        r.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    r.err = read_file(err);
    fs::remove(err);
    return r;
}

// Something other than a regular file where the output goes; false when
// it cannot be made here (mknod without the right to).
struct NotAFile {
    const char* what;
    // Makes the thing at the given path, which must be free: mkfifo, mkdir, symlink and mknod all
    // fail on a name that exists. errno then tells the caller why.
    std::function<bool(const std::string&)> make;
};

std::vector<NotAFile> not_files(const std::string& folder) {
    return {
        {"a FIFO", [](const std::string& p) { return mkfifo(p.c_str(), 0600) == 0; }},
        {"a folder", [](const std::string& p) { return mkdir(p.c_str(), 0700) == 0; }},
        {"a symbolic link to a file",
         [folder](const std::string& p) {
             // Written anew each time, so the caller can check for "kept" afterwards. The link's
             // text is relative and resolves in the link's own folder. folder is captured by value
             // because the lambda outlives the reference passed to not_files.
             write_file(folder + "/target", "kept");
             return symlink("target", p.c_str()) == 0;
         }},
        {"a character device (as /dev/null)",
         [](const std::string& p) { return mknod(p.c_str(), S_IFCHR | 0600, makedev(1, 3)) == 0; }},
    };
}

// lstat looks at the link itself, where stat would report the type of its target. 0 stands for
// nothing there.
mode_t type_of(const std::string& p) {
    struct stat st;
    return lstat(p.c_str(), &st) == 0 ? (st.st_mode & S_IFMT) : 0;
}

TEST_F(HostileFiles, AnOutputThatIsNotARegularFileIsNeverReplaced) {
    RunResult dump =
        run_program(VORKAS_SCRIPT, {"--printer", "DUMP.PRN", "Space", "P", "Q"}, folder);
    ASSERT_EQ(dump.status, 0) << dump.err;
    const struct {
        const char* name;
        const char* program;
        std::vector<std::string> args;  // "OUT" stands for the output
    } commands[] = {
        {"vorkas-png", VORKAS_PNG, {"GOOD.PIC", "OUT"}},
        {"vorkas-render --poster",
         VORKAS_RENDER,
         {"--poster", "OUT", "--picture", "GOOD.PIC", "--size", "64x48"}},
        {"vorkas-print-preview", VORKAS_PRINT_PREVIEW, {"DUMP.PRN", "OUT"}},
    };
    for (const auto& command : commands)
        for (const NotAFile& kind : not_files(folder))
            for (const bool force : {false, true}) {
                SCOPED_TRACE(std::string(command.name) + ", " + kind.what +
                             (force ? ", --force" : ""));
                const std::string out = path("out.png");
                std::error_code ec;
                // Clears what the previous round made. Otherwise each later kind would fail with
                // EEXIST and be passed over as not tried. A link is removed without touching its
                // target.
                fs::remove_all(out, ec);
                if (!kind.make(out)) {
                    std::printf("not tried here (%s): %s\n", std::strerror(errno), kind.what);
                    continue;
                }
                const mode_t before = type_of(out);
                std::vector<std::string> args = command.args;
                // Edits this round's copy; command.args keeps its "OUT" for the next round.
                for (std::string& a : args)
                    if (a == "OUT") a = "out.png";
                if (force) args.insert(args.begin(), "--force");
                const RunResult r = run_program(command.program, args, folder);
                // The same outcome is expected with and without --force: that option does not
                // extend to things that are not regular files.
                EXPECT_EQ(r.status, 1) << r.err;
                EXPECT_NE(r.err.find("out.png is not a regular file; it is not replaced"),
                          std::string::npos)
                    << r.err;
                EXPECT_EQ(type_of(out), before);
                // Writing through the link would leave its type unchanged, so only the target's
                // content shows whether that happened.
                if (before == S_IFLNK) {
                    EXPECT_EQ(read_file(path("target")), "kept");
                }
            }
}

TEST_F(HostileFiles, AMinusIsStandardOutput) {
    RunResult dump =
        run_program(VORKAS_SCRIPT, {"--printer", "DUMP.PRN", "Space", "P", "Q"}, folder);
    ASSERT_EQ(dump.status, 0) << dump.err;
    const struct {
        const char* program;
        std::vector<std::string> input;
    } commands[] = {{VORKAS_PNG, {"GOOD.PIC"}}, {VORKAS_PRINT_PREVIEW, {"DUMP.PRN"}}};
    for (const auto& command : commands) {
        SCOPED_TRACE(command.program);
        std::vector<std::string> to_file = command.input, to_stdout = command.input;
        to_file.push_back("file.png");
        to_stdout.push_back("-");
        // Both commands use this name, so the file compared below must come from this round's
        // command and not from the one before.
        fs::remove(path("file.png"));
        ASSERT_EQ(run_program(command.program, to_file, folder).status, 0);
        const RunResult r = run_program(command.program, to_stdout, folder);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_FALSE(fs::exists(path("-")));
        // The bytes must match exactly, so a message mixed into standard output would fail here.
        // EXPECT_TRUE prints the size on failure, where EXPECT_EQ would dump both PNGs.
        EXPECT_TRUE(r.out == read_file(path("file.png"))) << r.out.size() << " bytes";
    }
    // The gallery writes more than one file: no standard output there.
    EXPECT_EQ(run_program(VORKAS_GALLERY, {".", "-"}, folder).status, 2);
}

TEST_F(HostileFiles, AHugeSparseInputIsRefusedUnread) {
    // Far larger than memory allows under the limit; truncate makes them
    // sparse, so they cost the disk nothing.
    for (const uint64_t size : {uint64_t{1} << 30, uint64_t{50} << 30}) {
        SCOPED_TRACE(std::to_string(size >> 30) + " GiB");
        const std::string big = path("BIG.PIC");
        write_file(big, "");
        ASSERT_EQ(truncate(big.c_str(), static_cast<off_t>(size)), 0);
        // 512 MiB is half of the smaller input, so a program that loads the whole file cannot
        // succeed. Under the sanitizer no limit is set and only the outcome is checked.
        const rlim_t limit = rlim_t{512} << 20;
        RunResult r = run_limited(VORKAS_PNG, {"BIG.PIC", "big.png"}, folder, limit);
        EXPECT_EQ(r.status, 1) << r.err;
        // The refusal must give the true size, 1073741824 bytes in the first round.
        EXPECT_NE(r.err.find("BIG.PIC: " + std::to_string(size) + " bytes"), std::string::npos)
            << r.err;
        EXPECT_FALSE(fs::exists(path("big.png")));

        write_file(path("BIG.PRN"), "");
        ASSERT_EQ(truncate(path("BIG.PRN").c_str(), static_cast<off_t>(size)), 0);
        r = run_limited(VORKAS_PRINT_PREVIEW, {"BIG.PRN", "prn.png"}, folder, limit);
        EXPECT_EQ(r.status, 1) << r.err;
        EXPECT_FALSE(fs::exists(path("prn.png")));
        // BIG.PIC stays, since the gallery run below needs it among the pictures.
        fs::remove(path("BIG.PRN"));

        // One such file among the pictures: listed as unreadable, the rest shown.
        std::error_code ec;
        // In the second round these are the first round's results; without the removal the checks
        // below could pass on old files.
        fs::remove_all(path("gallery_thumbs"), ec);
        fs::remove(path("gallery.html"), ec);
        r = run_limited(VORKAS_GALLERY, {"."}, folder, limit);
        EXPECT_EQ(r.status, 0) << r.err;
        const std::string page = read_file(path("gallery.html"));
        EXPECT_NE(page.find("BIG.PIC"), std::string::npos);
        EXPECT_TRUE(fs::exists(path("gallery_thumbs/GOOD.png")));
        EXPECT_FALSE(fs::exists(path("gallery_thumbs/BIG.png")));
    }
}

TEST_F(HostileFiles, TheGalleryTakesRegularFilesOnlyAndWritesThroughNoLink) {
    const std::string elsewhere = make_temp_folder("elsewhere");
    // A valid picture behind the link, so a missing thumbnail can only come from LINK.PIC being a
    // link.
    write_picture_file(elsewhere + "/HIDDEN.PIC", make_trailer(-1, -1, 1, 1, 40), stripes);
    ASSERT_EQ(symlink((elsewhere + "/HIDDEN.PIC").c_str(), path("LINK.PIC").c_str()), 0);
    // A plain open for reading blocks on a FIFO without a writer, so a gallery that opened it that
    // way would hang here.
    ASSERT_EQ(mkfifo(path("FIFO.PIC").c_str(), 0600), 0);
    ASSERT_EQ(mkdir(path("DIR.PIC").c_str(), 0700), 0);

    RunResult r = run_program(VORKAS_GALLERY, {"."}, folder);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(fs::exists(path("gallery_thumbs/GOOD.png")));
    for (const char* name : {"LINK", "FIFO", "DIR"}) {
        SCOPED_TRACE(name);
        EXPECT_FALSE(fs::exists(path(std::string("gallery_thumbs/") + name + ".png")));
        EXPECT_NE(r.err.find(std::string(name) + ".PIC: not a regular file"), std::string::npos)
            << r.err;
    }

    // A thumbnails folder that is a link to another folder receives nothing.
    remove_tree(path("gallery_thumbs"));
    fs::remove(path("gallery.html"));
    const std::string other = make_temp_folder("other-thumbs");
    ASSERT_EQ(symlink(other.c_str(), path("gallery_thumbs").c_str()), 0);
    for (const bool force : {false, true}) {
        SCOPED_TRACE(force ? "--force" : "without --force");
        r = run_program(
            VORKAS_GALLERY,
            force ? std::vector<std::string>{"--force", "."} : std::vector<std::string>{"."},
            folder);
        EXPECT_EQ(r.status, 1) << r.err;
        EXPECT_TRUE(fs::is_empty(other));
        EXPECT_FALSE(fs::exists(path("gallery.html")));
    }
    // TearDown knows only folder, so the test removes its other two folders itself.
    remove_tree(other);
    remove_tree(elsewhere);
}

}  // namespace
