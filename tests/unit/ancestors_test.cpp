// Ancest: the chain of parents read file by file, its ends, and the cursor
// figure around the list.
#include "picture/ancestors.h"

#include "picture_test_support.h"
#include "screen/cursor.h"
#include "screen/layout.h"

namespace {

class AncestorsTest : public PictureFolderTest {};

// Names shown in the grid from the first position on, double spacing.
std::vector<std::string> listed_names() {
    // Reads down columns of 14 rows, 8 to 34 by twos, in six columns from 13 to 63, so it can
    // return at most 84 names.
    std::vector<std::string> names;
    for (int column = 13; column < 73; column += 10)
        for (int row = 8; row <= 34; row += 2) {
            const std::string name = screen_text(row, column, 10);
            // Names fill the grid without gaps, so the first blank position ends the list.
            if (name.empty()) return names;
            names.push_back(name);
        }
    return names;
}

int colour_one_pixels_in_picture_area() {
    int count = 0;
    for (int y = picture_top; y <= picture_bottom; ++y)
        for (int x = picture_left; x <= picture_right; ++x) count += display_pixel(x, y) == 1;
    return count;
}

// Each case writes its files, makes current the picture on the screen with the given parent, and
// compares the names listed. The list starts at the parent; the current picture appears in it just
// when the chain leads back to it, as in "own parent".
TEST_F(AncestorsTest, Chains) {
    struct File {
        const char* name;
        const char* parent;
    };
    struct Case {
        const char* what;
        std::vector<File> files;
        const char* current;
        const char* parent_of_current;
        std::vector<std::string> listed;
    };
    // A name is listed before its file is read, so the deleted A still appears but VORKAS behind
    // it does not. In the longer cycle the walk goes A, B, D and meets B again, which is neither
    // the current picture nor the first name: a repeat has to be looked for in the whole list.
    const Case cases[] = {
        {"chain to the root",
         {{"B", "A"}, {"A", "VORKAS"}, {"VORKAS", ""}},
         "C",
         "B",
         {"B", "A", "VORKAS"}},
        {"deleted ancestor", {{"B", "A"}, {"VORKAS", ""}}, "C", "B", {"B", "A"}},
        {"own parent", {{"R", "R"}}, "R", "R", {"R"}},
        {"zoomed from an own parent", {{"R", "R"}}, "Z", "R", {"R"}},
        {"cycle", {{"A", "B"}, {"B", "A"}}, "C", "A", {"A", "B"}},
        {"longer cycle", {{"A", "B"}, {"B", "D"}, {"D", "B"}}, "C", "A", {"A", "B", "D"}},
        // Files stand under these names: a walk that used them as paths
        // would go on to C.
        {"parent no picture name", {{"B", "A-B"}, {"A-B", "C"}, {"C", ""}}, "Z", "B", {"B", "A-B"}},
        {"parent of ten bytes",
         {{"B", "ABCDEFGHIJ"}, {"ABCDEFGHIJ", "C"}, {"C", ""}},
         "Z",
         "B",
         {"B", "ABCDEFGHIJ"}},
        {"old-style ancestor", {{"B", "OLD"}}, "C", "B", {"B", "OLD"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Files left from the case before could lengthen a chain. This deletes whatever the
        // current directory holds, so the test must run in a scratch folder.
        for (const auto& entry : std::filesystem::directory_iterator("."))
            std::filesystem::remove(entry.path());
        for (const File& f : c.files)
            write_picture(std::string(f.name) + ".PIC", make_trailer(f.parent));
        // Ends where the trailer would begin, so the picture can be listed but names no parent.
        write_file("OLD.PIC", std::string(trailer_offset, '\0'));
        restart_headless();
        std::strcpy(picture_state.name, c.current);
        std::strcpy(picture_state.parent_name, c.parent_of_current);
        // Copied after the names are set, so that a difference can come only from the command.
        PictureState before;
        std::memcpy(&before, &picture_state, sizeof before);

        ancestors_command();
        EXPECT_EQ(listed_names(), c.listed);
        EXPECT_EQ(message_line(), "Ancestors of " + std::string(c.current) + ".");
        EXPECT_EQ(message_colour(), 9);
        EXPECT_TRUE(record_untouched(before));
    }
}

TEST_F(AncestorsTest, NoParentLeavesThePictureAreaAlone) {
    // 13 is odd, so the low byte runs through all 256 values before it repeats; blanking or
    // redrawing would show.
    for (int i = 0; i < 4 * plane_bytes; ++i)
        display_memory.planes[i / plane_bytes][i % plane_bytes] = static_cast<uint8_t>(i * 13);
    std::strcpy(picture_state.name, "ROOT");
    picture_state.parent_name[0] = '\0';
    DisplayMemory before = display_memory;

    ancestors_command();
    EXPECT_EQ(message_line(), "No data on parents of ROOT");
    // The first 330 pixel rows of 80 bytes must stay as they were; the message may change the
    // screen only below them.
    for (int p = 0; p < 4; ++p)
        EXPECT_EQ(std::memcmp(display_memory.planes[p], before.planes[p], 80 * 330), 0) << p;
}

TEST_F(AncestorsTest, LongChainStopsWithAFullList) {
    // Dropping the leading 1 pads the number to three digits: 7 gives 1007 and then P007.
    auto name_of = [](int i) { return "P" + std::to_string(1000 + i).substr(1); };
    // With 150 files the chain goes well past 100 names, so the list's bound has to stop the walk.
    for (int i = 0; i < 150; ++i)
        write_picture(name_of(i) + ".PIC", make_trailer(name_of(i + 1).c_str()));
    std::strcpy(picture_state.name, "CURRENT");
    std::strcpy(picture_state.parent_name, name_of(0).c_str());

    ancestors_command();
    // A list this long is single spaced, 28 to a column, which listed_names can't read. Name 30
    // stands at row 10, column 23.
    for (int i = 0; i < 100; ++i)
        ASSERT_EQ(screen_text(8 + i % 28, 13 + 10 * (i / 28), 6), name_of(i)) << i;
    // The next name would stand at row 24, column 43.
    EXPECT_EQ(screen_text(8 + 100 % 28, 13 + 10 * (100 / 28), 6), "");
    EXPECT_EQ(message_line(), "Ancestors of CURRENT.");
}

// The grid blanks the picture area: the figure must be put back on top of
// the list, once, so the next cursor move erases it cleanly.
TEST_F(AncestorsTest, CursorFigureIsOnTheScreenAfterTheList) {
    write_picture("B.PIC", make_trailer(""));
    std::strcpy(picture_state.name, "CURRENT");
    std::strcpy(picture_state.parent_name, "B");
    cursor_init(50, 590, 35, 315, 1);
    const int figure = colour_one_pixels_in_picture_area();
    // Without a figure to begin with, the comparisons below would hold with 0 on both sides.
    ASSERT_GT(figure, 0);

    ancestors_command();
    EXPECT_EQ(listed_names(), std::vector<std::string>{"B"});
    EXPECT_EQ(colour_one_pixels_in_picture_area(), figure);
    // Toggling takes away a figure that is on the screen; pixels left over would mean that the
    // cursor code and the screen disagree.
    cursor_toggle();
    EXPECT_EQ(colour_one_pixels_in_picture_area(), 0);
}

}  // namespace
