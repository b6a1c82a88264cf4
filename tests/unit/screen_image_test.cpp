/*
 * Writes known pixels and text cells straight into the display memory, saves them through
 * write_screen_file, and reads the files back to compare them with that memory. The ending of the
 * path picks the format: colour numbers, raw text cells or a PNG, which libpng decodes
 * independently. Colours in the PNG go through the palette and ega_rgb, whose values are tested
 * separately. The display memory is global, so the fixture resets it before and after each test,
 * and each test must set the mode before saving.
 */
#include "platform/common/screen_image.h"

#include <gtest/gtest.h>
#include <png.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/headless/headless.h"
#include "platform/platform.h"
#include "support/script_run.h"

namespace {

class ScreenImage : public ::testing::Test {
protected:
    // Each test gets its own folder, so a file from an earlier test cannot make a failed write
    // look successful.
    void SetUp() override {
        headless_reset();
        folder = make_temp_folder("screen-image");
    }
    void TearDown() override {
        headless_reset();
        remove_tree(folder);
    }
    // Bypasses the drawing functions, so a fault in them cannot hide one in the file writer. Plane
    // p holds bit p of the colour, and zero bits are cleared as well, so the pixel's old colour
    // does not matter.
    static void set_pixel(int x, int y, uint8_t colour) {
        for (int p = 0; p < 4; ++p) {
            uint8_t& b = display_memory.planes[p][y * 80 + x / 8];
            const uint8_t bit = static_cast<uint8_t>(0x80 >> (x % 8));
            b = static_cast<uint8_t>((colour >> p) & 1 ? b | bit : b & ~bit);
        }
    }
    // Returns the pixels as 0xRRGGBB, row by row from the top. A file that cannot be read gives an
    // empty vector, so callers assert the size before they index it.
    static std::vector<uint32_t> read_png(const std::string& path) {
        png_image image;
        // The simplified libpng interface requires a zeroed structure with its version set before
        // reading begins.
        std::memset(&image, 0, sizeof image);
        image.version = PNG_IMAGE_VERSION;
        if (!png_image_begin_read_from_file(&image, path.c_str())) return {};
        image.format = PNG_FORMAT_RGB;
        EXPECT_EQ(image.width, 640u);
        EXPECT_EQ(image.height, 350u);
        std::vector<uint8_t> rgb(PNG_IMAGE_SIZE(image));
        if (!png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr)) return {};
        std::vector<uint32_t> pixels(rgb.size() / 3);
        for (size_t i = 0; i < pixels.size(); ++i)
            pixels[i] = uint32_t(rgb[i * 3]) << 16 | uint32_t(rgb[i * 3 + 1]) << 8 | rgb[i * 3 + 2];
        return pixels;
    }
    std::string folder;
};

// Of the six bits, the low three add 0xAA to blue, green and red, and the high three add 0x55 in
// the same order. 0x14 sets bits 2 and 4, so red is AA and green 55: 0xAA5500.
TEST(EgaColour, SixBitValuesAsMonitorColours) {
    // The program's own palette with the colours its monitor shows.
    const struct {
        uint8_t value;
        uint32_t rgb;
    } cases[] = {
        {0x00, 0x000000}, {0x24, 0xFF0000}, {0x23, 0x55AAAA}, {0x08, 0x000055}, {0x11, 0x0055AA},
        {0x19, 0x0055FF}, {0x1D, 0xAA55FF}, {0x21, 0x5500AA}, {0x29, 0x5500FF}, {0x2B, 0x55AAFF},
        {0x39, 0x5555FF}, {0x0F, 0xAAAAFF}, {0x34, 0xFF5500}, {0x28, 0x550055}, {0x09, 0x0000FF},
        {0x31, 0x5555AA}, {0x3F, 0xFFFFFF}, {0x07, 0xAAAAAA}, {0x14, 0xAA5500}, {0x38, 0x555555},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.value));
        EXPECT_EQ(ega_rgb(c.value), c.rgb);
    }
}

