/*
 * Checks the platform layer's file calls on real files: opening and testing for a name, saving,
 * and listing by pattern. Each test works inside its own temporary folder, made the current
 * directory, so bare names reach the calls and entries() can compare the folder's whole contents.
 * Files are set up and mostly read back by other means than the calls under test. plat_find_first
 * and plat_find_next share a position that no argument carries, so a listing must start with the
 * first and go on with the second.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "support/script_run.h"

namespace {

class Files : public ::testing::Test {
protected:
    void SetUp() override {
        folder = make_temp_folder("files");
        old_cwd = std::filesystem::current_path();
        std::filesystem::current_path(folder);
    }
    void TearDown() override {
        // Leaves the folder before removing it, so that the process is not left in a directory
        // that is gone.
        std::filesystem::current_path(old_cwd);
        remove_tree(folder);
    }
    // Takes over the open file: it is closed here, and the caller must not use it again.
    static std::string contents_of(std::FILE* f) {
        std::string s;
        // An int, so that a byte of 255 stays distinct from EOF.
        int c;
        while ((c = std::fgetc(f)) != EOF) s += static_cast<char>(c);
        std::fclose(f);
        return s;
    }
    // A null file gives a marker, which keeps "not opened" apart from an empty file's empty
    // string.
    static std::string open_and_read(const char* name) {
        std::FILE* f = plat_open_read(name);
        return f ? contents_of(f) : std::string("<none>");
    }
    // Names starting with a dot are included, so a temporary file left by a save shows up in a
    // comparison.
    static std::set<std::string> entries() {
        std::set<std::string> names;
        for (const auto& e : std::filesystem::directory_iterator("."))
            names.insert(e.path().filename().string());
        return names;
    }
    static std::vector<std::string> listing(const char* pattern) {
        std::vector<std::string> names;
        // Eight characters, a dot, three more and the terminating zero: 13.
        char name[13];
        for (int ok = plat_find_first(pattern, name); ok; ok = plat_find_next(name)) {
            names.push_back(name);
            // Ends the loop, and so fails the test instead of hanging it, if the search never
            // reports its end.
            if (names.size() > 100000) break;
        }
        return names;
    }
    std::string folder;
    std::filesystem::path old_cwd;
};

TEST_F(Files, OpenFindsAFileWhateverItsLetterCase) {
    write_file("name.pic", "lower");
    // For BOTH.PIC neither spelling is exact; 'B' (66) sorts before 'b' (98), so this file is the
    // one opened.
    write_file("Both.PIC", "upper B");
    write_file("both.pic", "lower b");
    std::filesystem::create_directory("DIR.PIC");
    // The target is a readable regular file, so a result of none shows that the link itself is
    // refused.
    std::filesystem::create_symlink("name.pic", "LINK.PIC");
    // A plain blocking open of a pipe for reading would wait for a writer and hang the test.
    ASSERT_EQ(mkfifo("PIPE.PIC", 0600), 0);
    struct Case {
        const char* asked;
        const char* got;
    } cases[] = {
        {"NAME.PIC", "lower"},     {"name.pic", "lower"},   {"Name.Pic", "lower"},
        {"both.pic", "lower b"},   {"Both.PIC", "upper B"},  // the exact spelling first
        {"BOTH.PIC", "upper B"},                             // else the first in byte order
        {"DIR.PIC", "<none>"},     {"LINK.PIC", "<none>"},  {"PIPE.PIC", "<none>"},
        {"MISSING.PIC", "<none>"}, {"", "<none>"},          {".", "<none>"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.asked);
        EXPECT_EQ(open_and_read(c.asked), c.got);
        EXPECT_EQ(plat_file_exists(c.asked), std::string(c.got) != "<none>");
    }
}

TEST_F(Files, SaveCreatesOrReplacesTheFileOfThatName) {
    // The 0 and the 255 show that the length, not a byte's value, decides where the data ends.
    const uint8_t data[] = {1, 2, 3, 0, 255};
    ASSERT_EQ(plat_save_file("NEW.PIC", data, sizeof data), 1);
    write_file("old.pic", "previous contents");
    chmod("old.pic", 0640);
    // Three bytes replace seventeen under another letter case: the old spelling stays, and no tail
    // of the old contents may remain.
    ASSERT_EQ(plat_save_file("OLD.PIC", data, 3), 1);
    EXPECT_EQ(entries(), (std::set<std::string>{"NEW.PIC", "old.pic"}));
    EXPECT_EQ(read_file("NEW.PIC"), std::string("\x01\x02\x03\x00\xff", 5));
    EXPECT_EQ(read_file("old.pic"), "\x01\x02\x03");
    struct stat st;
    ASSERT_EQ(stat("old.pic", &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);  // the replaced file keeps its permissions
    ASSERT_EQ(plat_save_file("EMPTY.PIC", nullptr, 0), 1);
    EXPECT_EQ(read_file("EMPTY.PIC"), "");
}

TEST_F(Files, ASaveClearsOnlyStaleLeftoversOfItsOwnName) {
    // What a save killed before its rename leaves behind, an hour old.
    write_file(".KEEP.PIC.a1b2c3", "half a picture");
    write_file(".KEEP.PIC.fresh1", "a save in progress");
    write_file(".OTHER.PIC.a1b2c3", "another name's leftover");
    // Access time, then modification time, both 3600 seconds back. The file ending in fresh1 is
    // not touched and keeps its present time.
    const struct timespec old_times[2] = {{time(nullptr) - 3600, 0}, {time(nullptr) - 3600, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, ".KEEP.PIC.a1b2c3", old_times, 0), 0);
    ASSERT_EQ(utimensat(AT_FDCWD, ".OTHER.PIC.a1b2c3", old_times, 0), 0);
    const uint8_t data[] = {7};
    ASSERT_EQ(plat_save_file("KEEP.PIC", data, 1), 1);
    EXPECT_EQ(entries(),
              (std::set<std::string>{"KEEP.PIC", ".KEEP.PIC.fresh1", ".OTHER.PIC.a1b2c3"}));
}

TEST_F(Files, AFailedSaveLeavesEverythingAsItWas) {
    // The name is held by a directory: nothing can be renamed over it.
    std::filesystem::create_directory("BUSY.PIC");
    write_file("BUSY.PIC/inside", "x");
    const uint8_t data[4] = {9, 9, 9, 9};
    EXPECT_EQ(plat_save_file("BUSY.PIC", data, sizeof data), 0);
    EXPECT_TRUE(std::filesystem::is_directory("BUSY.PIC"));
    EXPECT_EQ(read_file("BUSY.PIC/inside"), "x");
    EXPECT_EQ(plat_save_file("no-such-folder/A.PIC", data, sizeof data), 0);

    // A full disk: the file size limit stops the write half-way, even for root.
    write_file("KEEP.PIC", "the old picture");
    std::vector<uint8_t> big(64 * 1024, 7);
    // Writing past the limit raises SIGXFSZ, which by default ends the process; ignored, it lets
    // the write fail with an error instead.
    auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit old_limit;
    getrlimit(RLIMIT_FSIZE, &old_limit);
    rlimit small = old_limit;
    // Only the soft limit is lowered, since an unprivileged process could not raise the hard one
    // again.
    small.rlim_cur = 4096;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    // The result is kept and checked later, so that the limit and the handler are restored before
    // anything else is written or the test can return.
    int saved = plat_save_file("keep.pic", big.data(), big.size());
    setrlimit(RLIMIT_FSIZE, &old_limit);
    std::signal(SIGXFSZ, old_handler);
    EXPECT_EQ(saved, 0);
    EXPECT_EQ(read_file("KEEP.PIC"), "the old picture");
    // No temporary file is left behind by any of the failures.
    EXPECT_EQ(entries(), (std::set<std::string>{"BUSY.PIC", "KEEP.PIC"}));
}

TEST_F(Files, FindListsEachDosNameOnceInUpperCase) {
    // A.PIC and a.Pic fold into one name. Left out are a stem of nine characters, an empty stem, a
    // second dot, a space, and extensions that are not exactly PIC.
    for (const char* name :
         {"b.pic", "A.PIC", "a.Pic", "A-B.PIC", "12345678.PIC", "x.PIC.bak", "123456789.PIC",
          "two.dots.pic", ".PIC", "x.pict", "x.pi", "sp ace.pic", "plain"})
        write_file(name, "p");
    std::filesystem::create_directory("DIR.PIC");
    std::filesystem::create_symlink("b.pic", "LINK.PIC");
    std::vector<std::string> names = listing("*.PIC");
    std::set<std::string> unique(names.begin(), names.end());
    // The set alone would hide a repeated name; equal sizes show there was none.
    EXPECT_EQ(unique.size(), names.size());
    EXPECT_EQ(unique, (std::set<std::string>{"A-B.PIC", "A.PIC", "B.PIC", "12345678.PIC"}));
    EXPECT_EQ(listing("*.pic"), names);  // the pattern's case does not matter either

    char name[13] = "untouched";
    EXPECT_EQ(plat_find_next(name), 0);  // past the end stays past the end
    EXPECT_EQ(plat_find_first("*.XYZ", name), 0);
    EXPECT_EQ(plat_find_next(name), 0);
    EXPECT_EQ(plat_find_first("NAME.PIC", name), 0);
    EXPECT_EQ(plat_find_first(nullptr, name), 0);
}

TEST_F(Files, ManyPicturesAreListedOneByOneWithoutRepeats) {
    for (int i = 0; i < 1500; ++i) {
        char n[16];
        // Odd numbers are lower case and even ones upper: 7 gives p0007.pic, 8 gives P0008.PIC,
        // nine characters each.
        std::snprintf(n, sizeof n, i % 2 ? "p%04d.pic" : "P%04d.PIC", i);
        write_file(n, "");
    }
    std::vector<std::string> names = listing("*.PIC");
    // Must stop the test on failure, as names[0] is used below.
    ASSERT_EQ(names.size(), 1500u);
    std::set<std::string> unique(names.begin(), names.end());
    EXPECT_EQ(unique.size(), 1500u);
    for (const std::string& n : names) {
        EXPECT_EQ(n.size(), 9u);
        EXPECT_EQ(n[0], 'P');
    }
    // A caller that stops early and starts again gets the listing afresh.
    char name[13];
    ASSERT_EQ(plat_find_first("*.PIC", name), 1);
    EXPECT_EQ(std::string(name), names[0]);
}

}  // namespace
