// The screen model: lines, plots in both write functions, the frame, the
// pixel-to-text conversions and the clipping of off-screen coordinates.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <set>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "platform/headless/headless.h"
#include "platform/platform.h"
#include "screen/ega.h"
#include "screen/video_bios.h"
#include "support/headless_machine.h"

namespace {

using Pixel = std::pair<int, int>;

// The write function is state shared by all drawing calls. TearDown puts it back to replace, so a
// test that ends early in XOR mode does not affect the next one.
class EgaTest : public ::testing::Test {
protected:
    void SetUp() override { start_headless_graphics(); }
    void TearDown() override { set_normal_mode(); }
};

// Any colour but 0 counts as lit, so the result is exact only on a screen that was blank
// beforehand. Loops that use it set the mode again before each drawing.
std::set<Pixel> lit_pixels() {
    std::set<Pixel> lit;
    for (int y = 0; y < 350; ++y)
        for (int x = 0; x < 640; ++x)
            if (display_pixel(x, y) != 0) lit.insert({x, y});
    return lit;
}

// The pixels are listed from the start point to the end point but compared as a set, so the order
// of plotting is not tested.
struct LineCase {
    PixelPoint from, to;
    std::vector<Pixel> pixels;
};

TEST_F(EgaTest, LinesPlotExactlyTheStepperPixels) {
    // The path depends on the direction. From (0, 0) to (10, 1) the row changes only at the last
    // pixel, and the reversed line also changes row only at its last pixel, so the two share just
    // their end points. Erasing a line by XOR therefore needs the same order of ends.
    const LineCase cases[] = {
        {{0, 0}, {0, 0}, {{0, 0}}},
        {{0, 0},
         {10, 1},
         {{0, 0}, {1, 0}, {2, 0}, {3, 0}, {4, 0}, {5, 0}, {6, 0}, {7, 0}, {8, 0}, {9, 0}, {10, 1}}},
        {{10, 1},
         {0, 0},
         {{10, 1}, {9, 1}, {8, 1}, {7, 1}, {6, 1}, {5, 1}, {4, 1}, {3, 1}, {2, 1}, {1, 1}, {0, 0}}},
        {{0, 0},
         {10, 5},
         {{0, 0}, {1, 0}, {2, 1}, {3, 1}, {4, 2}, {5, 2}, {6, 3}, {7, 3}, {8, 4}, {9, 4}, {10, 5}}},
        {{0, 0}, {3, 3}, {{0, 0}, {1, 1}, {2, 2}, {3, 3}}},
        {{5, 7}, {5, 3}, {{5, 7}, {5, 6}, {5, 5}, {5, 4}, {5, 3}}},
    };
    for (const LineCase& c : cases) {
        bios_set_mode(0x10);
        draw_line(c.from, c.to, 3);
        std::set<Pixel> expected(c.pixels.begin(), c.pixels.end());
        EXPECT_EQ(lit_pixels(), expected)
            << "line " << c.from.x << "," << c.from.y << " -> " << c.to.x << "," << c.to.y;
        for (const Pixel& p : c.pixels) EXPECT_EQ(display_pixel(p.first, p.second), 3);
    }
}

TEST_F(EgaTest, LinesPlotEachPixelOnceAndEndOnTheirEndPoint) {
    // In XOR mode a pixel plotted twice would vanish, so the lit count is
    // the number of plots.
    const PixelPoint centre{320, 175};
    // The ends cover horizontal, vertical, shallow and steep lines on different sides of the
    // centre. For (326, 152) the distances are 6 and 23, so the longer axis gives 23 + 1 = 24
    // pixels.
    const PixelPoint ends[] = {{337, 175}, {303, 175}, {320, 190}, {320, 160},
                               {333, 181}, {307, 169}, {326, 152}, {314, 199},
                               {341, 154}, {299, 196}, {325, 176}, {315, 174}};
    for (const PixelPoint& end : ends) {
        bios_set_mode(0x10);
        set_xor_mode();
        draw_line(centre, end, 5);
        set_normal_mode();
        int adx = std::abs(end.x - centre.x);
        int ady = std::abs(end.y - centre.y);
        std::set<Pixel> lit = lit_pixels();
        EXPECT_EQ(lit.size(), static_cast<size_t>(std::max(adx, ady) + 1)) << end.x << "," << end.y;
        EXPECT_TRUE(lit.count({centre.x, centre.y}));
        EXPECT_TRUE(lit.count({end.x, end.y}));
    }
}

TEST_F(EgaTest, PlotChangesOnlyItsOwnBitInBothWriteFunctions) {
    const uint8_t background[4] = {0xA5, 0x3C, 0xF0, 0x69};
    const int y = 100;
    const int byte_x = 40;  // pixels 320..327
    // A row takes 80 bytes, one bit per pixel in each plane, so this is 100 * 80 + 5 = 8005.
    const int offset = y * 80 + byte_x / 8;
    for (int bit = 0; bit < 8; ++bit) {
        // Colour 0 must clear bits in replace mode yet change nothing in XOR mode. 0x1A has a bit
        // above the four planes, which must be dropped: it plots as 10.
        for (uint8_t colour : {uint8_t{0}, uint8_t{6}, uint8_t{15}, uint8_t{0x1A}}) {
            for (bool xor_mode : {false, true}) {
                // The background is written afresh on every pass, since the previous plot changed
                // one of its bits.
                for (int p = 0; p < 4; ++p) display_memory.planes[p][offset] = background[p];
                const int x = byte_x + bit;
                const uint8_t before = display_pixel(x, y);
                if (xor_mode) set_xor_mode();
                // 7 is not among the plotted colours, so a plot that left its own colour behind
                // would be noticed.
                video_state.colour = 7;
                plot_pixel_colour(static_cast<int16_t>(x), y, colour);
                set_normal_mode();
                // Bit 0 starts as colour 5, taken from the top bits 1, 0, 1, 0 of the planes. XOR
                // with 0x1A gives 0x1F, and the mask leaves 15.
                const uint8_t want = xor_mode ? (before ^ colour) & 15 : colour & 15;
                EXPECT_EQ(display_pixel(x, y), want) << "bit " << bit << " colour " << +colour;
                EXPECT_EQ(video_state.colour, 7) << "plot_pixel_colour keeps the drawing colour";
                // The leftmost pixel of a byte is its highest bit. The other seven must keep their
                // background in all four planes.
                const uint8_t mask = static_cast<uint8_t>(0x80 >> bit);
                for (int p = 0; p < 4; ++p)
                    EXPECT_EQ(display_memory.planes[p][offset] & ~mask, background[p] & ~mask)
                        << "neighbours of bit " << bit << " in plane " << p;
            }
        }
    }
}

TEST_F(EgaTest, XorTwiceRestoresAndReplaceOverwrites) {
    // Sixteen pixels from x = 200 hold each colour once and fill two whole bytes, so the XOR is
    // tried on all sixteen values.
    for (int x = 0; x < 16; ++x)
        plot_pixel_colour(static_cast<int16_t>(200 + x), 50, static_cast<uint8_t>(x));
    auto before = snapshot();
    set_xor_mode();
    set_colour(9);
    for (int x = 0; x < 16; ++x) plot_pixel(static_cast<int16_t>(200 + x), 50);
    for (int x = 0; x < 16; ++x) EXPECT_EQ(display_pixel(200 + x, 50), x ^ 9);
    for (int x = 0; x < 16; ++x) plot_pixel(static_cast<int16_t>(200 + x), 50);
    set_normal_mode();
    EXPECT_TRUE(same_memory(*before));
    // Colour 9 is still set from before, but in replace mode the old colours no longer matter and
    // each pixel becomes 9.
    for (int x = 0; x < 16; ++x) plot_pixel(static_cast<int16_t>(200 + x), 50);
    for (int x = 0; x < 16; ++x) EXPECT_EQ(display_pixel(200 + x, 50), 9);
    EXPECT_EQ(read_pixel(205, 50), 9);
}

TEST_F(EgaTest, DrawLineLeavesItsColourAsTheDrawingColour) {
    set_colour(4);
    draw_line({10, 10}, {20, 10}, 11);
    // Unlike plot_pixel_colour, draw_line does not restore the earlier colour, so later plot_pixel
    // calls draw in 11.
    EXPECT_EQ(video_state.colour, 11);
    plot_pixel(30, 30);
    EXPECT_EQ(read_pixel(30, 30), 11);
}

// Both ends are included, and x1 <= x2 and y1 <= y2 must hold, or a loop would add nothing.
// Corners are inserted twice, which the set ignores.
std::set<Pixel> rectangle_outline(int x1, int y1, int x2, int y2) {
    std::set<Pixel> outline;
    for (int x = x1; x <= x2; ++x) {
        outline.insert({x, y1});
        outline.insert({x, y2});
    }
    for (int y = y1; y <= y2; ++y) {
        outline.insert({x1, y});
        outline.insert({x2, y});
    }
    return outline;
}

TEST_F(EgaTest, PictureFrameIsTheRectangleAroundThePictureArea) {
    // The frame runs one pixel outside the area x 50..590, y 35..315, so the area's own corner
    // (50, 35) stays 0.
    draw_picture_frame(2);
    EXPECT_EQ(lit_pixels(), rectangle_outline(49, 34, 591, 316));
    EXPECT_EQ(read_pixel(49, 34), 2);
    EXPECT_EQ(read_pixel(591, 316), 2);
    EXPECT_EQ(read_pixel(50, 35), 0);
}

TEST_F(EgaTest, RectangleFromAnyPairOfOppositeCorners) {
    const std::pair<PixelPoint, PixelPoint> corners[] = {{{100, 60}, {130, 80}},
                                                         {{130, 80}, {100, 60}},
                                                         {{100, 80}, {130, 60}},
                                                         {{130, 60}, {100, 80}}};
    for (const auto& c : corners) {
        bios_set_mode(0x10);
        draw_rect(c.first, c.second, 1);
        EXPECT_EQ(lit_pixels(), rectangle_outline(100, 60, 130, 80));
    }
}

TEST_F(EgaTest, PixelToTextConversions) {
    // Rows do not follow y / 8: y 8 is still row 0 and y 315 is row 38. The values agree with y *
    // 43 / 350 rounded down, as in 9 * 43 / 350 = 1.1. Columns are plain x / 8.
    const std::pair<int16_t, int16_t> rows[] = {{0, 0},    {8, 0},    {9, 1},   {35, 4},
                                                {315, 38}, {316, 38}, {349, 42}};
    for (const auto& r : rows) EXPECT_EQ(text_row_of(r.first), r.second) << "y " << r.first;
    const std::pair<int16_t, int16_t> columns[] = {{0, 0},  {7, 0},    {8, 1},    {49, 6},
                                                   {50, 6}, {590, 73}, {591, 73}, {639, 79}};
    for (const auto& c : columns) EXPECT_EQ(text_column_of(c.first), c.second) << "x " << c.first;
}

TEST_F(EgaTest, OffScreenCoordinatesWriteNothing) {
    for (int x = 0; x < 640; x += 3) plot_pixel_colour(static_cast<int16_t>(x), 349, 7);
    auto before = snapshot();
    // Without a check on x, (640, 0) would reach the first byte of row 1. (0, 350) is the first
    // byte past the visible planes, and the extremes test the ends of the int16_t range.
    const std::pair<int16_t, int16_t> points[] = {
        {-1, 0}, {640, 0}, {0, -1},          {0, 350},       {-1, -1},      {640, 349},  {639, 350},
        {-8, 5}, {647, 5}, {-32768, -32768}, {32767, 32767}, {-32768, 100}, {100, 32767}};
    for (bool xor_mode : {false, true}) {
        if (xor_mode) set_xor_mode();
        for (const auto& p : points) {
            plot_pixel_colour(p.first, p.second, 15);
            set_colour(15);
            plot_pixel(p.first, p.second);
        }
        set_normal_mode();
        EXPECT_TRUE(same_memory(*before)) << (xor_mode ? "xor" : "replace");
        EXPECT_EQ(read_pixel(-1, 0), 0);
        EXPECT_EQ(read_pixel(640, 10), 0);
        EXPECT_EQ(display_pixel(0, 350), 0);
    }
    // A line that runs off the screen keeps only its on-screen pixels, and
    // neither the hidden bytes after the planes nor the text page change.
    draw_line({-100, -50}, {700, 400}, 15);
    // The distance along each axis is 65535, more than an int16_t can hold, so the line's
    // arithmetic needs a wider type.
    draw_line({-32768, -32768}, {32767, 32767}, 15);
    draw_rect({-32768, 32767}, {32767, -32768}, 15);
    // The visible picture ends at 350 * 80 = 28000 bytes per plane. The 32 bytes behind it must be
    // unchanged.
    for (int p = 0; p < 4; ++p)
        EXPECT_EQ(std::memcmp(display_memory.planes[p] + 28000, before->planes[p] + 28000, 32), 0);
    EXPECT_EQ(std::memcmp(display_memory.text, before->text, sizeof display_memory.text), 0);
    EXPECT_EQ(display_pixel(175, 175), 15);  // on the long diagonal
}

}  // namespace
