// What the companions refuse, and how they say it: numbers past their range
// (never wrapped), an output that is one of the inputs or any picture file,
// folders that are not folders, words after "--"; and a gallery that fails
// on a full disk leaves the folder as it found it.
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "companions/companion_test_support.h"
#include "support/script_run.h"

namespace fs = std::filesystem;

namespace {

// Joins the arguments into one line for SCOPED_TRACE, so a failure in a table names the command
// that failed. Each word is followed by a space, the last one too.
std::string words_of(const std::vector<std::string>& args) {
    std::string words;
    for (const std::string& a : args) words += a + " ";
    return words;
}

// Synthetic pixel values from 0 to 15 for the test pictures, in small blocks 7 columns wide and 5
// rows high. At x = 20, y = 10 the value is (2 + 2) % 16 = 4.
uint8_t bands(int x, int y) { return static_cast<uint8_t>((x / 7 + y / 5) % 16); }

// Gives each test a folder of its own holding one picture, CORE.PIC. The programs run inside that
// folder, so the tables can use bare file names, and the checks reach the same files through
// path().
class Refusals : public ::testing::Test {
protected:
    void SetUp() override {
        folder = make_temp_folder("refusals");
        write_picture_file(folder + "/CORE.PIC", make_trailer(-2, -1.25, 2.5, 2.5, 40), bands);
    }
    void TearDown() override {
        // After a failure the folder stays on disk, so its files can be looked at.
        if (!HasFailure()) remove_tree(folder);
    }
    std::string path(const std::string& name) const { return folder + "/" + name; }
    std::string folder;
};

// Several of these numbers would pass if they were cut to 32 bits: 4294967936 is 2^32 + 640 and
// 4294967776 is 2^32 + 480, which would make a plausible 640x480, and 4294967297 would become 1.
// The twenty nines do not fit in 64 bits either. The other sizes are one past the limit, a
// hexadecimal spelling, a negative number and a trailing character.
TEST_F(Refusals, NumbersPastTheirRangeAreRefusedNotWrapped) {
    const struct {
        const char* program;
        std::vector<std::string> args;
        const char* said;  // part of the message
    } cases[] = {
        {VORKAS_RENDER,
         {"--poster", "out.png", "--size", "4294967936x4294967776", "-2", "-1", "2", "2", "10"},
         "--size must be WIDTHxHEIGHT, each from 1 to 65535"},
        {VORKAS_RENDER,
         {"--poster", "out.png", "--size", "65536x1", "-2", "-1", "2", "2", "10"},
         "--size"},
        {VORKAS_RENDER,
         {"--poster", "out.png", "--size", "0x10", "-2", "-1", "2", "2", "10"},
         "--size"},
        {VORKAS_RENDER,
         {"--poster", "out.png", "--size", "-5x10", "-2", "-1", "2", "2", "10"},
         "--size"},
        {VORKAS_RENDER,
         {"--poster", "out.png", "--size", "64x48x", "-2", "-1", "2", "2", "10"},
         "--size"},
        {VORKAS_RENDER,
         {"--poster", "out.png", "--size", "99999999999999999999x5", "-2", "-1", "2", "2", "10"},
         "--size"},
        {VORKAS_RENDER,
         {"--poster", "out.png", "--threads", "4294967297", "-2", "-1", "2", "2", "10"},
         "--threads"},
        {VORKAS_RENDER,
         {"--poster", "out.png", "--supersample", "4294967297", "-2", "-1", "2", "2", "10"},
         "--supersample"},
        {VORKAS_RENDER,
         {"--poster", "out.png", "-2", "-1", "2", "2", "4294967297"},
         "COUNT must be a whole number from 1 to 32767"},
        {VORKAS_RENDER, {"OUT", "-2", "-1", "2", "2", "4294967297"}, "COUNT"},
        {VORKAS_RENDER,
         {"OUT", "-2", "-1", "2", "2", "10", "--threads", "4294967297"},
         "--threads"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(words_of(c.args));
        const RunResult r = run_program(c.program, c.args, folder);
        EXPECT_EQ(r.status, 2) << r.err;
        EXPECT_NE(r.err.find(c.said), std::string::npos) << r.err;
        // Both names are checked after each case because the table mixes two forms of the command:
        // --poster writes out.png, while the plain form with the name OUT would write OUT.PIC.
        EXPECT_FALSE(fs::exists(path("out.png")));
        EXPECT_FALSE(fs::exists(path("OUT.PIC")));
    }
}

// The cases reach one file by different routes: another spelling of the path, a hard link, and a
// picture named without its ending. Comparing the words of the command line would miss these. Each
// case that could overwrite passes --force, so the refusal must hold even when overwriting was
// asked for.
TEST_F(Refusals, NoOutputReplacesItsInputOrAnyPictureFile) {
    // The preview cases need a real printer stream as input, so this run has to succeed before the
    // table means anything.
    const RunResult dump =
        run_program(VORKAS_SCRIPT, {"--printer", "DUMP.PRN", "Space", "P", "Q"}, folder);
    ASSERT_EQ(dump.status, 0) << dump.err;
    write_picture_file(path("OTHER.PIC"), make_trailer(-1, -1, 1, 1, 30), bands);
    // The links end in .png, so the name alone gives no hint that they lead to CORE.PIC and
    // DUMP.PRN.
    ASSERT_EQ(link(path("CORE.PIC").c_str(), path("core-link.png").c_str()), 0);
    ASSERT_EQ(link(path("DUMP.PRN").c_str(), path("dump-link.png").c_str()), 0);
    // Under a name without .PIC the file can be known as a picture by its contents alone.
    ASSERT_EQ(std::rename(path("OTHER.PIC").c_str(), path("picture.bin").c_str()), 0);
    // Taken before the first case and compared after each one. A program could exit with status 2
    // and still have truncated its input first; the bytes would show that, and in the case that
    // did it.
    const std::string core = read_file(path("CORE.PIC"));
    const std::string other = read_file(path("picture.bin"));
    const std::string prn = read_file(path("DUMP.PRN"));
    const struct {
        const char* what;
        const char* program;
        std::vector<std::string> args;
    } cases[] = {
        {"the picture spelled another way", VORKAS_PNG, {"--force", "CORE.PIC", "./CORE.PIC"}},
        {"the picture through a hard link", VORKAS_PNG, {"--force", "CORE.PIC", "core-link.png"}},
        {"the picture found by its name", VORKAS_PNG, {"--force", "CORE", "CORE.PIC"}},
        {"another picture file", VORKAS_PNG, {"--force", "CORE.PIC", "picture.bin"}},
        {"a poster over its picture",
         VORKAS_RENDER,
         {"--poster", "./CORE.PIC", "--force", "--picture", "CORE.PIC", "--size", "8x8"}},
        {"a poster over any picture",
         VORKAS_RENDER,
         {"--poster", "picture.bin", "--force", "--size", "8x8", "-2", "-1", "2", "2", "10"}},
        {"a preview over its stream",
         VORKAS_PRINT_PREVIEW,
         {"--force", "DUMP.PRN", "dump-link.png"}},
        {"a preview over a picture", VORKAS_PRINT_PREVIEW, {"--force", "DUMP.PRN", "CORE.PIC"}},
        {"a gallery page over a picture", VORKAS_GALLERY, {"--force", ".", "CORE.PIC"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const RunResult r = run_program(c.program, c.args, folder);
        EXPECT_EQ(r.status, 2) << r.err;
        // Two wordings are accepted, because the output may be the command's own input or a
        // picture that the command does not read.
        EXPECT_TRUE(r.err.find("would replace") != std::string::npos ||
                    r.err.find("is a picture file") != std::string::npos)
            << r.err;
        EXPECT_EQ(read_file(path("CORE.PIC")), core);
        EXPECT_EQ(read_file(path("picture.bin")), other);
        EXPECT_EQ(read_file(path("DUMP.PRN")), prn);
    }
}

// Two kinds of failure are told apart by status: 1 where the folder for the output or the
// gallery's pictures cannot be used, 2 where the command line itself is wrong. In the last case -2
// -1 2 2 10 are the five values and 7 is the sixth.
TEST_F(Refusals, MessagesSayWhatIsWrong) {
    ASSERT_EQ(mkfifo(path("fifo").c_str(), 0600), 0);
    // Following this link fails just as a missing name does, yet the message has to say that a
    // link is there.
    ASSERT_EQ(symlink("nowhere", path("dangling").c_str()), 0);
    write_file(path("plain"), "");
    const struct {
        const char* program;
        std::vector<std::string> args;
        int status;
        const char* said;
    } cases[] = {
        {VORKAS_PNG, {"CORE.PIC", "fifo/out.png"}, 1, "fifo is a FIFO, not a folder"},
        {VORKAS_PNG,
         {"CORE.PIC", "dangling/out.png"},
         1,
         "dangling is a link that leads to nothing"},
        {VORKAS_PNG, {"CORE.PIC", "plain/out.png"}, 1, "plain is a file, not a folder"},
        {VORKAS_PNG, {"CORE.PIC", "missing/out.png"}, 1, "missing does not exist"},
        {VORKAS_RENDER,
         {"--poster", "fifo/p.png", "--size", "8x8", "-2", "-1", "2", "2", "10"},
         1,
         "fifo is a FIFO, not a folder"},
        {VORKAS_GALLERY, {".", "fifo/g.html"}, 1, "fifo is a FIFO, not a folder"},
        {VORKAS_GALLERY, {".", "dangling/g.html"}, 1, "dangling is a link that leads to nothing"},
        {VORKAS_GALLERY, {"fifo"}, 1, "fifo is a FIFO, not a folder"},
        {VORKAS_RENDER,
         {"--poster", "p.png", "-2", "-1", "2", "2", "10", "--", "--supersample", "9"},
         2,
         "--supersample follows -- and so is a value, not an option"},
        {VORKAS_PNG,
         {"--", "CORE.PIC", "out.png", "--force"},
         2,
         "--force follows -- and so is a value"},
        {VORKAS_RENDER,
         {"--poster", "p.png", "-2", "-1", "2", "2", "10", "7"},
         2,
         "takes at most 5 values, but was given 6"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(words_of(c.args));
        const RunResult r = run_program(c.program, c.args, folder);
        EXPECT_EQ(r.status, c.status) << r.err;
        EXPECT_NE(r.err.find(c.said), std::string::npos) << r.err;
        // These three texts are too vague to help: the system's own wording for a missing file, a
        // complaint about the bare -- instead of the word after it, and a capitalised "At Most".
        // The search minds case, so the expected "takes at most" does not trip the last check.
        EXPECT_EQ(r.err.find("No such file or directory"), std::string::npos) << r.err;
        EXPECT_EQ(r.err.find("not expected: --\n"), std::string::npos) << r.err;
        EXPECT_EQ(r.err.find("At Most"), std::string::npos) << r.err;
    }
}

// A small tmpfs for the output; skipped where this process may not mount.
class FullDisk : public Refusals {
protected:
    // A skip or a failed assertion here keeps the test body from running, but TearDown still runs.
    // The flag is therefore set directly after the mount succeeds, so that a later failure in this
    // method still leads to an unmount.
    void SetUp() override {
        Refusals::SetUp();
        disk = path("disk");
        ASSERT_EQ(mkdir(disk.c_str(), 0700), 0);
        if (mount("tmpfs", disk.c_str(), "tmpfs", 0, "size=640k") != 0)
            GTEST_SKIP() << "no tmpfs can be mounted here: " << std::strerror(errno);
        mounted = true;
        // The pictures lie outside the small disk, so its 640k are there for the gallery's output.
        // Sixty of them, each with its own region, count from 30 to 89 and pixel pattern, are
        // enough to overflow it.
        ASSERT_EQ(mkdir((folder + "/pictures").c_str(), 0700), 0);
        for (int i = 0; i < 60; ++i)
            write_picture_file(
                folder + "/pictures/P" + std::to_string(i) + ".PIC",
                make_trailer(-2 + i * 0.01, -1.25, 2.5, 2.5, static_cast<int16_t>(30 + i)),
                [i](int x, int y) { return static_cast<uint8_t>((x * (i + 1) + y * 3) / 5 % 16); });
    }
    void TearDown() override {
        // This must come before the base class removes the folder, since a mounted directory
        // cannot be deleted. MNT_DETACH takes the mount out of the tree even if something still
        // uses it.
        if (mounted) umount2(disk.c_str(), MNT_DETACH);
        Refusals::TearDown();
    }
    // A snapshot of a tree as sorted lines of path and size, with 0 for whatever is not a regular
    // file. Sorting is needed because directory iteration has no fixed order. Directories are
    // listed too, so an empty one left behind shows.
    std::vector<std::string> everything_in(const std::string& where) {
        std::vector<std::string> all;
        for (const auto& e : fs::recursive_directory_iterator(where))
            all.push_back(e.path().string() + " " +
                          std::to_string(e.is_regular_file() ? fs::file_size(e.path()) : 0));
        std::sort(all.begin(), all.end());
        return all;
    }
    std::string disk;
    bool mounted = false;
};

TEST_F(FullDisk, AGalleryThatFailsLeavesTheFolderAsItFoundIt) {
    // Into an empty disk, into a folder it makes there, and over a smaller
    // gallery of an earlier run.
    write_file(disk + "/kept.txt", "the user's");
    const struct {
        const char* what;
        std::string page;
    } cases[] = {
        {"beside the user's file", disk + "/gallery.html"},
        {"in a folder it makes", disk + "/new/deeper/gallery.html"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::vector<std::string> before = everything_in(disk);
        const RunResult r = run_program(VORKAS_GALLERY, {"pictures", c.page}, folder);
        EXPECT_EQ(r.status, 1) << r.err;
        EXPECT_NE(r.err.find("No space left on device"), std::string::npos) << r.err;
        // In the second case this also requires that new and new/deeper, made for the page, are
        // gone again.
        EXPECT_EQ(everything_in(disk), before);
    }
    // A gallery of two pictures fits; a run with --force that then fills the
    // disk keeps it whole.
    const std::string few = folder + "/few";
    ASSERT_EQ(mkdir(few.c_str(), 0700), 0);
    for (const char* name : {"P0.PIC", "P1.PIC"})
        fs::copy_file(folder + "/pictures/" + name, few + "/" + name);
    RunResult r = run_program(VORKAS_GALLERY, {"few", disk + "/gallery.html"}, folder);
    ASSERT_EQ(r.status, 0) << r.err;
    const std::vector<std::string> small = everything_in(disk);
    const std::string page = read_file(disk + "/gallery.html");
    r = run_program(VORKAS_GALLERY, {"--force", "pictures", disk + "/gallery.html"}, folder);
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_EQ(everything_in(disk), small);
    // The snapshot compares sizes alone, so the page's bytes are compared as well.
    EXPECT_EQ(read_file(disk + "/gallery.html"), page);
}

}  // namespace
