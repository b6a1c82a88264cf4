// Whole-program runs against damaged pictures, odd folders, key storms,
// saves that cannot be made and saves cut short by a killed process.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cfloat>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <limits>
#include <map>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "screen/layout.h"
#include "scripted/screen_check.h"
#include "support/script_run.h"

// Runs the script program in temporary folders and judges it by its exit status, the screens it
// saves and the bytes left on disk. One rendered picture, made on first use and kept for the whole
// process, is the source from which damaged, unfinished and recognisably old pictures are patched.
// Runs that need another user or a kill partway start the program themselves instead of going
// through run_script. Limits and signal settings belong to the whole test process and pass to its
// children, so the tests that change them put them back before checking the results.
extern char** environ;

using namespace screen_check;
namespace fs = std::filesystem;

namespace {

// The planes fill the bytes before this offset and the trailer the 80 bytes from here to
// picture_size.
constexpr size_t trailer_at = 112128;
constexpr size_t picture_size = 112208;

// The root region rendered once, with count 30 and no parent.
const std::string& good_picture() {
    // The static is filled on the first call only, so later tests share the one render. A failed
    // render leaves it empty, which SetUp reports through the size check.
    static const std::string bytes = [] {
        std::string folder = make_temp_folder("good");
        RunResult r = run_render({"GOOD", "-2", "-1.25", "2.5", "2.5", "30"}, folder);
        std::string b = r.status == 0 ? read_file(folder + "/GOOD.PIC") : std::string();
        remove_tree(folder);
        return b;
    }();
    return bytes;
}

template <typename T>
std::string bytes_of(T value) {
    // The bytes come out in the host's own order: on a little-endian machine int16_t 280 becomes
    // 18 01 in hex.
    std::string s(sizeof value, '\0');
    std::memcpy(s.data(), &value, sizeof value);
    return s;
}

// The good picture with `with` written over the trailer from `offset`.
std::string trailer_patched(size_t offset, const std::string& with) {
    // Works on a copy, so the shared picture stays good. The patch must end within the 80-byte
    // trailer, or the string grows and the picture gets a wrong length. Offsets used here are 0
    // for the tag, 10 for the parent name, 20 for the region's four doubles, 52 for the elapsed
    // time, 56 for rows_left, 58 for the count and 62 for the Julia fields, whose 2 + 8 + 8 bytes
    // end exactly at 80.
    std::string b = good_picture();
    b.replace(trailer_at + offset, with.size(), with);
    return b;
}

std::string random_bytes(size_t n, unsigned seed) {
    // A fixed seed gives the same bytes in every run, so a failure can be repeated.
    std::mt19937 random(seed);
    std::string s(n, '\0');
    for (char& c : s) c = static_cast<char>(random() & 0xFF);
    return s;
}

// Every file in a folder, byte for byte.
std::map<std::string, std::string> folder_contents(const std::string& folder) {
    std::map<std::string, std::string> files;
    // Entries that are not regular files stay in the map under a marker, so a count of the map
    // covers directories too.
    for (const auto& e : fs::directory_iterator(folder))
        files[e.path().filename().string()] =
            e.is_regular_file() ? read_file(e.path().string()) : std::string("<not a file>");
    return files;
}

bool picture_area_equal(const std::string& a, const std::string& b) {
    // A screen is 640 x 350 pixels of one byte, 224000 in all. A screen that could not be read has
    // another length and counts as different, and compare is not called with a start beyond the
    // end.
    if (a.size() != 224000 || b.size() != 224000) return false;
    constexpr auto width = static_cast<size_t>(picture_columns);
    for (int y = picture_top; y <= picture_bottom; ++y) {
        // Pixels are stored row by row, so a row of the area is one unbroken stretch of bytes.
        // What lies outside the area, such as messages, may differ.
        const auto first = static_cast<size_t>(y * 640 + picture_left);
        if (a.compare(first, width, b, first, width) != 0) return false;
    }
    return true;
}

class Reliability : public ::testing::Test {
protected:
    // A failed assertion here keeps the test body from running, so no test patches a picture too
    // short to have a trailer.
    void SetUp() override {
        ASSERT_EQ(good_picture().size(), picture_size);
        folder = make_temp_folder("reliable");
    }
    void TearDown() override { remove_tree(folder); }
    std::string path(const std::string& name) const { return folder + "/" + name; }
    std::string folder;
};

// ---- damaged pictures ----------------------------------------------------------

TEST_F(Reliability, DamagedPicturesNeitherCrashNorGetOverwritten) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    const double tiny = std::numeric_limits<double>::denorm_min();
    const std::string& good = good_picture();
    // Unfinished, so that Load goes on to compute with what the trailer holds.
    const auto unfinished = [](size_t offset, const std::string& with) {
        // 280 goes into rows_left first and the case's own patch on top. No case below touches
        // bytes 56 and 57: the region ends at 20 + 4 * 8 = 52 and the elapsed time at 52 + 4 = 56,
        // so the picture stays unfinished in each of them.
        std::string b = trailer_patched(56, bytes_of<int16_t>(280));
        b.replace(trailer_at + offset, with.size(), with);
        return b;
    };
    struct Case {
        std::string what;
        std::string bytes;
    };
    // Names with NULs inside are built with an explicit length, because a plain literal would end
    // at the first one. The ten letters of the parent without NUL fill bytes 10 to 19, right up to
    // the region at 20.
    std::vector<Case> cases = {
        {"random bytes, whole length", random_bytes(picture_size, 1)},
        {"random bytes, short", random_bytes(5000, 2)},
        {"random planes, good trailer", random_bytes(trailer_at, 3) + good.substr(trailer_at)},
        {"wrong tag", trailer_patched(0, "Version3")},
        {"NaN region",
         unfinished(20, bytes_of(nan) + bytes_of(nan) + bytes_of(nan) + bytes_of(nan))},
        {"infinite region",
         unfinished(20, bytes_of(-inf) + bytes_of(inf) + bytes_of(inf) + bytes_of(-inf))},
        {"subnormal sides", unfinished(36, bytes_of(tiny) + bytes_of(-tiny))},
        {"huge region", unfinished(20, bytes_of(-DBL_MAX) + bytes_of(DBL_MAX) + bytes_of(DBL_MAX) +
                                           bytes_of(DBL_MAX))},
        {"NaN seed in a Julia picture",
         unfinished(62, bytes_of<int16_t>(1) + bytes_of(nan) + bytes_of(inf))},
        {"count 0", unfinished(58, bytes_of<int16_t>(0))},
        {"count -1", unfinished(58, bytes_of<int16_t>(-1))},
        {"count 32767", unfinished(58, bytes_of<int16_t>(32767))},
        {"count -32768", unfinished(58, bytes_of<int16_t>(-32768))},
        {"rows_left -2", trailer_patched(56, bytes_of<int16_t>(-2))},
        {"rows_left 281", trailer_patched(56, bytes_of<int16_t>(281))},
        {"rows_left 32767", trailer_patched(56, bytes_of<int16_t>(32767))},
        {"elapsed time at its largest", unfinished(52, bytes_of<int32_t>(INT32_MAX))},
        {"elapsed time at its smallest", unfinished(52, bytes_of<int32_t>(INT32_MIN))},
        {"parent without NUL", trailer_patched(10, "ABCDEFGHIJ")},
        {"parent with path characters", trailer_patched(10, std::string("../GOOD\0\0\0", 10))},
        {"parent with bytes above 127", trailer_patched(10, std::string("\xC4\xE9\xFF\x80\0", 5))},
        {"parent naming itself", trailer_patched(10, std::string("VORKAS\0", 7))},
    };
    // The lengths cover an empty file, both sides of 28032, both sides of the trailer's start at
    // 112128, and a picture one byte short of whole.
    for (size_t cut : {0u, 1u, 28031u, 28032u, 112127u, 112128u, 112129u, 112207u})
        cases.push_back({"cut at " + std::to_string(cut), good.substr(0, cut)});

