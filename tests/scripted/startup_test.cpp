// Start-up and the ways out of the program, through the scripted driver.
#include "app/startup.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "scripted/screen_check.h"
#include "support/script_run.h"

using namespace screen_check;

namespace {

const std::string break_message = "\n\nVorkas killed by control-break.\n\n\n";

// A fresh folder holds no ROOT.PIC, which is the state the first test needs.
class Startup : public ::testing::Test {
protected:
    void SetUp() override { folder = make_temp_folder("startup"); }
    void TearDown() override { remove_tree(folder); }
    std::string folder;
};

TEST_F(Startup, WithoutRootPictureOnlyTheNoticeIsOnTheMessageLine) {
    RunResult r = run_script({"Space", "@snap=s.idx", "Q"}, folder);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "");
    std::string idx = read_file(folder + "/s.idx");
    ASSERT_EQ(idx.size(), 224000u);

    const std::string notice = startup_notice;
    // The line starts at column 6 of 80, so 74 characters are the most that fit: 6 + 74 = 80.
    ASSERT_LE(notice.size(), 74u);
    EXPECT_TRUE(text_at(idx, 42, 6, notice, 9));
    EXPECT_EQ(lit_outside(idx, 42, 6, 6 + static_cast<int>(notice.size())), 0);

    EXPECT_TRUE(text_at(idx, 2, 7,
                        "x = +0.0000  y = +0.0000  Xside = 0.0000e+000  Yside = 0.0000e+000", 9));
    EXPECT_TRUE(text_at(idx, 8, 0, "Q", 9));
    EXPECT_TRUE(text_at(idx, 8, 1, "uit", 2));

    // No picture and no frame: the picture area holds nothing but the cursor.
    int other = 0, cursor = 0;
    // One pixel wider on each side than the picture area, so a frame would be counted too.
    for (int y = 34; y <= 316; ++y)
        for (int x = 49; x <= 591; ++x) {
            int c = pixel(idx, x, y);
            if (c == 1)
                ++cursor;
            else if (c != 0)
                ++other;
        }
    EXPECT_EQ(other, 0);
    // A few stray pixels would not do: the cursor has to be really drawn. The corner tested next
    // would be lit if there were a frame.
    EXPECT_GT(cursor, 10);
    EXPECT_EQ(pixel(idx, 49, 34), 0);
}

TEST_F(Startup, UnusableDisplaysEndBeforeTheTitle) {
    struct Case {
        const char* equipment;
        const char* out;
    } cases[] = {
        {"3", "\nYou must have an EGA to run this program.\n"},
        {"0", "Unknown video type\n"},
        {"1", "Unknown video type\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("equipment ") + c.equipment);
        // No keys: a title screen would end the run with "keys ran out".
        RunResult r = run_script({"--equipment", c.equipment}, folder);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, c.out);
        EXPECT_EQ(r.err, "");
    }
}

// The letter counts in either case and with Alt or Ctrl held, and a quit prints nothing.
TEST_F(Startup, QuitInEveryFormEndsQuietly) {
    for (const char* key : {"Q", "q", "Alt+q", "Ctrl+q"}) {
        SCOPED_TRACE(key);
        RunResult r = run_script({"Space", key}, folder);
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.out, "");
    }
}

// Once the command loop runs, a break gives the program's own message and status 1.
TEST_F(Startup, ControlBreakInTheCommandLoop) {
    RunResult r = run_script({"Space", "Right", "Ctrl+Break"}, folder);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, break_message);
}

// The typed answers are the region's four numbers and the name; the bare Enter between them
// accepts the count on offer. The break comes after five rows, when there is work that could be
// saved, and must still leave no file.
TEST_F(Startup, ControlBreakDuringAComputationSavesNothing) {
    RunResult r = run_script(
        {"Space", "C", typed("-2"), "Enter", typed("-1.25"), "Enter", typed("2.5"), "Enter",
         typed("2.5"), "Enter", "Enter", typed("ROOT"), "Enter", "@wait=5", "Ctrl+Break"},
        folder);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, break_message);
    EXPECT_FALSE(file_exists(folder + "/ROOT.PIC"));
}

}  // namespace
