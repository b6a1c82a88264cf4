// The print preview decodes what the printer dump sends; it is also the
// oracle of the dump: every screen pixel must land on paper by the dither
// rule, turned a quarter turn.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "app/startup.h"
#include "companions/companion_test_support.h"
#include "companions/escp_decode.h"
#include "platform/headless/headless.h"
#include "print/printer_dump.h"
#include "screen/ega.h"
#include "support/script_run.h"

namespace {

// Dot or no dot for a pixel, written out from the colour rule on paper.
bool expected_dot(int x, int y, int colour) {
    if (colour == 0) return false;
    if (colour % 2 == 1) return true;
    return x % 2 == y % 2;
}

std::vector<PrintedPage> decode(const std::string& stream) {
    std::vector<PrintedPage> pages;
    std::string error;
    EXPECT_TRUE(
        decode_escp(reinterpret_cast<const uint8_t*>(stream.data()), stream.size(), &pages, &error))
        << error;
    return pages;
}

// Screen pixel (x, y) sits at column 349 - y of row x on the sheet.
void expect_sheet_follows_screen(const PrintedPage& page, const std::vector<uint8_t>& screen,
                                 int skip_x0 = -1, int skip_x1 = -1, int skip_y0 = -1,
                                 int skip_y1 = -1) {
    ASSERT_EQ(page.width, 350);
    ASSERT_EQ(page.height, 640);
    int wrong = 0;
    for (int y = 0; y < 350; ++y)
        for (int x = 0; x < 640; ++x) {
            if (x >= skip_x0 && x <= skip_x1 && y >= skip_y0 && y <= skip_y1) continue;
            const int c = screen[static_cast<size_t>(y * 640 + x)];
            if ((page.dot(349 - y, x) != 0) != expected_dot(x, y, c) && ++wrong <= 5)
                ADD_FAILURE() << "pixel " << x << "," << y << " colour " << c;
        }
    EXPECT_EQ(wrong, 0);
}

class PrintPreview : public ::testing::Test {
protected:
    void SetUp() override { folder = make_temp_folder("print_preview"); }
    void TearDown() override {
        if (!HasFailure()) remove_tree(folder);
    }
    std::string folder;
};

TEST_F(PrintPreview, DumpOfEveryColourAtEveryParityFollowsTheDitherRule) {
    headless_reset();
    set_video_mode(16);
    // Colour changes every 3 columns and 5 rows, so each colour meets each
    // parity of x and y, and each band mixes colours.
    std::vector<uint8_t> screen(640 * 350);
    for (int y = 0; y < 350; ++y)
        for (int x = 0; x < 640; ++x) {
            const uint8_t c = static_cast<uint8_t>((x / 3 + y / 5) % 16);
            screen[static_cast<size_t>(y * 640 + x)] = c;
            plot_pixel_colour(static_cast<int16_t>(x), static_cast<int16_t>(y), c);
        }
    const std::string prn = folder + "/dump.prn";
    headless_set_printer_file(prn.c_str());
    print_screen();
    headless_reset();  // closes the printer file

    const std::vector<PrintedPage> pages = decode(read_file(prn));
    ASSERT_EQ(pages.size(), 1u);  // the second form feed ejects a blank sheet
    expect_sheet_follows_screen(pages[0], screen);

    // The command draws the same sheet with the dots' own shape, 1/60 inch
    // across and 1/72 down: at 72 pixels an inch both ways a row of dots is
    // a row of pixels and 5 dots take 6 pixels across, each pixel as dark as
    // the part of it that ink covers.
    const std::string png = folder + "/dump.png";
    RunResult r = run_program(VORKAS_PRINT_PREVIEW, {prn}, folder);
    ASSERT_EQ(r.status, 0) << r.err;
    DecodedPng image;
    ASSERT_TRUE(read_png(png, &image));
    ASSERT_EQ(image.width, 420);
    ASSERT_EQ(image.height, 640);
    EXPECT_EQ(image.ppm_x, 2835u);
    EXPECT_EQ(image.ppm_y, 2835u);
    int wrong = 0;
    for (int y = 0; y < 640; ++y)
        for (int x = 0; x < 420; ++x) {
            // Pixel x covers dots from 5x/6 to 5(x+1)/6; in 30ths of a dot.
            int ink = 0;
            for (int d = 0; d < 350; ++d) {
                const int overlap = std::min(25 * (x + 1), 30 * (d + 1)) - std::max(25 * x, 30 * d);
                if (overlap > 0 && pages[0].dot(d, y)) ink += overlap;
            }
            const double level = 255.0 * (1.0 - ink / 25.0);
            const uint32_t grey = image.at(x, y) & 0xFF;
            if (std::abs(static_cast<double>(grey) - level) > 0.5 ||
                image.at(x, y) != (grey * 0x010101u))
                ++wrong;
        }
    EXPECT_EQ(wrong, 0);
}

TEST_F(PrintPreview, TheSheetHasThePaperShape) {
    // A whole screen of ink prints 350 dots across (350/60 inch) and 640
    // down (640/72 inch): the inked area on the preview has that shape,
    // not 17 % narrower.
    headless_reset();
    set_video_mode(16);
    for (int y = 0; y < 350; ++y)
        for (int x = 0; x < 640; ++x)
            plot_pixel_colour(static_cast<int16_t>(x), static_cast<int16_t>(y), 15);
    const std::string prn = folder + "/full.prn";
    headless_set_printer_file(prn.c_str());
    print_screen();
    headless_reset();
    RunResult r = run_program(VORKAS_PRINT_PREVIEW, {"full.prn"}, folder);
    ASSERT_EQ(r.status, 0) << r.err;
    DecodedPng image;
    ASSERT_TRUE(read_png(folder + "/full.png", &image));
    int left = image.width, right = -1, top = image.height, bottom = -1;
    for (int y = 0; y < image.height; ++y)
        for (int x = 0; x < image.width; ++x)
            if ((image.at(x, y) & 0xFF) < 128) {
                left = std::min(left, x);
                right = std::max(right, x);
                top = std::min(top, y);
                bottom = std::max(bottom, y);
            }
    ASSERT_GE(right, left);
    const double shown = static_cast<double>(right - left + 1) / (bottom - top + 1);
    const double paper = (350.0 / 60) / (640.0 / 72);
    EXPECT_NEAR(shown / paper, 1.0, 0.01) << right - left + 1 << " x " << bottom - top + 1;
}

TEST_F(PrintPreview, PrintKeyOfTheProgramPrintsWhatTheScreenShows) {
    RunResult made =
        run_program(VORKAS_RENDER, {"VORKAS", "-2.25", "-1.25", "3", "2.5", "40"}, folder);
    ASSERT_EQ(made.status, 0) << made.err;
    RunResult r =
        run_script({"--printer", "dump.prn", "Space", "@snap=before.idx", "P", "Q"}, folder);
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string idx = read_file(folder + "/before.idx");
    ASSERT_EQ(idx.size(), 224000u);
    const std::vector<PrintedPage> pages = decode(read_file(folder + "/dump.prn"));
    ASSERT_EQ(pages.size(), 1u);
    // The cursor figure at the centre is on the snapshot but not on paper.
    expect_sheet_follows_screen(pages[0], std::vector<uint8_t>(idx.begin(), idx.end()), 290, 350,
                                155, 195);
}

TEST(EscpDecoder, LineSpacingCarriageReturnAndSheets) {
    struct Case {
        const char* what;
        std::string stream;
        std::vector<std::vector<std::pair<int, int>>> dots;  // per sheet: (x, y)
    };
    const std::string esc = "\x1B";
    auto image = [&](std::string data) {
        return esc + "K" + std::string(1, static_cast<char>(data.size())) + std::string(1, '\0') +
               data;
    };
    const std::vector<Case> cases = {
        {"top pin is bit 7, columns run left to right", image("\x80\x01"), {{{0, 0}, {1, 7}}}},
        {"ESC 3 24 line feed moves 8 rows",
         esc + "3\x18" + image("\x80") + "\r\n" + image("\x80"),
         {{{0, 0}, {0, 8}}}},
        {"default spacing after ESC @ is 12 rows",
         esc + "3\x18" + esc + "@" + image("\x80") + "\r\n" + image("\x80"),
         {{{0, 0}, {0, 12}}}},
        {"no carriage return: the head goes on",
         image("\x80") + "\n" + image("\x80"),
         {{{0, 0}, {1, 12}}}},
        {"form feed starts a sheet, blank sheets are left out",
         image("\x80") + "\f\f" + image("\x40") + "\f",
         {{{0, 0}}, {{0, 1}}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::vector<PrintedPage> pages = decode(c.stream);
        ASSERT_EQ(pages.size(), c.dots.size());
        for (size_t s = 0; s < pages.size(); ++s) {
            int on = 0;
            for (uint8_t d : pages[s].dots) on += d;
            EXPECT_EQ(on, static_cast<int>(c.dots[s].size()));
            for (auto [x, y] : c.dots[s]) EXPECT_EQ(pages[s].dot(x, y), 1) << x << "," << y;
        }
    }
}

TEST(EscpDecoder, RefusesBytesOutsideTheSubsetAndCutStreams) {
    const std::vector<std::string> bad = {
        std::string("\x1BK\x05\x00\x01\x02", 6),  // 5 bytes announced, 2 there
        std::string("\x1BK\x05", 3),
        std::string("\x1B", 1),
        std::string("\x1B\x33", 2),
        std::string("A", 1),
        std::string("\x1B*\x00\x01\x00\x00", 6),
    };
    for (const std::string& s : bad) {
        std::vector<PrintedPage> pages;
        std::string error;
        EXPECT_FALSE(
            decode_escp(reinterpret_cast<const uint8_t*>(s.data()), s.size(), &pages, &error));
        EXPECT_FALSE(error.empty());
    }
}

TEST_F(PrintPreview, StatusesAndNothingWrittenOverOrOnFailure) {
    const std::string good("\x1BK\x01\x00\xFF\r\n\f", 8);
    write_file(folder + "/good.prn", good);
    write_file(folder + "/cut.prn", std::string("\x1BK\x09\x00\xFF", 5));
    write_file(folder + "/taken.png", "keep");
    struct Case {
        std::vector<std::string> args;
        int status;
        const char* written;  // the file that must exist afterwards, or ""
    };
    const std::vector<Case> cases = {
        {{"--help"}, 0, ""},
        {{}, 2, ""},
        {{"--bogus", "good.prn"}, 2, ""},
        {{"good.prn", "a.png", "extra"}, 2, ""},
        {{"missing.prn", "m.png"}, 1, ""},
        {{"cut.prn", "cut.png"}, 1, ""},
        {{"good.prn"}, 0, "good.png"},
    };
    for (const Case& c : cases) {
        std::string joined;
        for (const std::string& a : c.args) joined += a + " ";
        SCOPED_TRACE(joined);
        RunResult r = run_program(VORKAS_PRINT_PREVIEW, c.args, folder);
        EXPECT_EQ(r.status, c.status) << r.err;
        if (c.status != 0) {
            EXPECT_NE(r.err, "");
        }
        if (*c.written) {
            DecodedPng png;
            EXPECT_TRUE(read_png(folder + "/" + c.written, &png));
        }
    }
    EXPECT_FALSE(file_exists(folder + "/cut.png"));
    EXPECT_FALSE(file_exists(folder + "/m.png"));
    // An existing file is replaced only when forced.
    EXPECT_EQ(run_program(VORKAS_PRINT_PREVIEW, {"good.prn", "taken.png"}, folder).status, 1);
    EXPECT_EQ(read_file(folder + "/taken.png"), "keep");
    EXPECT_EQ(run_program(VORKAS_PRINT_PREVIEW, {"-f", "good.prn", "taken.png"}, folder).status, 0);
    DecodedPng taken;
    EXPECT_TRUE(read_png(folder + "/taken.png", &taken));
    // No temporary files left behind.
    RunResult ls = run_program("/bin/ls", {"-A"}, folder);
    EXPECT_EQ(ls.out, "cut.prn\ngood.png\ngood.prn\ntaken.png\n");
}

}  // namespace