    // Start-up loads VORKAS; then Ancest, Find, Load (completing it when it is
    // unfinished, aborted after two rows), a zoom computed for two rows and
    // aborted, and Quit. Y and A do no harm where no question is asked.
    const std::vector<std::string> keys = {
        "Space",       "A",     "F",       "Enter", "L",  typed("VORKAS"),
        "Enter",       "Y",     "@wait=2", "A",     "Y",  "M",
        "Right",       "Right", "Down",    "G",     "Up", "Enter",
        typed("ZOOM"), "Enter", "@wait=2", "A",     "Y",  "Q"};
    // Every case has a folder of its own, so a file left by one cannot change what the next finds
    // at start-up.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string case_folder = make_temp_folder("damaged");
        write_file(case_folder + "/VORKAS.PIC", c.bytes);
        RunResult r = run_script(keys, case_folder);
        EXPECT_EQ(r.status, 0) << r.err;
        // Comparing inside EXPECT_TRUE reports only that the bytes differ; EXPECT_EQ would print
        // both pictures.
        EXPECT_TRUE(read_file(case_folder + "/VORKAS.PIC") == c.bytes);
        EXPECT_FALSE(file_exists(case_folder + "/ZOOM.PIC"));
        remove_tree(case_folder);
    }
}

TEST_F(Reliability, ParentNamesAreNeverPaths) {
    // ../OUT.PIC holds the whole plane and names DEEP as its parent: a walk
    // that took the parent name as a path would find it and list DEEP too.
    ASSERT_EQ(run_render({"OUT", "-3", "-3", "6", "6", "10", "--parent", "DEEP"}, folder).status,
              0);
    // The run's folder lies one level below OUT.PIC, so "../OUT" would lead to a real picture if
    // it were used as a path. Without that file the refusal below would prove nothing.
    const std::string pictures = path("pictures");
    fs::create_directory(pictures);
    write_file(pictures + "/VORKAS.PIC", trailer_patched(10, std::string("../OUT\0\0\0\0", 10)));
    RunResult r = run_script(
        {"Space", "F", "Enter", "@snap=find.idx", "A", "@snap=ancest.idx", "Q"}, pictures);
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string find = read_file(pictures + "/find.idx");
    EXPECT_TRUE(text_at(find, 42, 10, "Can't look in ../OUT - no such picture.", 9));
    const std::string ancest = read_file(pictures + "/ancest.idx");
    EXPECT_TRUE(text_at(ancest, 42, 10, "Ancestors of VORKAS.", 9));
    EXPECT_TRUE(text_at(ancest, 8, 13, "../OUT", 2));
    EXPECT_TRUE(text_at(ancest, 10, 13, "    ", 2));  // no DEEP
}