TEST_F(ScreenImage, GraphicsScreenAsColourNumbersAndThroughThePalette) {
    display_memory.mode = 0x10;
    // Sixteen different values from 3 to 63, so a mixed-up palette entry changes the colour. Entry
    // 0 is not black, which makes the unlit background a test too.
    for (int r = 0; r < 16; ++r) display_memory.palette[r] = static_cast<uint8_t>(r * 4 + 3);
    // The points take in all four corners of the screen and both sides of a byte border, x 7 and x
    // 8.
    const struct {
        int x, y;
        uint8_t colour;
    } pixels[] = {{0, 0, 15},  {1, 0, 1},   {7, 0, 8},     {8, 0, 2},
                  {639, 0, 4}, {0, 349, 9}, {639, 349, 6}, {320, 175, 13}};
    for (const auto& p : pixels) set_pixel(p.x, p.y, p.colour);

    // The capital ending shows that the case of the letters does not matter.
    const std::string idx = folder + "/g.idx", png = folder + "/G.PNG";
    ASSERT_EQ(write_screen_file(idx.c_str()), 1);
    ASSERT_EQ(write_screen_file(png.c_str()), 1);
    const std::string index = read_file(idx);
    const std::vector<uint32_t> rgb = read_png(png);
    ASSERT_EQ(index.size(), 224000u);
    ASSERT_EQ(rgb.size(), 224000u);
    for (const auto& p : pixels) {
        SCOPED_TRACE(std::to_string(p.x) + "," + std::to_string(p.y));
        EXPECT_EQ(index[static_cast<size_t>(p.y * 640 + p.x)], p.colour);
        EXPECT_EQ(rgb[static_cast<size_t>(p.y * 640 + p.x)],
                  ega_rgb(display_memory.palette[p.colour]));
    }
    // Exactly the eight pixels set above may be nonzero, so stray or repeated ones are caught.
    size_t lit = 0;
    for (char c : index) lit += c != 0;
    EXPECT_EQ(lit, std::size(pixels));
    EXPECT_EQ(rgb[2], ega_rgb(display_memory.palette[0]));
}

TEST_F(ScreenImage, TextPageAsCellsAndAsGlyphs) {
    display_memory.mode = 3;
    const uint8_t text_palette[16] = {0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x14, 0x07,
                                      0x38, 0x39, 0x3A, 0x3B, 0x3C, 0x3D, 0x3E, 0x3F};
    std::memcpy(display_memory.palette, text_palette, 16);
    // Each cell is a character byte and an attribute byte, and both wrap at 256. Zero bytes occur
    // as well, so the comparison below passes an explicit length.
    for (int i = 0; i < text_page_bytes; i += 2) {
        display_memory.text[i] = static_cast<uint8_t>(i / 2);
        display_memory.text[i + 1] = static_cast<uint8_t>(i / 2 * 7);
    }
    // A glyph with both kinds of dots, green on blue, at row 3, column 5.
    int glyph = 'A';
    display_memory.text[(3 * 80 + 5) * 2] = static_cast<uint8_t>(glyph);
    // The low half of the attribute picks palette entry 2 for the dots, the high half entry 1 for
    // the background.
    display_memory.text[(3 * 80 + 5) * 2 + 1] = 0x12;

    const std::string cells = folder + "/t.cells", png = folder + "/t.png";
    ASSERT_EQ(write_screen_file(cells.c_str()), 1);
    EXPECT_EQ(read_file(cells),
              std::string(reinterpret_cast<const char*>(display_memory.text), text_page_bytes));
    ASSERT_EQ(write_screen_file(png.c_str()), 1);
    const std::vector<uint32_t> rgb = read_png(png);
    ASSERT_EQ(rgb.size(), 224000u);
    int fg = 0, bg = 0;
    // Glyphs are 8 by 14 dots with the leftmost in the highest bit, so the cell starts at x 40, y
    // 42.
    for (int line = 0; line < 14; ++line)
        for (int dot = 0; dot < 8; ++dot) {
            const bool on = (rom_font_8x14[glyph][line] >> (7 - dot)) & 1;
            const uint32_t got = rgb[static_cast<size_t>((3 * 14 + line) * 640 + 5 * 8 + dot)];
            EXPECT_EQ(got, on ? 0x00AA00u : 0x0000AAu) << line << "," << dot;
            (on ? fg : bg)++;
        }
    EXPECT_GT(fg, 0);
    EXPECT_GT(bg, 0);
}

TEST_F(ScreenImage, UnknownEndingsAndUnwritablePathsFail) {
    // The second path lacks the dot before its ending, and the last one is empty. A failure must
    // return 0 and leave no file behind.
    for (const std::string& path :
         {folder + "/x.bmp", folder + "/png", folder + "/missing/x.png", folder + "/missing/x.idx",
          folder + "/missing/x.cells", std::string()}) {
        SCOPED_TRACE(path);
        EXPECT_EQ(write_screen_file(path.c_str()), 0);
        EXPECT_FALSE(file_exists(path));
    }
    EXPECT_EQ(write_screen_file(nullptr), 0);
    std::vector<uint32_t> pixels(4, 0);
    // A picture with a zero dimension is refused, even with a valid path.
    EXPECT_EQ(write_png_rgb((folder + "/zero.png").c_str(), pixels.data(), 0, 2), 0);
}

}  // namespace
