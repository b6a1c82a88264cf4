// The catalogue: its order, the name grid's layout, the 100-name bound and
// the Load command's prompt.
#include "picture/catalogue.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <random>

#include "picture_test_support.h"
#include "screen/scan_codes.h"
#include "screen/text.h"

namespace {

class CatalogueTest : public PictureFolderTest {};

// The sort moves pointers into the strings of names, which is a copy of the caller's list and
// lives until the result has been built from them.
std::vector<std::string> sorted_by_compare_names(std::vector<std::string> names) {
    std::vector<char*> entries;
    for (auto& name : names) entries.push_back(name.data());
    std::qsort(entries.data(), entries.size(), sizeof(char*), compare_names);
    return std::vector<std::string>(entries.begin(), entries.end());
}

// compare_names takes pointers to the array's elements, as qsort passes them, hence the addresses
// of the two parameters.
int compare(const char* a, const char* b) { return compare_names(&a, &b); }

// Cells with something drawn in them inside the picture area's text cells.
int drawn_cells() {
    // The frame, with corners at pixels (49, 34) and (591, 316), falls in columns 6 and 73 and
    // rows 4 and 39, just outside these bounds, so it is not counted.
    int cells = 0;
    for (int row = 5; row <= 38; ++row)
        for (int column = 7; column <= 72; ++column) cells += cell_char(row, column) != ' ';
    return cells;
}

// Queues a whole answer, Enter included. It has to be called before the command that reads it.
void push_text(const char* text) {
    // Indexed by letter with a at 0; the 27th byte is the literal's closing zero.
    static const char letters_scan[27] =
        "\x1E\x30\x2E\x20\x12\x21\x22\x23\x17\x24\x25\x26\x32"
        "\x31\x18\x19\x10\x13\x1F\x14\x16\x2F\x11\x2D\x15\x2C";
    for (const char* c = text; *c; ++c) {
        // Setting bit 0x20 folds capitals onto small letters, so N and n both give 13.
        const int letter = (*c | 0x20) - 'a';
        // A failed assertion leaves just this helper, before Enter is queued.
        ASSERT_TRUE(letter >= 0 && letter < 26) << "letters only";
        headless_push_key(static_cast<uint8_t>(*c), static_cast<uint8_t>(letters_scan[letter]),
                          *c >= 'A' && *c <= 'Z');
    }
    headless_push_key('\r', scan_enter, false);
}

TEST(CompareNames, UnsignedBytesWithAPrefixFirst) {
    // The full stop takes part in the order: '-' sorts before it and letters after it, so A-B.PIC
    // precedes A.PIC and AB.PIC follows. '_' comes after the capitals. The byte C9 is last only
    // when bytes compare as unsigned; as a signed char it would be negative and come first. Its
    // literal is split because the hex escape would otherwise take in the digit 1.
    const std::vector<std::string> expected = {"A-B.PIC",
                                               "A.PIC",
                                               "AB.PIC",
                                               "ABC.PIC",
                                               "A_1.PIC",
                                               "B.PIC",
                                               "\xC9"  // NOLINT(bugprone-suspicious-missing-comma)
                                               "1.PIC"};
    std::vector<std::string> shuffled = {
        "\xC9"  // NOLINT(bugprone-suspicious-missing-comma)
        "1.PIC",
        "B.PIC",
        "A_1.PIC",
        "A.PIC",
        "ABC.PIC",
        "A-B.PIC",
        "AB.PIC"};
    EXPECT_EQ(sorted_by_compare_names(shuffled), expected);
    EXPECT_LT(compare("AB", "ABC"), 0);
    EXPECT_GT(compare("ABC", "AB"), 0);
    EXPECT_EQ(compare("ABC", "ABC"), 0);
}

TEST_F(CatalogueTest, ListsOrdinaryPictureFilesOfAnyCaseInUpperCaseSorted) {
    const std::string bytes = picture_bytes(make_trailer(""));
    for (const char* name : {"b.pic", "A.PIC", "A-B.PIC", "Zed.Pic", "NOTE.TXT", "PIC"})
        write_file(name, bytes);
    // A folder whose name fits the pattern must not be listed.
    ASSERT_EQ(mkdir("DIR.PIC", 0755), 0);

    char* names[catalogue_size];
    const int16_t n = list_pictures("*.PIC", names);
    // The array is uninitialised and the entries below n are the ones read, so a wrong count has
    // to stop the test here.
    ASSERT_EQ(n, 4);
    const std::vector<std::string> got(names, names + n);
    EXPECT_EQ(got, (std::vector<std::string>{"A-B.PIC", "A.PIC", "B.PIC", "ZED.PIC"}));
    // The names are allocated by list_pictures and are the caller's to free.
    for (int i = 0; i < n; ++i) std::free(names[i]);

    // The catalogue shows them cut at the full stop, A-B above A.
    display_memory.planes[0][80 * 40 + 7] = 0xFF;  // something in the picture area
    show_catalogue();
    // This byte is in pixel row 40, text row 5 and column 7, where no name is written.
    EXPECT_EQ(display_memory.planes[0][80 * 40 + 7], 0) << "picture area not blanked";
    EXPECT_EQ(display_pixel(49, 34), 2);
    EXPECT_EQ(display_pixel(591, 316), 2);
    EXPECT_EQ(screen_text(8, 13, 10), "A-B");
    EXPECT_EQ(screen_text(10, 13, 10), "A");
    EXPECT_EQ(screen_text(12, 13, 10), "B");
    EXPECT_EQ(screen_text(14, 13, 10), "ZED");
    // The lengths of the four names: a further entry, or an extension left on, would raise the
    // sum.
    EXPECT_EQ(drawn_cells(), 3 + 1 + 1 + 3);
}

TEST_F(CatalogueTest, GridLayouts) {
    // In a grid of n names, the name at index is expected at this row and column.
    struct Spot {
        int n, index, row, column;
    };
    // Positions read off the layout rules: columns of 14 at double spacing
    // below 78 names, of 28 at single spacing from 78 on.
    const Spot spots[] = {
        {14, 0, 8, 13},   {14, 13, 34, 13}, {15, 14, 8, 23},   {77, 69, 34, 53}, {77, 70, 8, 63},
        {77, 76, 20, 63}, {78, 27, 35, 13}, {78, 28, 8, 23},   {78, 55, 35, 23}, {78, 56, 8, 33},
        {78, 77, 29, 33}, {100, 84, 8, 43}, {100, 99, 23, 43},
    };
    std::vector<std::string> text(100);
    std::vector<char*> names(100);
    for (size_t i = 0; i < 100; ++i) {
        text[i] = "N" + std::to_string(100 + i).substr(1);
        names[i] = text[i].data();
    }
    // 14 names just fill a column and 15 start a second; 77 and 78 lie on either side of the
    // change of spacing.
    for (int n : {14, 15, 77, 78, 100}) {
        SCOPED_TRACE(testing::Message() << n << " names");
        // Clears the grid before, whose names would otherwise be counted by drawn_cells.
        std::memset(&display_memory.planes, 0, sizeof display_memory.planes);
        show_name_grid(names.data(), static_cast<int16_t>(n));
        const int per_column = n < 78 ? 14 : 28;
        const int step = n < 78 ? 2 : 1;
        for (int i = 0; i < n; ++i) {
            // With 77 names the last, index 76, is seventh in the sixth column: row 8 + 2 * 6 =
            // 20, column 63. With 78, index 77 comes to row 8 + 21 = 29, column 33.
            const int row = 8 + step * (i % per_column);
            const int column = 13 + 10 * (i / per_column);
            int colour = 0;
            cell_char(row, column, &colour);
            ASSERT_EQ(screen_text(row, column, 3), text[static_cast<size_t>(i)]) << "name " << i;
            ASSERT_EQ(colour, 2);
        }
        // The table gives positions as plain numbers, a check on the formula used in the loop
        // above.
        for (const Spot& s : spots) {
            if (s.n == n) {
                EXPECT_EQ(screen_text(s.row, s.column, 3), text[static_cast<size_t>(s.index)])
                    << s.index;
            }
        }
        // Names run from N00 to N99, three characters each.
        EXPECT_EQ(drawn_cells(), 3 * n);
    }
}

TEST_F(CatalogueTest, MoreThanAHundredFilesShowTheFirstHundredInOrder) {
    std::vector<int> order(130);
    for (size_t i = 0; i < order.size(); ++i) order[i] = static_cast<int>(i);
    // The files are created out of order, so taking the first hundred found and sorting those
    // would most likely miss some of P000 to P099. The fixed seed repeats the same order in each
    // run.
    std::shuffle(order.begin(), order.end(), std::mt19937(7));
    const std::string bytes = picture_bytes(make_trailer(""));
    for (int i : order) write_file("P" + std::to_string(1000 + i).substr(1) + ".PIC", bytes);

    show_catalogue();
    for (int i = 0; i < 100; ++i) {
        const int row = 8 + i % 28;
        const int column = 13 + 10 * (i / 28);
        ASSERT_EQ(screen_text(row, column, 6), "P" + std::to_string(1000 + i).substr(1)) << i;
    }
    // Four characters a name: the 30 names beyond the bound leave nothing on the screen.
    EXPECT_EQ(drawn_cells(), 4 * 100);
}

TEST_F(CatalogueTest, LoadCommandPrompt) {
    PictureTrailer t = make_trailer("");
    // A value to tell by that the trailer's contents reached the picture state.
    t.count = 55;
    write_picture("ABC.PIC", t);

    // Enter at once: nothing loaded, the record untouched, the catalogue kept.
    headless_push_key('\r', scan_enter, false);
    PictureState before;
    std::memcpy(&before, &picture_state, sizeof before);
    EXPECT_EQ(load_command(), 0);
    // The copy was taken after the key was queued and just before the command, so it covers the
    // whole prompt.
    EXPECT_TRUE(record_untouched(before));
    EXPECT_EQ(screen_text(8, 13, 10), "ABC");
    EXPECT_EQ(message_line(), "");

    // A name typed in lower case loads under its upper-case form.
    push_text("abc");
    EXPECT_EQ(load_command(), 1);
    EXPECT_STREQ(picture_state.name, "ABC");
    EXPECT_EQ(picture_state.count, 55);

    // Any name is tried; a missing one leaves the catalogue on the screen.
    push_text("NOPE");
    EXPECT_EQ(load_command(), 0);
    // The name typed stays in the picture state although the load failed, while count is still the
    // 55 that came from ABC.
    EXPECT_STREQ(picture_state.name, "NOPE");
    EXPECT_EQ(picture_state.count, 55);
    EXPECT_EQ(message_line(), "Can't open file NOPE.PIC");
    EXPECT_EQ(screen_text(8, 13, 10), "ABC");
}

}  // namespace