// ---- folders -------------------------------------------------------------------

TEST_F(Reliability, FolderWithoutPicturesShowsAnEmptyCatalogue) {
    RunResult r = run_script({"Space", "L", "@snap=l.idx", "Enter", "Q"}, folder);
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string idx = read_file(path("l.idx"));
    // Counts the pixels in the picture area that are not colour 0. The snap is taken while the
    // prompt still waits, and the prompt's text lies outside that area, so a single lit pixel
    // means that something was listed.
    int lit = 0;
    for (int y = picture_top; y <= picture_bottom; ++y)
        for (int x = picture_left; x <= picture_right; ++x) lit += pixel(idx, x, y) != 0;
    EXPECT_EQ(lit, 0);
    EXPECT_TRUE(text_at(idx, 42, 10, "Load file: ", 9));
}

TEST_F(Reliability, AThousandPicturesShowTheFirstHundredInOrder) {
    // Made in a scrambled order, every third name in lower case.
    std::vector<int> order(1000);
    // Starts as 0 to 999 and is then shuffled with a fixed seed, so the order in which the files
    // are made gives no help to the sorting.
    for (int i = 0; i < 1000; ++i) order[static_cast<size_t>(i)] = i;
    std::shuffle(order.begin(), order.end(), std::mt19937(7));
    for (int i : order) {
        char name[16];
        std::snprintf(name, sizeof name, i % 3 == 0 ? "p%04d.pic" : "P%04d.PIC", i);
        // One byte is no picture, yet the names are expected in the list: the catalogue goes by
        // name and not by content.
        write_file(path(name), "x");
    }
    RunResult r = run_script({"Space", "L", "@snap=l.idx", "Enter", "Q"}, folder);
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string idx = read_file(path("l.idx"));
    // 100 names, single spacing: 28 to a column from row 8, columns 13, 23, 33, 43.
    for (int k = 0; k < 100; ++k) {
        char name[8];
        std::snprintf(name, sizeof name, "P%04d", k);
        // Name 30 belongs at row 8 + 30 % 28 = 10 and column 13 + 10 * 1 = 23, and the last one,
        // 99, at row 23 and column 43. Names made in lower case are expected in capitals.
        EXPECT_TRUE(text_at(idx, 8 + k % 28, 13 + 10 * (k / 28), name, 2)) << name;
    }
    // Row 24 of column 43 is where a 101st name would stand, and column 53 is where a fifth column
    // would start.
    EXPECT_TRUE(text_at(idx, 24, 43, "     ", 2));
    EXPECT_TRUE(text_at(idx, 8, 53, "     ", 2));
}

