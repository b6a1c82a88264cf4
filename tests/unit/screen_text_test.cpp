// Text on the graphics screen: opaque glyph cells, the blanking operations,
// the coordinate line read back from the pixels, and bounded formatting.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <stdexcept>
#include <string>

#include "picture/picture_state.h"
#include "picture/text_areas.h"
#include "platform/headless/headless.h"
#include "platform/platform.h"
#include "screen/ega.h"
#include "screen/text.h"
#include "screen/video_bios.h"
#include "support/headless_machine.h"

namespace {

// Draws through the text and clearing routines, then judges them only by the pixels left in the
// shared display memory. Most tests paint a known background with fill_screen, take a snapshot,
// run one operation, and check both the cells it should change and, through unchanged_outside,
// everything it should not. read_cell and read_row turn pixels back into characters by matching
// them against the ROM font. A snapshot has to follow the fill, or the fill itself would count as
// a change.
class TextTest : public ::testing::Test {
protected:
    // Display memory and picture_state outlive a single test, so both are set up again before each
    // one; otherwise pixels or coordinates left by an earlier test could decide a later result.
    void SetUp() override {
        start_headless_graphics();
        reset_picture_state();
    }
};

// Plane p holds bit p of every pixel's colour, so a solid colour is one byte value per plane:
// colour 6 (binary 0110) puts 0xFF in planes 1 and 2 and 0x00 in planes 0 and 3. Only the 28000
// visible bytes of a plane are written.
void fill_screen(uint8_t colour) {
    for (int p = 0; p < 4; ++p)
        std::memset(display_memory.planes[p], (colour >> p) & 1 ? 0xFF : 0x00, 80 * 350);
}

// The character whose glyph a cell shows (printable ASCII; '?' if none
// matches) and the one colour of its lit pixels (0 for a blank cell).
struct Cell {
    char character;
    // Is -1 when the lit pixels have more than one colour.
    int colour;
};

// Treats colour 0 as background and anything else as glyph, so it can read only text that stands
// on black. The leftmost pixel becomes the top bit, the order the font rows use.
Cell read_cell(int row, int column) {
    uint8_t lines[8];
    int colour = 0;
    for (int line = 0; line < 8; ++line) {
        lines[line] = 0;
        for (int bit = 0; bit < 8; ++bit) {
            int c = display_pixel(column * 8 + bit, row * 8 + line);
            if (c == 0) continue;
            if (colour != 0 && c != colour) return {'?', -1};
            colour = c;
            lines[line] |= static_cast<uint8_t>(0x80 >> bit);
        }
    }
    // The search starts at the space, so a cell with no lit pixel reads as ' ' with colour 0.
    for (int ch = 32; ch < 127; ++ch)
        if (std::memcmp(rom_font_8x8[ch], lines, 8) == 0) return {static_cast<char>(ch), colour};
    // One colour but no known glyph: the colour is still reported.
    return {'?', colour};
}

// Both ends are included, so columns 0 to 79 give 80 characters. An unreadable cell adds '?' and
// keeps the later characters in their columns.
std::string read_row(int row, int first, int last) {
    std::string text;
    for (int column = first; column <= last; ++column) text += read_cell(row, column).character;
    return text;
}

// True when every pixel outside the cells rows r0..r1, columns c0..c1 is as
// in the snapshot, and the memory after the visible planes is too.
bool unchanged_outside(const DisplayMemory& before, int r0, int c0, int r1, int c1) {
    // Takes the rectangle with both corners included. A last row of -1 leaves nothing inside,
    // which turns the check into a comparison of the whole screen.
    for (int y = 0; y < 350; ++y)
        for (int x = 0; x < 640; ++x) {
            bool inside = y / 8 >= r0 && y / 8 <= r1 && y < 344 && x / 8 >= c0 && x / 8 <= c1;
            if (inside) continue;
            uint8_t mask = static_cast<uint8_t>(0x80 >> (x % 8));
            for (int p = 0; p < 4; ++p)
                if ((display_memory.planes[p][y * 80 + x / 8] ^ before.planes[p][y * 80 + x / 8]) &
                    mask)
                    return false;
        }
    // The 32 bytes after the visible 28000 catch a write that runs off the bottom of the screen.
    for (int p = 0; p < 4; ++p)
        if (std::memcmp(display_memory.planes[p] + 28000, before.planes[p] + 28000, 32) != 0)
            return false;
    return std::memcmp(display_memory.text, before.text, sizeof before.text) == 0;
}

// Corners are cells, both included: row 5, column 3 alone covers y 40 to 47 and x 24 to 31.
bool cells_all_colour(int r0, int c0, int r1, int c1, int colour) {
    for (int y = r0 * 8; y <= r1 * 8 + 7; ++y)
        for (int x = c0 * 8; x <= c1 * 8 + 7; ++x)
            if (display_pixel(x, y) != colour) return false;
    return true;
}

TEST_F(TextTest, GlyphCellsAreOpaqueAndTouchOnlyTheirCell) {
    fill_screen(15);
    auto before = snapshot();
    draw_text(5, 3, 9, 0, "A@");
    for (int line = 0; line < 8; ++line)
        for (int bit = 0; bit < 8; ++bit)
            for (int k = 0; k < 2; ++k) {
                // The cast keeps the font index from going negative where char is signed.
                bool on = rom_font_8x8[static_cast<uint8_t>("A@"[k])][line] & (0x80 >> bit);
                EXPECT_EQ(display_pixel((3 + k) * 8 + bit, 5 * 8 + line), on ? 9 : 0);
            }
    EXPECT_TRUE(unchanged_outside(*before, 5, 3, 5, 4));
    // A space in any colour blanks its cell.
    set_text_cursor(5, 3);
    write_char(12, 0, ' ', 1);
    EXPECT_TRUE(cells_all_colour(5, 3, 5, 3, 0));
    EXPECT_EQ(read_cell(5, 4).character, '@');
}

TEST_F(TextTest, AttributeBitSevenXorsTheGlyph) {
    fill_screen(3);
    set_text_cursor(10, 10);
    // 0x81 is bit 7 plus colour 1. Over colour 3 the lit pixels become 3 ^ 1 = 2, and the unlit
    // ones keep 3 instead of turning black.
    write_char(0x81, 0, 'A', 1);
    for (int line = 0; line < 8; ++line)
        for (int bit = 0; bit < 8; ++bit) {
            bool on = rom_font_8x8[static_cast<uint8_t>('A')][line] & (0x80 >> bit);
            EXPECT_EQ(display_pixel(80 + bit, 80 + line), on ? 3 ^ 1 : 3);
        }
}

TEST_F(TextTest, WriteCharRepeatsFromTheCursorWhichStays) {
    set_text_cursor(20, 30);
    write_char(9, 0, 'Z', 3);
    // Reads one cell beyond each end, so a fourth repeat or a start one column early would show.
    EXPECT_EQ(read_row(20, 29, 33), " ZZZ ");
    EXPECT_EQ(read_cell(20, 31).colour, 9);
    write_char(2, 0, 'Q', 1);  // the position did not move
    EXPECT_EQ(read_row(20, 30, 31), "QZ");
    EXPECT_EQ(read_cell(20, 30).colour, 2);
}

struct ClearCase {
    const char* name;
    void (*clear)();
    int r0, c0, r1, c1;
};

TEST_F(TextTest, ClearOperationsBlankExactlyTheirCells) {
    const ClearCase cases[] = {
        {"message", clear_message, 42, 0, 42, 79},
        {"status row", clear_status_row, 2, 0, 2, 79},
        {"menu column", clear_menu_column, 0, 0, 38, 5},
        {"picture area", clear_picture_area, 4, 6, 39, 79},
    };
    for (const ClearCase& c : cases) {
        // With every pixel lit, clearing too little leaves colour 13 inside the rectangle and
        // clearing too much leaves black outside it.
        fill_screen(13);
        auto before = snapshot();
        c.clear();
        EXPECT_TRUE(cells_all_colour(c.r0, c.c0, c.r1, c.c1, 0)) << c.name;
        EXPECT_TRUE(unchanged_outside(*before, c.r0, c.c0, c.r1, c.c1)) << c.name;
    }
}

// The screen is black before the frame is drawn, so any pixel still lit afterwards is a piece of
// frame outside the cleared cells.
TEST_F(TextTest, ClearPictureAreaTakesTheFrameWithIt) {
    draw_picture_frame(2);
    clear_picture_area();
    for (int x = 0; x < 640; ++x)
        for (int y = 0; y < 350; ++y) ASSERT_EQ(display_pixel(x, y), 0) << x << "," << y;
}

TEST_F(TextTest, ShowMessageBlanksTheWholeLineThenWritesFromColumnTen) {
    draw_text(42, 0, 9, 0, "old text reaching past the middle of the line ... 12:34 count 100");
    show_message("Picture saved.", 9);
    // 10 blanks, 14 characters of message and 56 blanks make the 80 columns, so old text on either
    // side of the message must be gone.
    EXPECT_EQ(read_row(42, 0, 79), std::string(10, ' ') + "Picture saved." + std::string(56, ' '));
    EXPECT_EQ(read_cell(42, 10).colour, 9);
}

TEST_F(TextTest, MenuItemInitialAndRestColours) {
    fill_screen(0);
    draw_menu_item(7, 0, "Bands", 9, 2);
    EXPECT_EQ(read_row(7, 0, 5), "Bands ");
    EXPECT_EQ(read_cell(7, 0).colour, 9);
    for (int column = 1; column <= 4; ++column) EXPECT_EQ(read_cell(7, column).colour, 2);
    auto before = snapshot();
    // A one-letter label has no rest to draw; the snapshot, taken with "Bands" already on screen,
    // shows that nothing beyond the initial's cell is touched.
    draw_menu_item(9, 0, "Q", 9, 2);
    EXPECT_EQ(read_cell(9, 0).character, 'Q');
    EXPECT_TRUE(unchanged_outside(*before, 9, 0, 9, 0));
}

TEST_F(TextTest, CoordinateLineReadsBackFromThePixels) {
    draw_text(2, 0, 5, 0, "KEEP   ");
    draw_text(2, 40, 5, 0, "stale text to be blanked by the line");
    picture_state.x = -2;
    picture_state.y = -1.25;
    picture_state.xside = 3;
    picture_state.yside = 2.5;
    show_coordinates();
    const std::string line = "x = -2.0000  y = -1.2500  Xside = 3.0000e+000  Yside = 2.5000e+000";
    EXPECT_EQ(read_row(2, 0, 6), "KEEP   ");
    EXPECT_EQ(read_cell(2, 0).colour, 5);
    // The line starts at column 7, after the seven kept cells. Its 66 characters are padded to the
    // 73 columns left, which also covers the stale text.
    EXPECT_EQ(read_row(2, 7, 79), line + std::string(73 - line.size(), ' '));
    EXPECT_EQ(read_cell(2, 7).colour, 9);
    EXPECT_STREQ(message_buffer, line.c_str());
}

TEST_F(TextTest, CoordinateLineStaysBoundedForHugeAndNonFiniteValues) {
    const double inf = std::numeric_limits<double>::infinity();
    // In fixed notation 1e300 alone has 301 digits before the point, far more than a screen line
    // holds.
    const double cases[][4] = {
        {1e300, -1e300, 1e-300, 1e308},
        {std::nan(""), inf, -inf, std::nan("")},
        {-1.7976931348623157e308, 0.5, std::numeric_limits<double>::denorm_min(), 0},
    };
    for (const auto& c : cases) {
        fill_screen(0);
        auto before = snapshot();
        picture_state.x = c[0];
        picture_state.y = c[1];
        picture_state.xside = c[2];
        picture_state.yside = c[3];
        show_coordinates();
        EXPECT_LT(std::strlen(message_buffer), static_cast<size_t>(message_buffer_size));
        EXPECT_EQ(std::strncmp(message_buffer, "x = ", 4), 0);
        EXPECT_TRUE(unchanged_outside(*before, 2, 7, 2, 79));
    }
}

TEST_F(TextTest, FormatMessageIsBoundedAndTerminated) {
    const std::string long_name(300, 'N');
    const char* result = format_message("Picture %s not found.", long_name.c_str());
    EXPECT_EQ(result, message_buffer);
    // 99 characters survive: "Picture " and 91 of the N's. The shorter text formatted next must
    // end properly, or the leftover N's would follow it.
    EXPECT_EQ(std::string(message_buffer), ("Picture " + long_name).substr(0, 99));
    format_message("Count %d", 250);
    EXPECT_STREQ(message_buffer, "Count 250");
}

TEST_F(TextTest, ExponentFormWithThreeDigits) {
    const double inf = std::numeric_limits<double>::infinity();
    const struct {
        double value;
        const char* text;
    } cases[] = {
        {2.5, "2.5000e+000"},
        {3, "3.0000e+000"},
        {-1e-5, "-1.0000e-005"},
        {1e100, "1.0000e+100"},
        {0, "0.0000e+000"},
        {-0.0, "-0.0000e+000"},
        {0.000123456, "1.2346e-004"},
        {1.7976931348623157e308, "1.7977e+308"},
        {4.9406564584124654e-324, "4.9407e-324"},
        {9.99996, "1.0000e+001"},
        {inf, "inf"},
        {-inf, "-inf"},
    };
    char out[40];
    for (const auto& c : cases) {
        format_exponent3(out, sizeof out, c.value, 4);
        EXPECT_STREQ(out, c.text) << c.value;
    }
    format_exponent3(out, sizeof out, std::nan(""), 4);
    // The sign printed for a NaN can differ between libraries, so only the letters are looked for.
    EXPECT_NE(std::strstr(out, "nan"), nullptr);
    format_exponent3(out, sizeof out, 2.5, 2);
    EXPECT_STREQ(out, "2.50e+000");
    // A short buffer keeps what fits, terminated.
    std::memset(out, 'X', sizeof out);
    // A size of 6 leaves room for five characters and the terminator: "-1.0000e-005" is cut to
    // "-1.00", and the byte at index 6 keeps its X.
    format_exponent3(out, 6, -1e-5, 4);
    EXPECT_STREQ(out, "-1.00");
    EXPECT_EQ(out[6], 'X');
}

TEST_F(TextTest, TextIsClippedToTheScreen) {
    fill_screen(6);
    auto before = snapshot();
    draw_text(42, 75, 9, 0, "ABCDEFGHIJ");
    // Only columns 75 to 79 exist from the start point, so five of the ten letters are drawn and
    // none wraps to the next row.
    EXPECT_EQ(read_row(42, 75, 79), "ABCDE");
    EXPECT_TRUE(unchanged_outside(*before, 42, 75, 42, 79));

    fill_screen(6);
    before = snapshot();
    draw_text(43, 0, 9, 0, "no row 43");
    draw_text(-1, 0, 9, 0, "no row -1");
    draw_text(10, 80, 9, 0, "no column 80");
    set_text_cursor(200, 3);
    write_char(9, 0, 'X', 5);
    clear_window(43, 0, 200, 79);
    clear_window(0, 80, 42, 255);
    // The empty rectangle demands that none of the calls above changed a single pixel.
    EXPECT_TRUE(unchanged_outside(*before, 0, 0, -1, -1));

    fill_screen(0);
    before = snapshot();
    set_text_cursor(30, 70);
    write_char(9, 0, 'W', 30000);
    // Of 30000 repeats, the ten that fit in columns 70 to 79 are drawn; the rest must not spill
    // into row 31 or past the planes.
    EXPECT_EQ(read_row(30, 69, 79), " WWWWWWWWWW");
    EXPECT_TRUE(unchanged_outside(*before, 30, 70, 30, 79));
}

}  // namespace
