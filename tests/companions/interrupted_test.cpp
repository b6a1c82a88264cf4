// Every companion stopped at random moments: by SIGINT, SIGTERM or SIGHUP it
// ends with 128 + the signal and leaves no temporary; killed outright, the
// next run of the same command removes what it left; run out of memory, it
// says so and leaves nothing.
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "companions/companion_test_support.h"
#include "support/script_run.h"

namespace fs = std::filesystem;

namespace {

#if defined(__SANITIZE_ADDRESS__)
constexpr bool sanitized = true;  // the sanitizer's shadow memory needs no limit on memory
#else
constexpr bool sanitized = false;
#endif

uint8_t rings(int x, int y) { return static_cast<uint8_t>((x * x + y * y) / 900 % 16); }

// What is left in folder that looks like a temporary: ".NAME.XXXXXX".
std::vector<std::string> temporaries_in(const std::string& folder) {
    std::vector<std::string> found;
    for (const auto& e : fs::recursive_directory_iterator(folder)) {
        const std::string name = e.path().filename().string();
        if (name.size() > 8 && name[0] == '.' && name[name.size() - 7] == '.')
            found.push_back(e.path().string());
    }
    return found;
}

std::string joined(const std::vector<std::string>& names) {
    std::string all;
    for (const std::string& n : names) all += n + " ";
    return all;
}

// A finished output: a PNG libpng reads, a picture file of its size, a page
// to its end.
bool whole(const std::string& path) {
    DecodedPng png;
    if (path.ends_with(".png")) return read_png(path, &png);
    if (path.ends_with(".PIC")) return fs::file_size(path) == picture_file_bytes;
    return read_file(path).ends_with("</html>\n");
}

struct Child {
    pid_t pid = -1;
    // The status as a shell gives it: 128 + the signal that ended it.
    int wait() const {
        int status = 0;
        if (waitpid(pid, &status, 0) != pid) return -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
};

// program started in folder, its output to /dev/null; limit (bytes) caps its
// address space when not 0.
Child start(const std::string& program, const std::vector<std::string>& args,
            const std::string& folder, rlim_t limit = 0, const std::string& err_file = "") {
    std::vector<std::string> all = {program};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& a : all) argv.push_back(a.data());
    argv.push_back(nullptr);
    Child c;
    c.pid = fork();
    if (c.pid == 0) {
        const int null = open("/dev/null", O_RDWR);
        dup2(null, 0);
        dup2(null, 1);
        if (!err_file.empty()) {
            const int e = open(err_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            dup2(e, 2);
        } else {
            dup2(null, 2);
        }
        if (limit != 0) {
            const rlimit l = {limit, limit};
            setrlimit(RLIMIT_AS, &l);
        }
        if (chdir(folder.c_str()) != 0) _exit(125);
        execv(program.c_str(), argv.data());
        _exit(126);
    }
    return c;
}

// Sets a file's times back by seconds, as a minute's wait would.
void age(const std::string& path, int seconds) {
    struct stat st;
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    const timespec times[2] = {{st.st_atime - seconds, 0}, {st.st_mtime - seconds, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

struct Command {
    const char* name;
    const char* program;
    std::vector<std::string> args;
    std::vector<std::string> outputs;  // what a finished run has written
    int longest_ms;                    // a run on this machine takes about that at most
};

class Interrupted : public ::testing::Test {
protected:
    void SetUp() override {
        folder = make_temp_folder("interrupted");
        for (const char* name : {"ROOT", "KID", "GRAND"})
            write_picture_file(folder + "/" + name + ".PIC",
                               make_trailer(-2, -1.25, 2.5, 2.5, 64, name[0] == 'R' ? "" : "ROOT"),
                               rings);
        const RunResult dump =
            run_program(VORKAS_SCRIPT, {"--printer", "DUMP.PRN", "Space", "P", "P", "Q"}, folder);
        ASSERT_EQ(dump.status, 0) << dump.err;
    }
    void TearDown() override {
        if (!HasFailure()) remove_tree(folder);
    }
    // Each command writes one kind of output; every run may replace it.
    std::vector<Command> commands() const {
        return {
            {"vorkas-render --poster",
             VORKAS_RENDER,
             {"--poster", "poster.png", "-f", "-q", "--size", "1200x900", "--supersample", "2",
              "-2", "-1.25", "2.5", "2.5", "2000", "--threads", "2"},
             {"poster.png"},
             1500},
            {"vorkas-render NAME",
             VORKAS_RENDER,
             {"SAVED", "-2", "-1.25", "2.5", "2.5", "1000", "--force", "--threads", "2"},
             {"SAVED.PIC"},
             300},
            {"vorkas-png", VORKAS_PNG, {"--force", "ROOT.PIC", "root.png"}, {"root.png"}, 60},
            {"vorkas-print-preview",
             VORKAS_PRINT_PREVIEW,
             {"--force", "DUMP.PRN", "dump.png"},
             {"dump.png"},
             60},
            {"vorkas-gallery",
             VORKAS_GALLERY,
             {"--force", ".", "gallery.html"},
             {"gallery.html"},
             150},
        };
    }
    // A run sent signal_number after ms: finished before the signal came or
    // ended by it, no temporary left, and an output put in place just before
    // the signal came is whole.
    void expect_ended_cleanly(const Command& c, int status, int signal_number, int ms) const {
        if (status != 0) {
            EXPECT_EQ(status, 128 + signal_number) << "after " << ms << " ms";
        }
        EXPECT_EQ(temporaries_in(folder), std::vector<std::string>{})
            << "after " << ms << " ms: " << joined(temporaries_in(folder));
        for (const std::string& out : c.outputs)
            if (fs::exists(folder + "/" + out)) {
                EXPECT_TRUE(whole(folder + "/" + out)) << out << " after " << ms << " ms";
            }
    }
    std::string folder;
};

TEST_F(Interrupted, AnEndSignalAtAnyMomentLeavesNoTemporaryAndEndsWith128PlusIt) {
    std::mt19937 random(19);
    for (const Command& c : commands())
        for (const int signal_number : {SIGINT, SIGTERM, SIGHUP})
            for (int round = 0; round < 4; ++round) {
                SCOPED_TRACE(std::string(c.name) + ", signal " + std::to_string(signal_number) +
                             ", round " + std::to_string(round));
                for (const std::string& out : c.outputs) fs::remove(folder + "/" + out);
                const Child child = start(c.program, c.args, folder);
                ASSERT_GT(child.pid, 0);
                const int ms = std::uniform_int_distribution<int>(0, c.longest_ms)(random);
                std::this_thread::sleep_for(std::chrono::milliseconds(ms));
                kill(child.pid, signal_number);
                expect_ended_cleanly(c, child.wait(), signal_number, ms);
            }
}

// The threads of a running process; its first is the main thread.
std::vector<pid_t> threads_of(pid_t pid) {
    std::vector<pid_t> found;
    std::error_code ec;
    for (fs::directory_iterator it("/proc/" + std::to_string(pid) + "/task", ec), end;
         !ec && it != end; it.increment(ec))
        found.push_back(static_cast<pid_t>(std::stol(it->path().filename().string())));
    std::sort(found.begin(), found.end());
    return found;
}

TEST_F(Interrupted, AnEndSignalTakenOnAWorkerThreadEndsAsOnTheMainOne) {
    // The system may run the handler on any thread while the others go on
    // (saving the picture, putting the poster in place): the same outcomes.
    std::mt19937 random(29);
    int on_workers = 0;
    for (const Command& c : commands()) {
        if (c.args.back() != "2") continue;  // the commands with worker threads
        for (int round = 0; round < 12; ++round) {
            const int signal_number =
                std::array{SIGINT, SIGTERM, SIGHUP}[static_cast<size_t>(round % 3)];
            SCOPED_TRACE(std::string(c.name) + ", signal " + std::to_string(signal_number) +
                         ", round " + std::to_string(round));
            for (const std::string& out : c.outputs) fs::remove(folder + "/" + out);
            const Child child = start(c.program, c.args, folder);
            ASSERT_GT(child.pid, 0);
            // Once its workers are there (or it has ended), at a random moment of their work.
            for (siginfo_t ended{}; threads_of(child.pid).size() < 2;) {
                ended.si_pid = 0;
                if (waitid(P_PID, static_cast<id_t>(child.pid), &ended,
                           WEXITED | WNOHANG | WNOWAIT) != 0 ||
                    ended.si_pid != 0)
                    break;
            }
            // Workers compute for about 10 ms (NAME) and 250 ms (the poster) here.
            const int working_ms = c.outputs[0] == "SAVED.PIC" ? 12 : 250;
            const int ms = std::uniform_int_distribution<int>(0, working_ms)(random);
            std::this_thread::sleep_for(std::chrono::milliseconds(ms));
            const std::vector<pid_t> threads = threads_of(child.pid);
            if (threads.size() > 1) {
                const pid_t worker = threads[1 + random() % (threads.size() - 1)];
                syscall(SYS_tgkill, child.pid, worker, signal_number);
                ++on_workers;
            } else {
                kill(child.pid, signal_number);
            }
            expect_ended_cleanly(c, child.wait(), signal_number, ms);
        }
    }
    EXPECT_GT(on_workers, 0) << "no signal reached a worker thread";
    std::printf("%d of the signals taken on a worker thread\n", on_workers);
}

TEST_F(Interrupted, WhatAKilledRunLeftIsRemovedByTheNextRunOfTheSameCommand) {
    std::mt19937 random(23);
    int left_behind = 0;
    for (const Command& c : commands())
        for (int round = 0; round < 6; ++round) {
            SCOPED_TRACE(std::string(c.name) + ", round " + std::to_string(round));
            const Child child = start(c.program, c.args, folder);
            ASSERT_GT(child.pid, 0);
            const int ms = std::uniform_int_distribution<int>(0, c.longest_ms)(random);
            std::this_thread::sleep_for(std::chrono::milliseconds(ms));
            kill(child.pid, SIGKILL);
            child.wait();
            // The leftovers a minute later.
            for (const std::string& t : temporaries_in(folder)) {
                ++left_behind;
                age(t, 120);
            }
            const Child again = start(c.program, c.args, folder);
            EXPECT_EQ(again.wait(), 0);
            EXPECT_EQ(temporaries_in(folder), std::vector<std::string>{})
                << joined(temporaries_in(folder));
            for (const std::string& out : c.outputs)
                EXPECT_TRUE(fs::exists(folder + "/" + out)) << out;
        }
    std::printf("%d temporaries left by the kills, all removed by the next runs\n", left_behind);
}

TEST_F(Interrupted, OnlyAStaleTemporaryOfTheSameOutputIsRemoved) {
    struct Case {
        const char* what;
        const char* name;
        int age_seconds;
        bool held_by_a_live_writer;
        bool removed;
    };
    const Case cases[] = {
        {"a minute old, of this output, no writer", ".root.png.Ab3dE9", 120, false, true},
        {"a few seconds old: its writer may not hold it yet", ".root.png.Zz0aB1", 5, false, false},
        {"old but a live writer holds it", ".root.png.Qw8rT2", 120, true, false},
        {"of another output", ".other.png.Ab3dE9", 120, false, false},
        {"not the temporaries' pattern", ".root.png.Ab3dE9x", 120, false, false},
        {"not the temporaries' pattern either", ".root.png.Ab-dE9", 120, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string path = folder + "/" + c.name;
        write_file(path, "partial");
        age(path, c.age_seconds);
        const int fd = open(path.c_str(), O_RDONLY);
        ASSERT_GE(fd, 0);
        if (c.held_by_a_live_writer) {
            ASSERT_EQ(flock(fd, LOCK_EX), 0);
        }
        const RunResult r = run_program(VORKAS_PNG, {"--force", "ROOT.PIC", "root.png"}, folder);
        EXPECT_EQ(r.status, 0) << r.err;
        close(fd);
        EXPECT_EQ(fs::exists(path), !c.removed) << c.name;
        fs::remove(path);
    }
    // A link named like a leftover is not followed nor taken for one.
    write_file(folder + "/target", "kept");
    ASSERT_EQ(symlink("target", (folder + "/.root.png.Lk5nK3").c_str()), 0);
    EXPECT_EQ(run_program(VORKAS_PNG, {"--force", "ROOT.PIC", "root.png"}, folder).status, 0);
    EXPECT_EQ(read_file(folder + "/target"), "kept");
}

TEST_F(Interrupted, ASecondGalleryLeavesTheFilesOfALongFirstOneAlone) {
    // A folder large enough that the first gallery can be caught with some
    // files finished and waiting to be put in place.
    for (int i = 0; i < 30; ++i)
        write_picture_file(folder + "/P" + std::to_string(i) + ".PIC",
                           make_trailer(-2, -1.25, 2.5, 2.5, 64, "ROOT"), rings);
    const std::vector<std::string> args = {"--force", ".", "gallery.html"};
    const std::string said = folder + "/first-said";
    const Child first = start(VORKAS_GALLERY, args, folder, 0, said);
    ASSERT_GT(first.pid, 0);
    // Stopped with at least two temporaries, so one is finished (the gallery
    // writes one file at a time); let go and caught again until then.
    size_t seen = 0;
    for (int tries = 0; tries < 200000 && seen < 2; ++tries) {
        if (temporaries_in(folder).empty()) continue;
        kill(first.pid, SIGSTOP);
        int status = 0;
        if (waitpid(first.pid, &status, WUNTRACED) != first.pid || !WIFSTOPPED(status)) break;
        seen = temporaries_in(folder).size();
        if (seen < 2) kill(first.pid, SIGCONT);
    }
    ASSERT_GE(seen, 2u) << "the first gallery was never caught with a finished file";
    // More than a minute into the first run, a second one on the same page.
    // The newest temporary is left young: its writer may have been stopped
    // before taking its lock, which a minute of real time would have seen.
    std::vector<std::string> finished = temporaries_in(folder);
    std::sort(finished.begin(), finished.end(), [](const std::string& a, const std::string& b) {
        return fs::last_write_time(a) < fs::last_write_time(b);
    });
    finished.pop_back();
    for (const std::string& t : finished) age(t, 120);
    const RunResult second = run_program(VORKAS_GALLERY, args, folder);
    EXPECT_EQ(second.status, 0) << second.err;
    kill(first.pid, SIGCONT);
    EXPECT_EQ(first.wait(), 0) << "the first gallery lost files it had finished: "
                               << read_file(said);
    fs::remove(said);
    EXPECT_EQ(temporaries_in(folder), std::vector<std::string>{}) << joined(temporaries_in(folder));
    EXPECT_TRUE(whole(folder + "/gallery.html"));
    for (int i = 0; i < 30; ++i)
        EXPECT_TRUE(whole(folder + "/gallery_thumbs/P" + std::to_string(i) + ".png")) << i;
}

TEST_F(Interrupted, OutOfMemoryIsSaidWithStatus1AndLeavesNothing) {
    if (sanitized) GTEST_SKIP() << "the sanitizer needs its address space";
    const struct {
        const char* what;
        const char* program;
        std::vector<std::string> args;
        rlim_t limit;
    } cases[] = {
        {"the largest poster with the most samples",
         VORKAS_RENDER,
         {"--poster", "huge.png", "-q", "--size", "65535x65535", "--supersample", "8", "-2",
          "-1.25", "2.5", "2.5", "30"},
         rlim_t{40} << 20},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string err = folder + "/said";
        const Child child = start(c.program, c.args, folder, c.limit, err);
        // Refused at once, or never: a limit that does not bind would let
        // the largest poster run for hours.
        std::atomic<bool> ended{false};
        std::thread watchdog([&child, &ended] {
            for (int i = 0; i < 600 && !ended; ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
            if (!ended) kill(child.pid, SIGKILL);
        });
        const int status = child.wait();
        ended = true;
        watchdog.join();
        const std::string said = read_file(err);
        fs::remove(err);
        EXPECT_EQ(status, 1) << said;
        EXPECT_NE(said.find("not enough memory"), std::string::npos) << said;
        EXPECT_EQ(temporaries_in(folder), std::vector<std::string>{})
            << joined(temporaries_in(folder));
        EXPECT_FALSE(fs::exists(folder + "/huge.png"));
    }
}

}  // namespace