TEST_F(Reliability, OnlyOrdinaryFilesArePictures) {
    write_file(path("A.PIC"), good_picture());
    write_file(path("a.pic"), random_bytes(100, 4));  // the same name in lower case
    fs::create_directory(path("X.PIC"));
    // The link leads to a good picture in the same folder, so only its being a link can be the
    // reason for refusing it.
    fs::create_symlink("A.PIC", path("LINK.PIC"));
    write_file(path("Z.PIC"), good_picture());
    RunResult r = run_script(
        {"Space", "L", "@snap=cat.idx", typed("X"), "Enter", "@snap=x.idx", "L", typed("LINK"),
         "Enter", "@snap=link.idx", "L", typed("A"), "Enter", "@snap=a.idx", "Q"},
        folder);
    ASSERT_EQ(r.status, 0) << r.err;
    // With few names the list uses every second row. LINK and X sort between A and Z, so Z
    // directly after A shows that neither is listed, and that a.pic did not add a second A.
    const std::string cat = read_file(path("cat.idx"));
    EXPECT_TRUE(text_at(cat, 8, 13, "A    ", 2));
    EXPECT_TRUE(text_at(cat, 10, 13, "Z    ", 2));
    EXPECT_TRUE(text_at(cat, 12, 13, "     ", 2));
    EXPECT_TRUE(text_at(read_file(path("x.idx")), 42, 10, "Can't open file X.PIC", 9));
    EXPECT_TRUE(text_at(read_file(path("link.idx")), 42, 10, "Can't open file LINK.PIC", 9));
    // A.PIC, spelt exactly, is the one loaded: the status shows its count.
    EXPECT_TRUE(
        text_at(read_file(path("a.idx")), 42, 10, "File:            A       Count:   30", 9));
    EXPECT_TRUE(fs::is_directory(path("X.PIC")));
    EXPECT_TRUE(fs::is_symlink(path("LINK.PIC")));
}

// Runs vorkas-script in folder; as root, under an unprivileged user, so that
// a file without read permission is unreadable to it. The status.
int run_unprivileged(const std::vector<std::string>& args, const std::string& folder) {
    // Without root there is no other user to change to, and file permissions already bind the
    // process, so the ordinary helper will do.
    if (geteuid() != 0) return run_script(args, folder).status;
    std::vector<char*> argv;
    // The pointers lead into args and are not copies, so args has to outlive the exec. The list is
    // built before fork, which leaves the child little but system calls to make.
    argv.push_back(const_cast<char*>(VORKAS_SCRIPT));
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        const int null = open("/dev/null", O_RDWR);
        dup2(null, 0);
        dup2(null, 1);
        dup2(null, 2);
        // The order matters. The folder is entered while still root, and the group is changed
        // before the user, because once the user id is given up the process may no longer change
        // its group. Status 125 tells a failure here from one of the script's own.
        if (chdir(folder.c_str()) != 0 || setgid(65534) != 0 || setuid(65534) != 0) _exit(125);
        execv(VORKAS_SCRIPT, argv.data());
        // Reached only when execv fails. _exit skips the exit handlers and stream buffers that the
        // child copied from the test process, which would otherwise run or be written twice.
        _exit(126);
    }
    int status = 0;
    if (pid < 0 || waitpid(pid, &status, 0) != pid) return -1;
    // A death by signal comes back as 128 plus its number, so 137 for SIGKILL, and -1 means that
    // no child was started or waited for. Callers that expect 0 therefore fail on all of these.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

TEST_F(Reliability, AnUnreadablePictureCannotBeOpened) {
    write_file(path("LOCK.PIC"), trailer_patched(10, std::string("LOCK\0", 5)));
    // Mode 0 would not stop root from reading the file, which is why the run goes through
    // run_unprivileged.
    ASSERT_EQ(chmod(path("LOCK.PIC").c_str(), 0), 0);
    ASSERT_EQ(chmod(folder.c_str(), 0777), 0);  // the unprivileged user writes its snaps
    ASSERT_EQ(run_unprivileged({"Space", "L", typed("LOCK"), "Enter", "@snap=lock.idx", "F",
                                typed("LOCK"), "Enter", "@snap=find.idx", "Q"},
                               folder),
              0);
    EXPECT_TRUE(text_at(read_file(path("lock.idx")), 42, 10, "Can't open file LOCK.PIC", 9));
    // The failed load has named the current picture LOCK already.
    EXPECT_TRUE(text_at(read_file(path("find.idx")), 42, 10, "LOCK does not lie within LOCK.", 9));
}

// ---- keys ----------------------------------------------------------------------

// Every printable character, every named key and modified keys; Enter and
// Ctrl+Break excepted (they end the prompt or the program), and the Y and N
// keys excepted where a yes/no question is asked.
std::vector<std::string> key_storm(bool for_yes_no) {
    // The loop covers 0x21 to 0x7E, and its end value 0x7F still fits a signed char. The space
    // character comes in as the named key Space.
    std::vector<std::string> keys;
    for (char c = 0x21; c < 0x7F; ++c) {
        if (for_yes_no && (c == 'y' || c == 'Y' || c == 'n' || c == 'N')) continue;
        keys.push_back(std::string(1, c));
    }
    for (const char* k : {"Esc",        "Backspace", "Tab",    "Space",  "Up",     "Down",
                          "Left",       "Right",     "Home",   "End",    "PgUp",   "PgDn",
                          "Ins",        "Del",       "F1",     "F2",     "F3",     "F4",
                          "F5",         "F6",        "F7",     "F8",     "F9",     "F10",
                          "KP0",        "KP1",       "KP5",    "KP9",    "Centre", "KPMinus",
                          "KPPlus",     "Shift+Up",  "Ctrl+a", "Ctrl+z", "Alt+q",  "Alt+Backspace",
                          "Ctrl+Enter", "Shift+Tab"})
        keys.push_back(k);
    // The modified forms of y and n are held back as well, since they could count as an answer.
    if (!for_yes_no)
        for (const char* k : {"Shift+Alt+y", "Alt+n"}) keys.push_back(k);
    return keys;
}

