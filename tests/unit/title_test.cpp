/*
 * Checks the title page first as fixed row data, then as show_title puts it into the text memory
 * of the headless platform. The fixture resets that platform, captures standard output and turns a
 * program exit into an exception that a test can catch. Input is queued ahead: the snapshot and
 * the keys are pushed before show_title is called, because the test gets control back only after
 * the page is gone. The page itself is then judged from the snapshot file, and the screen left
 * behind from display_memory.
 */
#include "app/title.h"

#include <gtest/gtest.h>

#include <cstring>
#include <stdexcept>
#include <string>

#include "platform/headless/headless.h"
#include "platform/platform.h"
#include "screen/keyboard.h"
#include "screen/scan_codes.h"
#include "support/headless_machine.h"
#include "support/script_run.h"

namespace {

// The cast matters because the box characters lie above 0x7F: where char is signed, 0xC9 would
// read as a negative number and never equal the constant.
uint8_t cell_char(const char* row, int column) { return static_cast<uint8_t>(row[column]); }

TEST(TitleRows, BannerLayout) {
    for (int r = 0; r < 24; ++r) {
        SCOPED_TRACE("row " + std::to_string(r));
        // The checks below index up to column 79 without looking for the end of the string, so the
        // length has to be asserted first.
        ASSERT_EQ(std::strlen(title_rows[r]), 80u);
        const char* row = title_rows[r];
        if (r == 0 || r == 23) {
            EXPECT_EQ(cell_char(row, 0), r == 0 ? 0xC9 : 0xC8);
            EXPECT_EQ(cell_char(row, 79), r == 0 ? 0xBB : 0xBC);
            for (int c = 1; c < 79; ++c) EXPECT_EQ(cell_char(row, c), 0xCD);
            continue;
        }
        EXPECT_EQ(cell_char(row, 0), 0xBA);
        EXPECT_EQ(cell_char(row, 79), 0xBA);
        if (r == 2 || r == 8) {
            EXPECT_EQ(cell_char(row, 19), r == 2 ? 0xC9 : 0xC8);
            EXPECT_EQ(cell_char(row, 60), r == 2 ? 0xBB : 0xBC);
            for (int c = 20; c < 60; ++c) EXPECT_EQ(cell_char(row, c), 0xCD);
        }
        if (r >= 3 && r <= 7) {
            EXPECT_EQ(cell_char(row, 19), 0xBA);
            EXPECT_EQ(cell_char(row, 60), 0xBA);
        }
        // Nothing but the borders uses the box characters, and no control codes.
        for (int c = 1; c < 79; ++c) {
            // Columns 19 to 60 of rows 2 to 8 are skipped whole, the interior as well as the
            // frame. The frame is compared above, parts of the interior after the loop.
            bool inner_border = (r >= 2 && r <= 8) && (c >= 19 && c <= 60);
            if (!inner_border) {
                EXPECT_GE(cell_char(row, c), 0x20) << "column " << c;
                EXPECT_LT(cell_char(row, c), 0x80) << "column " << c;
            }
        }
    }
    EXPECT_EQ(std::string(title_rows[3] + 34, 11), "V O R K A S");
    EXPECT_EQ(std::string(title_rows[22] + 32, 15), "( hit any key )");
    // The lines written over the inner box leave the box's rows blank there.
    EXPECT_EQ(std::string(title_rows[5] + 20, 40), std::string(40, ' '));
    EXPECT_EQ(std::string(title_rows[7] + 20, 40), std::string(40, ' '));
}

class TitleScreen : public ::testing::Test {
protected:
    void SetUp() override {
        headless_reset();
        headless_capture_stdout(true);
        headless_set_exit_hook(throw_on_exit);
        folder = make_temp_folder("title");
    }
    void TearDown() override { remove_tree(folder); }
    std::string folder;
};

TEST_F(TitleScreen, ShowsThePageThenLeavesABlankScreen) {
    // The version and date texts are one of odd and one of even length, so
    // both centring cases show: 11 characters start at 34, 12 at 33.
    ASSERT_EQ(std::strlen(title_version_line), 11u);
    ASSERT_EQ(std::strlen(title_date_line), 12u);

    // 25 rows of 80 cells, each a character byte followed by an attribute byte, make 4000. The
    // cell at row 5, column 34 starts at (5 * 80 + 34) * 2 = 868.
    std::string expected(4000, '\0');
    for (size_t r = 0; r < 24; ++r)
        for (size_t c = 0; c < 80; ++c) {
            expected[(r * 80 + c) * 2] = title_rows[r][c];
            expected[(r * 80 + c) * 2 + 1] = 0x12;
        }
    // Both starts fit 39 minus half the length, rounded down: 39 - 5 = 34 for 11 characters and 39
    // - 6 = 33 for 12.
    struct Line {
        size_t row, column;
        const char* text;
    } lines[] = {{5, 34, title_version_line}, {7, 33, title_date_line}};
    // Overwrites cells that the loop above filled from title_rows, so it has to come second.
    for (const Line& l : lines)
        for (size_t i = 0; i < std::strlen(l.text); ++i) {
            expected[(l.row * 80 + l.column + i) * 2] = l.text[i];
            expected[(l.row * 80 + l.column + i) * 2 + 1] = 0x1F;
        }

    std::string snap = folder + "/title.cells";
    // The snapshot is the one view of the page, as the screen is blank again by the time
    // show_title returns.
    headless_push_snap(snap.c_str());
    headless_push_key('x', scan_x, false);
    headless_push_key('q', scan_q, false);
    show_title();

    std::string shown = read_file(snap);
    ASSERT_EQ(shown.size(), 4000u);
    EXPECT_TRUE(shown == expected);
    for (size_t c = 0; c < 80; ++c) {  // row 24 is never written: black
        EXPECT_EQ(shown[(24 * 80 + c) * 2], '\0');
        EXPECT_EQ(shown[(24 * 80 + c) * 2 + 1], '\0');
    }

    int not_blank = 0;
    // A blank cell is a space with attribute 0x07, unlike the zero pairs of the unwritten row in
    // the snapshot. The index steps by two, one cell at a time.
    for (int i = 0; i < 4000; i += 2)
        if (display_memory.text[i] != ' ' || display_memory.text[i + 1] != 0x07) ++not_blank;
    EXPECT_EQ(not_blank, 0);
    EXPECT_EQ(display_memory.text_cursor_row, 0);
    EXPECT_EQ(display_memory.text_cursor_col, 0);
    EXPECT_NE(display_memory.text_cursor_visible, 0);
    EXPECT_EQ(display_memory.mode, 3);

    // The key that dismissed the title is gone; the next read gets the next one.
    uint16_t ascii = 0, scan = 0;
    read_key(&ascii, &scan);
    EXPECT_EQ(scan, scan_q);
    EXPECT_EQ(headless_stdout(), "");
}

TEST_F(TitleScreen, PutTextWithoutAPageEndsTheProgram) {
    // With no page selected, put_text prints its message and exits with status 1, which arrives
    // here as ExitCalled. If it returned instead, FAIL would leave the test at once.
    select_text_page(nullptr);
    try {
        put_text(0, 0, 2, 1, "x");
        FAIL() << "put_text returned";
    } catch (const ExitCalled& e) {
        EXPECT_EQ(e.status, 1);
    }
    EXPECT_EQ(headless_stdout(), "no buffer active\n");
}

}  // namespace
