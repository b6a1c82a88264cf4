// Go, Coords, Find and the seed commands through the scripted driver.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "screen/layout.h"
#include "scripted/screen_check.h"
#include "support/script_run.h"

using namespace screen_check;

namespace {

const std::string root_line = "x = -2.0000  y = -1.2500  Xside = 2.5000e+000  Yside = 2.5000e+000";

class Commands : public ::testing::Test {
protected:
    void SetUp() override { folder = make_temp_folder("commands"); }
    void TearDown() override { remove_tree(folder); }

    void render(const std::vector<std::string>& args) {
        RunResult r = run_render(args, folder);
        ASSERT_EQ(r.status, 0) << r.err;
    }
    void render_root() { render({"VORKAS", "-2", "-1.25", "2.5", "2.5", "30"}); }

    RunResult run(std::vector<std::string> keys) {
        keys.insert(keys.begin(), "Space");
        keys.push_back("Q");
        RunResult r = run_script(keys, folder);
        EXPECT_EQ(r.status, 0) << r.err;
        return r;
    }
    std::string snap(const std::string& name) { return read_file(folder + "/" + name); }
    std::string folder;
};

// Keys that put the mark in one corner of the picture area and the cursor
// in the opposite one.
std::vector<std::string> corners(const std::string& to_mark, const std::string& to_cursor) {
    return join({repeat(to_mark, 25), {"M"}, repeat(to_cursor, 25)});
}

// Go with the count at 30 and the name given.
std::vector<std::string> go(const std::string& name) {
    return {"G", "Enter", typed(name), "Enter", "@wait=400"};
}

TEST_F(Commands, GoOverTheWholeAreaKeepsTheRegionAndTheParentWhenExact) {
    struct Case {
        std::vector<std::string> region;
        bool exact;  // x + xside - x gives back xside, and y likewise
    } cases[] = {
        {{"-2", "-1.25", "2.5", "2.5"}, true},
        {{"0.1", "0.1", "0.2", "0.2"}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.region[0]);
        render({"VORKAS", c.region[0], c.region[1], c.region[2], c.region[3], "30", "--parent",
                "OLD", "--force"});
        Trailer root = trailer_of(folder + "/VORKAS.PIC");
        for (auto [mark, cursor, name] :
             {std::tuple{"Home", "PgDn", "ZA"}, std::tuple{"PgDn", "Home", "ZB"},
              std::tuple{"PgUp", "End", "ZC"}}) {
            SCOPED_TRACE(name);
            run(join({corners(mark, cursor), go(name)}));
            Trailer t = trailer_of(folder + "/" + name + ".PIC");
            ASSERT_TRUE(t.ok);
            EXPECT_EQ(t.rows_left, -1);
            EXPECT_EQ(t.count, 30);
            EXPECT_EQ(t.x, root.x);
            EXPECT_EQ(t.y, root.y);
            if (c.exact) {
                EXPECT_EQ(t.xside, root.xside);
                EXPECT_EQ(t.yside, root.yside);
                EXPECT_EQ(t.parent, "OLD");
            } else {
                EXPECT_EQ(t.parent, "VORKAS");
            }
        }
    }
}

TEST_F(Commands, GoCancelledAtTheNameRestoresTheRegion) {
    render_root();
    // A small box, cancelled; then the whole area again, which reproduces
    // the region bit for bit only if the old one was put back exactly.
    run(join({{"Right", "Up", "M", "Right", "Right", "G", "Enter", "Enter", "@snap=cancel.idx"},
              repeat("Left", 3),
              {"Down"},
              corners("Home", "PgDn"),
              go("AGAIN")}));
    std::string idx = snap("cancel.idx");
    EXPECT_TRUE(text_at(idx, 2, 7, root_line, 9));
    EXPECT_EQ(lit_outside(idx, 42, 0, 0), 0);
    EXPECT_TRUE(text_at(idx, 36, 0, "G", 9));  // the main menu is back
    Trailer t = trailer_of(folder + "/AGAIN.PIC");
    ASSERT_TRUE(t.ok);
    EXPECT_EQ(t.x, -2.0);
    EXPECT_EQ(t.y, -1.25);
    EXPECT_EQ(t.xside, 2.5);
    EXPECT_EQ(t.yside, 2.5);
}

TEST_F(Commands, CoordsMakesItsOwnParentFromTypedNumbers) {
    run({"C", typed("-2"), "Enter", typed("-1.25"), "Enter", typed("2.5"), "Enter", typed("2.5"),
         "Enter", "Enter", typed("root"), "Enter", "@wait=400", "@snap=r.idx"});
    Trailer t = trailer_of(folder + "/ROOT.PIC");
    ASSERT_TRUE(t.ok);
    EXPECT_EQ(t.parent, "ROOT");
    EXPECT_EQ(t.x, -2.0);
    EXPECT_EQ(t.y, -1.25);
    EXPECT_EQ(t.xside, 2.5);
    EXPECT_EQ(t.yside, 2.5);
    EXPECT_EQ(t.count, 30);
    EXPECT_EQ(t.rows_left, -1);
    EXPECT_TRUE(text_at(snap("r.idx"), 2, 7, root_line, 9));
    render({"SAME", "-2", "-1.25", "2.5", "2.5", "30"});
    EXPECT_TRUE(planes_of(folder + "/ROOT.PIC") == planes_of(folder + "/SAME.PIC"));
}

TEST_F(Commands, CoordsCancelAndTextThatIsNotANumber) {
    render_root();
    run({"C", typed("1"), "Enter", typed("1"), "Enter", "Enter", "@snap=c.idx", "Space",
         "@snap=d.idx",
         // "+" and "e5" (shown as E5) assign nothing: x and y keep their values.
         "C", typed("+"), "Enter", typed("e5"), "Enter", typed("1e-3"), "Enter", typed("2.5"),
         "Enter", "Up", "Enter", typed("T"), "Enter", "@wait=400"});
    EXPECT_TRUE(text_at(snap("c.idx"), 42, 10, "Cancelled.  Hit any key.", 9));
    EXPECT_EQ(lit_outside(snap("d.idx"), 42, 0, 0), 0);
    Trailer t = trailer_of(folder + "/T.PIC");
    ASSERT_TRUE(t.ok);
    EXPECT_EQ(t.x, -2.0);
    EXPECT_EQ(t.y, -1.25);
    EXPECT_EQ(t.xside, 0.001);
    EXPECT_EQ(t.yside, 2.5);
    EXPECT_EQ(t.count, 40);
    EXPECT_EQ(t.parent, "T");
}

TEST_F(Commands, CoordsCancelledAtTheNameKeepsTheOldRegion) {
    render_root();
    run({"C", typed("1"), "Enter", typed("1"), "Enter", typed("1"), "Enter", typed("1"), "Enter",
         "Enter", "Enter", "@snap=n.idx", "G", "Enter", typed("AFTER"), "Enter", "@wait=400"});
    EXPECT_TRUE(text_at(snap("n.idx"), 2, 7, root_line, 9));
    // Go with mark and cursor at the centre: a region of no size at the old centre.
    Trailer t = trailer_of(folder + "/AFTER.PIC");
    ASSERT_TRUE(t.ok);
    EXPECT_EQ(t.x, -0.75);
    EXPECT_EQ(t.y, 0.0);
    EXPECT_EQ(t.xside, 0.0);
    EXPECT_EQ(t.yside, 0.0);
}

TEST_F(Commands, FindShowsTheChildInItsParent) {
    render_root();
    // SUB: the box from the centre to two steps right and two up.
    // Down afterwards moves the cursor figure (drawn by exclusive-or over the
    // marks) off the top edge of the outline.
    run(join({{"Right", "Right", "Up", "Up"}, go("SUB"), {"F", "Enter", "Down", "@snap=f.idx"}}));
    Trailer sub = trailer_of(folder + "/SUB.PIC");
    ASSERT_TRUE(sub.ok);
    EXPECT_EQ(sub.parent, "VORKAS");
    std::string idx = snap("f.idx");
    EXPECT_TRUE(text_at(idx, 42, 10, "Shown:  SUB's location in VORKAS.", 9));
    EXPECT_TRUE(text_at(idx, 2, 7, root_line, 9));
    // SUB was the box from (320, 175) to (370, 147). Its centre (345, 161)
    // may come out one pixel lower: positions are truncated.
    auto full_row = [&](int y, int x0, int x1) {
        for (int x = x0; x <= x1; ++x)
            if (pixel(idx, x, y) != 1) return false;
        return true;
    };
    auto full_column = [&](int x, int y0, int y1) {
        for (int y = y0; y <= y1; ++y)
            if (pixel(idx, x, y) != 1) return false;
        return true;
    };
    EXPECT_TRUE(full_row(161, 50, 300) || full_row(160, 50, 300));
    EXPECT_TRUE(full_column(345, 35, 140) || full_column(344, 35, 140));
    EXPECT_TRUE(full_column(345, 180, 315) || full_column(344, 180, 315));
    EXPECT_TRUE(full_row(147, 322, 368) || full_row(148, 322, 368));
}

TEST_F(Commands, FindDefaultNamesAndFailures) {
    struct Case {
        std::vector<std::string> keys;
        std::string message;
        int beeps;
    } cases[] = {
        // Parameter-plane picture without a parent: VORKAS, which is missing.
        {{"F", "Enter"}, "Can't look in VORKAS - no such picture.", 1},
        // A Julia picture without a parent: JULIA.
        {{"L", typed("JNOPAR"), "Enter", "F", "Enter"},
         "Can't look in JULIA - no such picture.",
         1},
        // A parent name that is no picture name is never looked up as a file.
        {{"L", typed("ODD"), "Enter", "F", "Enter"}, "Can't look in ../X - no such picture.", 1},
        // A typed name of a picture that does not hold the region.
        {{"L", typed("BIG"), "Enter", "F", typed("SMALL"), "Enter"},
         "BIG does not lie within SMALL.",
         1},
    };
    render({"JNOPAR", "0", "0", "1", "1", "30", "--julia", "-0.75", "0.1"});
    render({"BIG", "-3", "-3", "6", "6", "30"});
    render({"SMALL", "-1", "-1", "1", "1", "30"});
    render({"ODD", "-1", "-1", "1", "1", "30"});
    {
        // Parent field (10 bytes at trailer offset 10) patched to "../X".
        std::string bytes = read_file(folder + "/ODD.PIC");
        bytes.replace(112128 + 10, 5, std::string("../X\0", 5));
        write_file(folder + "/ODD.PIC", bytes);
        write_file(folder + "/../X.pic", read_file(folder + "/SMALL.PIC"));
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        std::vector<std::string> keys = c.keys;
        keys.push_back("@snap=m.idx");
        RunResult r = run(keys);
        EXPECT_EQ(count_char(r.out, '\a'), c.beeps);
        EXPECT_TRUE(text_at(snap("m.idx"), 42, 10, c.message, 9));
    }
    std::remove((folder + "/../X.pic").c_str());
}

TEST_F(Commands, SeedFindOnAParameterPlanePictureOnlyExplains) {
    render_root();
    RunResult r = run({"S", "F", "@snap=s.idx", "Space", "@snap=t.idx"});
    EXPECT_EQ(count_char(r.out, '\a'), 1);
    EXPECT_TRUE(text_at(snap("s.idx"), 42, 10,
                        "Picture VORKAS is not a Julia set - it doesn't have a seed.", 9));
    std::string after = snap("t.idx");
    EXPECT_TRUE(text_at(after, 42, 10, "File:       VORKAS       Count:   30", 9));
    EXPECT_TRUE(text_at(after, 20, 0, "Ancest", 9) == false);
    EXPECT_TRUE(text_at(after, 20, 0, "A", 9));
}

TEST_F(Commands, SeedFindCrossesAtTheSeedOnTheRootPicture) {
    render_root();
    render({"JUL", "-1.5", "-1", "3", "2", "30", "--julia", "-0.75", "0.1"});
    run({"L", typed("JUL"), "Enter", "S", "F", "@snap=s.idx", "Space", "@snap=t.idx"});
    std::string idx = snap("s.idx");
    EXPECT_TRUE(text_at(idx, 42, 10, "This seed was used to create JUL.  Hit any key.", 9));
    int off_line = 0;
    for (int x = picture_left; x <= picture_right; ++x) off_line += pixel(idx, x, 163) != 1;
    for (int y = picture_top; y <= picture_bottom; ++y) off_line += pixel(idx, 320, y) != 1;
    EXPECT_EQ(off_line, 0);
    // The current picture is back afterwards.
    EXPECT_TRUE(text_at(snap("t.idx"), 42, 10, "File:          JUL       Count:   30", 9));
}

TEST_F(Commands, SeedSetChangeAtOnceGivesTheCentreSeed) {
    render_root();
    render({"JUL", "-1.5", "-1", "3", "2", "30", "--julia", "0.3", "0.5"});
    // The new seed is used by the next Julia picture made from JUL.
    run(join({{"L", typed("JUL"), "Enter", "S", "S", "x", "C", "Enter", "@snap=s.idx", "Space"},
              go("NEXT")}));
    std::string idx = snap("s.idx");
    EXPECT_TRUE(text_at(idx, 42, 10, "New Julia seed set - now select a zoom area in JUL", 9));
    int off_line = 0;
    for (int x = picture_left; x <= picture_right; ++x) off_line += pixel(idx, x, 175) != 2;
    for (int y = picture_top; y <= picture_bottom; ++y) off_line += pixel(idx, 320, y) != 2;
    EXPECT_EQ(off_line, 0);
    Trailer t = trailer_of(folder + "/NEXT.PIC");
    ASSERT_TRUE(t.ok);
    EXPECT_NE(t.julia, 0);
    EXPECT_EQ(t.seed_x, 0.5 * 2.5 + -2.0);
    EXPECT_EQ(t.seed_y, 0.5 * 2.5 + -1.25);
}

TEST_F(Commands, SeedSetAbortKeepsTheSeed) {
    render_root();
    // A parameter-plane picture: Abort leaves the start-up seed, which J then uses.
    run(join({{"S", "S", "A", "J"}, go("NEXT")}));
    Trailer t = trailer_of(folder + "/NEXT.PIC");
    ASSERT_TRUE(t.ok);
    EXPECT_NE(t.julia, 0);
    EXPECT_EQ(t.seed_x, -0.75);
    EXPECT_EQ(t.seed_y, 0.1);
}

TEST_F(Commands, SeedOutsideTheRootPictureIsRefused) {
    // No root picture at all: the containment test fails.
    RunResult r = run({"S", "S", "@snap=s.idx", "Space", "@snap=t.idx"});
    EXPECT_TRUE(
        text_at(snap("s.idx"), 42, 10, "Error - seed point lies outside VORKAS - hit any key.", 9));
    EXPECT_EQ(lit_outside(snap("t.idx"), 42, 0, 0), 0);
    EXPECT_GE(count_char(r.out, '\a'), 1);
}

}  // namespace