TEST_F(Reliability, EveryKeyAtEveryPrompt) {
    const auto storm = key_storm(false);
    // More presses than any field here has characters, so the prompt is empty whatever the storm
    // typed into it.
    const auto backspaces = repeat("Backspace", 40);
    // Load: the storm fills the field, Backspace empties it, and the longest
    // name keeps its first eight characters.
    RunResult r =
        run_script(join({{"Space", "L"},
                         storm,
                         backspaces,
                         {typed("ABCDEFGHI"), "Enter", "@snap=load.idx"},
                         // Coords: the longest numbers, then a name cancelled.
                         {"C"},
                         storm,
                         backspaces,
                         {typed("-2.00000000000000000000"), "Enter"},
                         storm,
                         backspaces,
                         {typed("-1.25"), "Enter", typed("2.5"), "Enter", typed("2.5"), "Enter"},
                         repeat("Up", 3300),
                         {"@snap=count.idx", "Enter"},
                         storm,
                         backspaces,
                         {"Enter", "@snap=coords.idx"},
                         // Find: the storm, then the default.
                         {"F"},
                         storm,
                         backspaces,
                         {"Enter", "@snap=find.idx", "Q"}}),
                   folder);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(text_at(read_file(path("load.idx")), 42, 10, "Can't open file ABCDEFGH.PIC", 9));
    // From 30, 3300 steps of 10 would reach 33030. The count stops at 32760, the last multiple of
    // 10 that fits a 16-bit integer.
    EXPECT_TRUE(text_at(read_file(path("count.idx")), 42, 68, "COUNT:32760", 9));
    // The cancelled name puts the old (empty) region back.
    EXPECT_TRUE(text_at(read_file(path("coords.idx")), 2, 7,
                        "x = +0.0000  y = +0.0000  Xside = 0.0000e+000  Yside = 0.0000e+000", 9));
    EXPECT_TRUE(
        text_at(read_file(path("find.idx")), 42, 10, "Can't look in VORKAS - no such picture.", 9));
    // A name that could not be loaded must not bring a file of that name into being.
    EXPECT_TRUE(folder_contents(folder).count("ABCDEFGH.PIC") == 0);

    // Yes/no questions: Complete? and Abort? answer only to Y and N.
    ASSERT_EQ(run_render({"HALF", "-2", "-1.25", "2.5", "2.5", "30"}, folder).status, 0);
    // Sets rows_left to 100 in a finished picture, so that Load finds it unfinished and asks
    // whether to complete it.
    write_file(path("HALF.PIC"),
               read_file(path("HALF.PIC")).replace(trailer_at + 56, 2, bytes_of<int16_t>(100)));
    const std::string half = read_file(path("HALF.PIC"));
    const auto yes_no_storm = key_storm(true);
    // The first storm meets the Complete? question and Y starts the computing. A then asks whether
    // to abort: N lets the computing go on for two more rows, and after the second A the answer Y
    // ends it. A storm key taken for an answer would throw the rest of the script out of step.
    r = run_script(join({{"Space", "L", typed("HALF"), "Enter"},
                         yes_no_storm,
                         {"Y", "@wait=2", "A"},
                         yes_no_storm,
                         {"N", "@wait=2", "A"},
                         yes_no_storm,
                         {"Y", "Q"}}),
                   folder);
    ASSERT_EQ(r.status, 0) << r.err;
    // An aborted completion writes nothing back, so the file still has its 100 rows to go.
    EXPECT_TRUE(read_file(path("HALF.PIC")) == half);
}

// ---- saves that cannot be made ---------------------------------------------------

// Coords for the root region under NAME, computed to the end, then a snap.
std::vector<std::string> coords_and_save(const std::string& name, const std::string& snap) {
    // The Enter after the last side accepts the count as offered. The snap may be a full path or a
    // name relative to the run's folder; tests whose folder cannot take the screen give a full
    // path elsewhere.
    return {"Space",      "C",         typed("-2"),     "Enter", typed("-1.25"), "Enter",
            typed("2.5"), "Enter",     typed("2.5"),    "Enter", "Enter",        typed(name),
            "Enter",      "@wait=400", "@snap=" + snap, "Q"};
}

