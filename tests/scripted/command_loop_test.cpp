// The command loop through the scripted driver: toggles, beeps, cursor keys
// and the follow-up of Load.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "scripted/screen_check.h"
#include "support/script_run.h"

using namespace screen_check;

namespace {

class CommandLoop : public ::testing::Test {
protected:
    void SetUp() override { folder = make_temp_folder("loop"); }
    void TearDown() override { remove_tree(folder); }

    // Runs Space (the title), then keys, then a snap and Q; the screen seen.
    std::string screen_after(const std::vector<std::string>& keys, RunResult* result = nullptr) {
        std::vector<std::string> args = {"Space"};
        args.insert(args.end(), keys.begin(), keys.end());
        args.push_back("@snap=after.idx");
        args.push_back("Q");
        RunResult r = run_script(args, folder);
        EXPECT_EQ(r.status, 0) << r.err;
        if (result) *result = r;
        return read_file(folder + "/after.idx");
    }
    std::string folder;
};

TEST_F(CommandLoop, BandsAndJuliaToggleTheirMenuWords) {
    std::string before = screen_after({});
    struct Case {
        std::vector<std::string> keys;
        int bands_rest, julia_rest;
    } cases[] = {
        {{}, 2, 2}, {{"B"}, 9, 2}, {{"j"}, 2, 9}, {{"B", "J"}, 9, 9}, {{"B", "B"}, 2, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.keys.size()) + " keys");
        RunResult r;
        std::string idx = screen_after(c.keys, &r);
        EXPECT_EQ(r.out, "");
        EXPECT_TRUE(text_at(idx, 26, 0, "B", 9));
        EXPECT_TRUE(text_at(idx, 26, 1, "ands", c.bands_rest));
        EXPECT_TRUE(text_at(idx, 30, 0, "J", 9));
        EXPECT_TRUE(text_at(idx, 30, 1, "ulia", c.julia_rest));
        if (c.bands_rest == 2 && c.julia_rest == 2) {
            EXPECT_TRUE(idx == before);
        }
    }
}

TEST_F(CommandLoop, UnknownKeysBeepOnceAndChangeNothing) {
    std::string before = screen_after({});
    RunResult r;
    std::vector<std::string> keys = {"Esc", "Enter",  "Space", "F1",  "Tab",
                                     "x",   "Centre", "KP5",   "Ins", "7"};
    std::string idx = screen_after(keys, &r);
    EXPECT_EQ(count_char(r.out, '\a'), static_cast<int>(keys.size()));
    EXPECT_EQ(r.out.size(), keys.size());
    EXPECT_TRUE(idx == before);
}

TEST_F(CommandLoop, CursorKeysMoveByStepsOrSinglePixels) {
    const std::string start = screen_after({});
    const std::string right = screen_after({"Right"});
    EXPECT_FALSE(right == start);
    // Pairs of key sequences that must leave the cursor at the same place.
    struct Case {
        std::vector<std::string> a, b;
    } same[] = {
        {{"Right"}, repeat("Shift+Right", 25)},
        {{"KP6"}, {"Right"}},
        {{"Shift+Right", "Right"}, {"Right", "Shift+Right"}},
        {{"Up", "Down"}, {}},
        {{"Home", "PgDn"}, {}},
        {{"PgUp", "End"}, {}},
        {{"KP7", "KP8", "KP9", "KP4"}, {"Home", "Up", "PgUp", "Left"}},
        {{"KP1", "KP2", "KP3", "KP6"}, {"End", "Down", "PgDn", "Right"}},
        {repeat("Down", 14), repeat("Shift+Down", 14 * 14)},
        {repeat("Left", 30), repeat("Left", 11)},  // held at the left bound
    };
    for (const Case& c : same) {
        SCOPED_TRACE(std::to_string(c.a.size()) + "/" + std::to_string(c.b.size()));
        EXPECT_TRUE(screen_after(c.a) == screen_after(c.b));
    }
    EXPECT_FALSE(screen_after({"Up"}) == start);
    EXPECT_FALSE(screen_after({"Shift+Up"}) == screen_after({"Up"}));
}

TEST_F(CommandLoop, PrintLeavesTheCursorOutOfTheDump) {
    RunResult r = run_script({"--printer", "dump.prn", "Space", "P", "@snap=p.idx", "Q"}, folder);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "");
    std::string dump = read_file(folder + "/dump.prn");
    ASSERT_EQ(dump.size(), 28487u);
    // No picture: the only thing in the area round the centre is the cursor,
    // which is hidden while printing and drawn again afterwards.
    int printed = 0;
    for (int band = 38; band <= 41; ++band)
        for (int y = 165; y <= 185; ++y)
            printed += dump[static_cast<size_t>(3 + band * 356 + 4 + (349 - y))] != 0;
    EXPECT_EQ(printed, 0);
    EXPECT_EQ(pixel(read_file(folder + "/p.idx"), 320 - 9, 175 - 5), 1);
    // The menu column is printed: "Quit" on text row 8 lies in band 0.
    int menu = 0;
    for (int y = 64; y < 72; ++y) menu += dump[static_cast<size_t>(3 + 4 + (349 - y))] != 0;
    EXPECT_GT(menu, 0);
}

