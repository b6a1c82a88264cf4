#include <gtest/gtest.h>

#include <cstring>
#include <stdexcept>
#include <string>

#include "platform/headless/headless.h"
#include "platform/platform.h"
#include "print/printer_dump.h"
#include "screen/ega.h"
#include "screen/video_bios.h"
#include "support/headless_machine.h"
#include "support/script_run.h"

namespace {

constexpr size_t dump_bytes = 3 + 80 * (4 + 350 + 2) + 4;

class PrinterDump : public ::testing::Test {
protected:
    void SetUp() override {
        headless_reset();
        headless_capture_stdout(true);
        headless_set_exit_hook(throw_on_exit);
        folder = make_temp_folder("printer");
        printer_path = folder + "/printer.prn";
        headless_set_printer_file(printer_path.c_str());
        bios_set_mode(0x10);
        bios_load_font_8x8();
        video_state.screen_width = 640;
        video_state.screen_height = 350;
    }
    void TearDown() override { remove_tree(folder); }

    void fill(uint8_t colour) {
        for (int plane = 0; plane < 4; ++plane)
            std::memset(display_memory.planes[plane], (colour >> plane) & 1 ? 0xFF : 0x00,
                        plane_bytes);
    }
    std::string dump() {
        print_screen();
        return read_file(printer_path);
    }
    // Data byte of band b, printed column i (i = 0 is screen row 349).
    static uint8_t data(const std::string& s, int band, int i) {
        return static_cast<uint8_t>(s[static_cast<size_t>(3 + band * 356 + 4 + i)]);
    }

    std::string folder, printer_path;
};

// Checks the framing of a whole dump and returns nothing; data bytes are
// checked by the callers.
void expect_framing(const std::string& s) {
    ASSERT_EQ(s.size(), dump_bytes);
    EXPECT_EQ(s.substr(0, 3), std::string("\x1B\x33\x18"));
    for (int band = 0; band < 80; ++band) {
        const auto at = static_cast<size_t>(3 + band * 356);
        EXPECT_EQ(s.substr(at, 4), std::string("\x1B\x4B\x5E\x01")) << "band " << band;
        EXPECT_EQ(s.substr(at + 354, 2), std::string("\x0D\x0A")) << "band " << band;
    }
    EXPECT_EQ(s.substr(dump_bytes - 4), std::string("\x0C\x0C\x1B\x40"));
}

TEST_F(PrinterDump, UniformScreensGiveTheirTones) {
    struct Case {
        uint8_t colour;
        uint8_t even_y, odd_y;  // data byte of a screen row of that parity
    } cases[] = {
        {0, 0x00, 0x00}, {2, 0xAA, 0x55}, {14, 0xAA, 0x55},
        {1, 0xFF, 0xFF}, {9, 0xFF, 0xFF}, {15, 0xFF, 0xFF},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("colour " + std::to_string(c.colour));
        printer_path = folder + "/colour" + std::to_string(c.colour) + ".prn";
        headless_set_printer_file(printer_path.c_str());
        fill(c.colour);
        std::string s = dump();
        expect_framing(s);
        if (s.size() != dump_bytes) continue;
        int wrong = 0;
        for (int band = 0; band < 80; ++band)
            for (int i = 0; i < 350; ++i) {
                int y = 349 - i;
                if (data(s, band, i) != (y % 2 == 0 ? c.even_y : c.odd_y)) ++wrong;
            }
        EXPECT_EQ(wrong, 0);
        // In print order a colour-2 band starts with the odd bottom row.
        if (c.colour == 2) {
            EXPECT_EQ(data(s, 0, 0), 0x55);
            EXPECT_EQ(data(s, 0, 1), 0xAA);
        }
    }
}

TEST_F(PrinterDump, OnePixelLandsOnItsPinAndColumn) {
    fill(0);
    plot_pixel_colour(13, 100, 3);  // band 1, sixth column of the band
    plot_pixel_colour(639, 0, 7);   // last band, bottom pin, last column
    std::string s = dump();
    expect_framing(s);
    ASSERT_EQ(s.size(), dump_bytes);
    int set = 0;
    for (int band = 0; band < 80; ++band)
        for (int i = 0; i < 350; ++i)
            if (data(s, band, i) != 0) ++set;
    EXPECT_EQ(set, 2);
    EXPECT_EQ(data(s, 1, 349 - 100), 0x80 >> 5);
    EXPECT_EQ(data(s, 79, 349), 0x01);
}

TEST_F(PrinterDump, DumpsFollowOneAnother) {
    fill(0);
    print_screen();
    print_screen();
    EXPECT_EQ(read_file(printer_path).size(), 2 * dump_bytes);
}

TEST(DitherDot, OddSolidEvenCheckerboard) {
    for (int colour = 1; colour < 16; ++colour)
        for (int x = 0; x < 4; ++x)
            for (int y = 0; y < 4; ++y) {
                int expected = (colour % 2 == 1) ? 1 : ((x + y) % 2 == 0 ? 1 : 0);
                EXPECT_EQ(dither_dot(static_cast<int16_t>(x), static_cast<int16_t>(y),
                                     static_cast<uint8_t>(colour)),
                          expected)
                    << "colour " << colour << " at " << x << "," << y;
            }
}

TEST_F(PrinterDump, UnwritablePrinterStopsTheDumpWithAMessage) {
    std::string bad = folder + "/no-such-folder/printer.prn";
    headless_set_printer_file(bad.c_str());
    fill(0);
    print_screen();
    EXPECT_FALSE(file_exists(bad));
    // The message is drawn on the message line (row 42, from column 10) in colour 9.
    int text_pixels = 0, other = 0;
    for (int y = 336; y < 344; ++y)
        for (int x = 0; x < 640; ++x) {
            uint8_t c = display_pixel(x, y);
            if (c == 9 && x >= 80)
                ++text_pixels;
            else if (c != 0)
                ++other;
        }
    EXPECT_GT(text_pixels, 50);
    EXPECT_EQ(other, 0);
    EXPECT_NE(headless_stdout().find('\a'), std::string::npos);
}

}  // namespace