TEST_F(Reliability, ADirectoryWhereThePictureGoesIsNotSavedOver) {
    const std::string reference = make_temp_folder("saved");
    // The same keys run first where nothing is in the way. This shows that the save works and
    // gives the screen to compare with, so a failure below comes from the directory alone.
    ASSERT_EQ(run_script(coords_and_save("ZOOM", reference + "/saved.idx"), reference).status, 0);
    ASSERT_TRUE(trailer_of(reference + "/ZOOM.PIC").ok);

    fs::create_directory(path("ZOOM.PIC"));
    // A file inside shows whether the directory was removed or replaced, which its name alone
    // would not.
    write_file(path("ZOOM.PIC/inside"), "kept");
    RunResult r = run_script(coords_and_save("ZOOM", path("after.idx")), folder);
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string after = read_file(path("after.idx"));
    EXPECT_TRUE(text_at(after, 42, 10, "File ZOOM not saved.", 9));
    // The picture is still on the screen and in the status.
    EXPECT_TRUE(picture_area_equal(after, read_file(reference + "/saved.idx")));
    EXPECT_TRUE(text_at(after, 2, 7,
                        "x = -2.0000  y = -1.2500  Xside = 2.5000e+000  Yside = 2.5000e+000", 9));
    EXPECT_EQ(read_file(path("ZOOM.PIC/inside")), "kept");
    // Nothing else was left in the folder: no half-written temporary file.
    auto files = folder_contents(folder);
    files.erase("after.idx");
    files.erase("ZOOM.PIC");
    // The message is built only when the check fails, so begin() is not dereferenced on an empty
    // map.
    EXPECT_TRUE(files.empty()) << files.begin()->first;
    remove_tree(reference);
}

TEST_F(Reliability, AFullDiskKeepsTheOldPicture) {
    const std::string disk = path("disk");
    fs::create_directory(disk);
    // 150 KiB: room for the old picture, not for a second one beside it.
    if (mount("vorkas-test", disk.c_str(), "tmpfs", 0, "size=150k") != 0)
        GTEST_SKIP() << "cannot mount a small tmpfs here (" << std::strerror(errno)
                     << "); the full-disk save is not tried";
    // Unmounts on every way out of the body, a failed ASSERT included, and so before TearDown
    // removes the folder around it. It is declared after the mount, so a skipped test unmounts
    // nothing.
    struct Unmount {
        std::string at;
        ~Unmount() { umount(at.c_str()); }
    } unmount{disk};
    // The run computes a picture with count 30, so 77 marks the old file beyond doubt.
    const std::string old = trailer_patched(58, bytes_of<int16_t>(77));
    write_file(disk + "/ZOOM.PIC", old);
    // Makes sure that the old picture did fit on the small disk; a write cut short here would
    // spoil the comparison at the end.
    ASSERT_EQ(read_file(disk + "/ZOOM.PIC"), old);

    // The snap goes outside the small disk, which has no room for a screen of 224000 bytes.
    RunResult r = run_script(coords_and_save("ZOOM", path("after.idx")), disk);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(read_file(disk + "/ZOOM.PIC") == old);
    const std::string after = read_file(path("after.idx"));
    EXPECT_TRUE(text_at(after, 42, 10, "File ZOOM not saved.", 9));
    EXPECT_TRUE(text_at(after, 2, 7,
                        "x = -2.0000  y = -1.2500  Xside = 2.5000e+000  Yside = 2.5000e+000", 9));
    auto files = folder_contents(disk);
    EXPECT_EQ(files.size(), 1u) << "a temporary file was left behind";
}

TEST_F(Reliability, AFileSizeLimitKeepsTheOldPicture) {
    // The limit is inherited by the child; root is bound by it too. The
    // screen file would be over the limit as well, so it goes unchecked here.
    // With SIGXFSZ ignored, and at its default, which would end the program
    // in the middle of the save.
    const std::string old = trailer_patched(58, bytes_of<int16_t>(77));
    for (const auto disposition : {SIG_IGN, SIG_DFL}) {
        SCOPED_TRACE(disposition == SIG_IGN ? "SIGXFSZ ignored" : "SIGXFSZ at its default");
        write_file(path("ZOOM.PIC"), old);
        // An ignored signal stays ignored across exec and a default one stays at its default, so
        // setting it here sets it for the program that is run.
        struct sigaction action = {}, previous = {};
        action.sa_handler = disposition;
        sigaction(SIGXFSZ, &action, &previous);
        rlimit saved_limit;
        getrlimit(RLIMIT_FSIZE, &saved_limit);
        rlimit small = saved_limit;
        // 100000 bytes is less than the 112208 of a picture, so the save has to break off partway.
        // Only the soft limit is lowered; the hard one stays, which lets any user raise the soft
        // limit again afterwards.
        small.rlim_cur = 100000;
        ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
        RunResult r = run_script(coords_and_save("ZOOM", "after.cells"), folder);
        // Both settings go back before the first ASSERT, because a failed one leaves the body at
        // once and the rest of the test process would keep the small limit.
        setrlimit(RLIMIT_FSIZE, &saved_limit);
        sigaction(SIGXFSZ, &previous, nullptr);
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_TRUE(read_file(path("ZOOM.PIC")) == old);
        auto files = folder_contents(folder);
        files.erase("after.cells");
        EXPECT_EQ(files.size(), 1u) << "a temporary file was left behind";
    }
}