// An unfinished picture HALF, saved for later by Q and Y during Coords.
void make_unfinished(const std::string& folder) {
    RunResult r = run_script(
        {"Space", "C", typed("-2"), "Enter", typed("-1.25"), "Enter", typed("2.5"), "Enter",
         typed("2.5"), "Enter", "Enter", typed("HALF"), "Enter", "@wait=100", "Q", "Y"},
        folder);
    ASSERT_EQ(r.status, 0) << r.err;
    Trailer t = trailer_of(folder + "/HALF.PIC");
    ASSERT_TRUE(t.ok);
    ASSERT_GE(t.rows_left, 0);
    ASSERT_LT(t.rows_left, 280);
}

TEST_F(CommandLoop, LoadingAFinishedPictureRecentresAndShowsTheStatus) {
    ASSERT_EQ(run_render({"ROOT", "-2", "-1.25", "2.5", "2.5", "30"}, folder).status, 0);
    std::string direct = screen_after({"L", typed("ROOT"), "Enter"});
    std::string moved = screen_after({"Right", "Up", "M", "Down", "L", typed("root"), "Enter"});
    EXPECT_TRUE(direct == moved);
    EXPECT_TRUE(text_at(direct, 42, 10, "File:         ROOT       Count:   30", 9));
    EXPECT_TRUE(text_at(direct, 2, 7,
                        "x = -2.0000  y = -1.2500  Xside = 2.5000e+000  Yside = 2.5000e+000", 9));
}

TEST_F(CommandLoop, LoadWithAnEmptyNameRedrawsTheCursorOverTheCatalogue) {
    ASSERT_EQ(run_render({"ROOT", "-2", "-1.25", "2.5", "2.5", "30"}, folder).status, 0);
    RunResult r;
    std::string idx = screen_after({"Right", "Right", "L", "Enter"}, &r);
    EXPECT_EQ(r.out, "");
    // The cursor (two steps right of the centre, at 370, 175) is an X of
    // colour-1 exclusive-or pixels; the catalogue is drawn in colour 2.
    int odd = 0;
    for (int y = 170; y <= 180; ++y)
        for (int x = 361; x <= 379; ++x)
            if (y != 175 && (pixel(idx, x, y) & 1)) ++odd;
    EXPECT_GT(odd, 8);
    // Nothing was loaded: the coordinate line still shows the empty region.
    EXPECT_TRUE(text_at(idx, 2, 7,
                        "x = +0.0000  y = +0.0000  Xside = 0.0000e+000  Yside = 0.0000e+000", 9));
}

TEST_F(CommandLoop, CompletingAnUnfinishedPictureRewritesItFinished) {
    make_unfinished(folder);
    RunResult r = run_script({"Space", "L", typed("HALF"), "Enter", "Y", "@wait=400", "Q"}, folder);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(count_char(r.out, '\a'), 1);  // the question
    Trailer t = trailer_of(folder + "/HALF.PIC");
    ASSERT_TRUE(t.ok);
    EXPECT_EQ(t.rows_left, -1);
    EXPECT_EQ(t.parent, "HALF");
    // The text rows were blank while the planes were written.
    std::string planes = planes_of(folder + "/HALF.PIC");
    int lit = 0;
    for (int plane = 0; plane < 4; ++plane)
        for (int y = 0; y < 350; ++y)
            for (int xb = 0; xb < 80; ++xb) {
                bool text_area = (y >= 16 && y < 24) || (y >= 336 && y < 344) || xb < 6;
                if (text_area && planes[static_cast<size_t>(plane * 28032 + y * 80 + xb)] != 0)
                    ++lit;
            }
    EXPECT_EQ(lit, 0);
    // The same picture computed in one go.
    ASSERT_EQ(run_render({"FULL", "-2", "-1.25", "2.5", "2.5", "30"}, folder).status, 0);
    EXPECT_TRUE(planes == planes_of(folder + "/FULL.PIC"));
}

TEST_F(CommandLoop, DecliningOrAbortingTheCompletionLeavesTheFile) {
    make_unfinished(folder);
    const std::string saved = read_file(folder + "/HALF.PIC");

    std::string idx = screen_after({"L", typed("HALF"), "Enter", "N"});
    EXPECT_TRUE(read_file(folder + "/HALF.PIC") == saved);
    EXPECT_EQ(lit_outside(idx, 42, 0, 0), 0);  // the message line is blank
    EXPECT_TRUE(text_at(idx, 12, 0, "L", 9));  // the main menu is back

    RunResult r = run_script({"Space", "L", typed("HALF"), "Enter", "Y", "@wait=3", "A", "Y", "L",
                              typed("HALF"), "Enter", "N", "Q"},
                             folder);
    EXPECT_EQ(r.status, 0) << r.err;
    // Complete? Abort? and Complete? again on the second load.
    EXPECT_EQ(count_char(r.out, '\a'), 3);
    EXPECT_TRUE(read_file(folder + "/HALF.PIC") == saved);
}

}  // namespace