// Runs vorkas-script in folder; as root, under an unprivileged user, so that
// a file without read permission is unreadable to it. The status.
int run_unprivileged(const std::vector<std::string>& args, const std::string& folder);

TEST_F(Reliability, AWriteProtectedPictureIsNotSavedOver) {
    // The user's own picture in the user's own folder, made read-only.
    const std::string old = trailer_patched(58, bytes_of<int16_t>(77));
    write_file(path("ZOOM.PIC"), old);
    // In a folder that the user can write to, the system lets a rename replace even a read-only
    // file. The refusal therefore has to come from the program looking at the file's own
    // permissions.
    ASSERT_EQ(chmod(path("ZOOM.PIC").c_str(), 0444), 0);
    // As root the run takes place under user 65534, who must own both. Otherwise the save would
    // fail because of the folder, and the snap could not be written either.
    if (geteuid() == 0) {
        ASSERT_EQ(chown(folder.c_str(), 65534, 65534), 0);
        ASSERT_EQ(chown(path("ZOOM.PIC").c_str(), 65534, 65534), 0);
    }
    ASSERT_EQ(run_unprivileged(coords_and_save("ZOOM", "after.idx"), folder), 0);
    EXPECT_TRUE(text_at(read_file(path("after.idx")), 42, 10, "File ZOOM not saved.", 9));
    EXPECT_TRUE(read_file(path("ZOOM.PIC")) == old);
    struct stat st;
    ASSERT_EQ(stat(path("ZOOM.PIC").c_str(), &st), 0);
    // A file put in the old one's place could hold the same bytes under another mode, so the mode
    // is compared too.
    EXPECT_EQ(st.st_mode & 0777, 0444u);
    auto files = folder_contents(folder);
    EXPECT_EQ(files.size(), 2u) << "a temporary file was left behind";
}

TEST_F(Reliability, AScreenFileThatCannotBeWrittenIsSaidAndKeepsWhatWasThere) {
    struct Case {
        const char* what;
        std::vector<std::string> args;
        std::string file;   // the screen file that cannot be written
        rlim_t size_limit;  // 0: none
    };
    const std::vector<Case> cases = {
        {"--screen over the file-size limit, SIGXFSZ at its default",
         {"--screen", "out.png", "Space"},
         "out.png",
         1000},
        {"--screen in a folder that is not there",
         {"--screen", "none/out.png", "Space"},
         "none/out.png",
         0},
        {"a snap where a folder is", {"Space", "@snap=busy.idx", "Q"}, "busy.idx", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new folder for each case, so that the count of two entries at the end holds. TearDown
        // removes whichever folder was made last.
        remove_tree(folder);
        folder = make_temp_folder("reliable");
        write_file(path("out.png"), "the screen of an earlier run");
        fs::create_directory(path("busy.idx"));
        struct sigaction action = {}, previous = {};
        action.sa_handler = SIG_DFL;
        sigaction(SIGXFSZ, &action, &previous);
        rlimit saved_limit;
        getrlimit(RLIMIT_FSIZE, &saved_limit);
        if (c.size_limit > 0) {
            rlimit small = saved_limit;
            small.rlim_cur = c.size_limit;
            ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
        }
        RunResult r = run_script(c.args, folder);
        setrlimit(RLIMIT_FSIZE, &saved_limit);
        sigaction(SIGXFSZ, &previous, nullptr);
        // The screen failure has a status of its own, apart from the 0 of a run that went well,
        // and the message names the file just as the script gave it.
        EXPECT_EQ(r.status, 4) << r.err;
        EXPECT_NE(r.err.find("the screen could not be written to " + c.file), std::string::npos)
            << r.err;
        // In the first case this is the very file being written, so the old bytes must outlast a
        // write that stops at 1000.
        EXPECT_EQ(read_file(path("out.png")), "the screen of an earlier run");
        EXPECT_TRUE(fs::is_directory(path("busy.idx")));
        EXPECT_EQ(folder_contents(folder).size(), 2u) << "a temporary file was left behind";
    }
}

// ---- saves cut short ---------------------------------------------------------------

pid_t start_script(const std::vector<std::string>& args, const std::string& folder) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    // The change of folder happens before the program is looked up, so VORKAS_SCRIPT has to be an
    // absolute path. This call is an extension and not plain POSIX.
    posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(VORKAS_SCRIPT));
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = -1;
    // Returns at once with the child still running, so the caller must wait for it. On failure the
    // pid has no dependable value and is set to -1.
    if (posix_spawn(&pid, VORKAS_SCRIPT, &actions, nullptr, argv.data(), environ) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

TEST_F(Reliability, AKilledSaveLeavesTheOldOrTheNewPicture) {
    // One run saves SAME six times, with counts 30, 40, ... 80: each save
    // has planes of its own. A killed run leaves one of them, whole.
    std::vector<std::string> keys = {"Space"};
    for (int k = 0; k < 6; ++k) {
        for (const std::string& key : {std::string("C"), typed("-2"), std::string("Enter"),
                                       typed("-1.25"), std::string("Enter"), typed("2.5"),
                                       std::string("Enter"), typed("2.5"), std::string("Enter")})
            keys.push_back(key);
        // Each press adds 10 to the 30 on offer: k = 3 gives three presses and a count of 60, and
        // k = 5 the last one, 80.
        for (int up = 0; up < k; ++up) keys.push_back("Up");
        for (const std::string& key :
             {std::string("Enter"), typed("SAME"), std::string("Enter"), std::string("@wait=400")})
            keys.push_back(key);
    }
    keys.push_back("Q");

    std::map<int, std::string> planes;  // count -> planes of that picture
    const std::string reference = make_temp_folder("references");
    for (int count = 30; count <= 80; count += 10) {
        // From the second count on R.PIC is already there, hence --force.
        ASSERT_EQ(run_render({"R", "-2", "-1.25", "2.5", "2.5", std::to_string(count), "--force"},
                             reference)
                      .status,
                  0);
        planes[count] = planes_of(reference + "/R.PIC");
    }
    remove_tree(reference);

    // The length of one undisturbed run sets the range from which the kill moments are drawn.
    const auto start = std::chrono::steady_clock::now();
    RunResult whole = run_script(keys, folder);
    const auto duration = std::chrono::steady_clock::now() - start;
    ASSERT_EQ(whole.status, 0) << whole.err;
    // The count in the trailer picks the reference planes, so a file that joins the planes of one
    // save to the trailer of another fails. An ASSERT in here leaves only the lambda, and the test
    // goes on to the next kill.
    const auto check_same = [&](const std::string& when) {
        const std::string file = path("SAME.PIC");
        ASSERT_TRUE(file_exists(file)) << when;
        Trailer t = trailer_of(file);
        ASSERT_TRUE(t.ok) << when << ": not a whole picture";
        ASSERT_EQ(planes.count(t.count), 1u) << when << ": count " << t.count;
        EXPECT_TRUE(planes_of(file) == planes[t.count]) << when << ": planes of another save";
    };
    // This run also puts SAME.PIC in place before the first kill, so that a run killed before its
    // first save still has a picture to leave behind.
    check_same("after the whole run");
    EXPECT_EQ(trailer_of(path("SAME.PIC")).count, 80);

    std::mt19937 random(11);
    const auto span = std::chrono::duration_cast<std::chrono::microseconds>(duration).count();
    // The upper bound may not lie below the lower one, so a span of 0 is replaced by 1.
    std::uniform_int_distribution<long long> moment(0, span > 0 ? span : 1);
    const int kills = 24;
    for (int i = 0; i < kills; ++i) {
        pid_t pid = start_script(keys, folder);
        // This has to hold before kill is called: a pid of -1 would send SIGKILL to every process
        // the user may signal, and 0 to the test's own group.
        ASSERT_GT(pid, 0);
        std::this_thread::sleep_for(std::chrono::microseconds(moment(random)));
        kill(pid, SIGKILL);
        int status = 0;
        // Once the child has been reaped it can no longer write, so the file is checked at rest
        // and no zombie is left.
        waitpid(pid, &status, 0);
        check_same("kill " + std::to_string(i));
    }
    // One is taken off for SAME.PIC itself. Temporary files from killed runs are only counted,
    // since a process ended by SIGKILL cannot clear up after itself.
    std::printf("%d killed runs, %zu temporary files left behind\n", kills,
                folder_contents(folder).size() - 1);

    // Whatever was left behind, the catalogue lists SAME alone.
    RunResult r = run_script({"Space", "L", "@snap=cat.idx", "Enter", "Q"}, folder);
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string cat = read_file(path("cat.idx"));
    EXPECT_TRUE(text_at(cat, 8, 13, "SAME", 2));
    // With few names the second one would stand two rows down, so a blank there means that nothing
    // else is listed.
    EXPECT_TRUE(text_at(cat, 10, 13, "          ", 2));
}

}  // namespace
