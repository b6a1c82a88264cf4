/*
 * Plays scripted keys and clock readings into the compute screen's commands, then checks the
 * results in display memory, the picture state and saved files. Keys and waits are queued first
 * and consumed when compute_picture(), choose_count() or start_computation() runs, so a script has
 * to be complete before the call. A picture's rows are counted down from 280 to 0, and a rows_left
 * of -1 means finished. The display, the picture state and the clock variables are globals shared
 * by the tests and the code under test, which is why the fixture begins with graphics_screen() and
 * works in a temporary folder.
 */
#include "commands/compute_menu.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "picture/picture_file.h"
#include "picture/picture_state.h"
#include "picture/text_areas.h"
#include "platform/headless/headless.h"
#include "platform/platform.h"
#include "render/renderer.h"
#include "screen/scan_codes.h"
#include "screen/text.h"
#include "support/render_support.h"
#include "support/script_run.h"

using namespace render_support;

namespace {

// The message line as a fresh screen shows it after draw(): what the code
// under test should have left there.
template <typename Draw>
std::vector<uint8_t> message_line_after(Draw draw, int first, int last) {
    // The drawing code writes to the one global screen, which usually still holds the result being
    // compared. Saving and restoring it lets this helper stand as an argument of EXPECT_EQ, where
    // the order of evaluation is unspecified.
    const DisplayMemory saved = display_memory;
    std::memset(display_memory.planes, 0, sizeof display_memory.planes);
    draw();
    std::vector<uint8_t> out = text_cells(42, first, last);
    display_memory = saved;
    return out;
}

// Saved pictures land in the current directory, so the fixture moves into its own folder and the
// tests look for files there.
class ComputeControl : public ::testing::Test {
protected:
    void SetUp() override {
        graphics_screen();
        folder = make_temp_folder("compute");
        previous = std::filesystem::current_path();
        std::filesystem::current_path(folder);
    }
    void TearDown() override {
        // Step out of the folder before deleting it: some systems refuse to remove a current
        // directory, and the next test needs a valid one.
        std::filesystem::current_path(previous);
        remove_tree(folder);
    }
    // A parameter-plane view whose two colour schemes differ almost everywhere.
    static void whole_set(int16_t rows_left = 280) {
        set_region(-2.0, -1.25, 2.5, 2.5, 30);
        // The counter names the next row to compute, so 280 leaves all 281 rows to do and 0 leaves
        // just the last one.
        picture_state.rows_left = rows_left;
    }
    std::string folder;
    std::filesystem::path previous;
};

// From 30 in steps of 10, 3273 presses reach 32760 and one more would give 32770, past the int16_t
// limit of 32767. With 3300 presses the limit is met and then pushed against.
std::vector<Key> many_ups_then(std::vector<Key> last) {
    std::vector<Key> keys(3300, up);
    keys.insert(keys.end(), last.begin(), last.end());
    return keys;
}

TEST_F(ComputeControl, ChooseCount) {
    // The expected counts fix the rules: the choice starts at 30, Up and Down move it by 10, Down
    // does not go below 30, and an unknown key is ignored without a beep. Thus up, up, x, down
    // gives 30, 40, 50, 50, 40.
    struct Case {
        std::vector<Key> keys;
        int16_t count;
    } cases[] = {
        {{enter}, 30},
        {{down, enter}, 30},
        {{up, down, enter}, 30},
        {{up, up, up, enter}, 60},
        {{key_x, enter}, 30},
        {{up, up, key_x, down, enter}, 40},
        {many_ups_then({enter}), 32760},        // Up stops inside 16 bits
        {many_ups_then({down, enter}), 32750},  // Up stopped at 32760
    };
    for (const Case& c : cases) {
        graphics_screen();
        // A stale count that no case expects: Enter alone must give 30, not keep what was stored.
        picture_state.count = 999;
        for (Key k : c.keys) press(k);
        choose_count();
        EXPECT_EQ(picture_state.count, c.count);
        EXPECT_EQ(beeps(), 0);
        // The message is gone and the chosen count stays at column 68.
        char text[16];
        // The width of 4 is a minimum, so 32760 takes five digits. The text is then 11 characters,
        // columns 68 to 78, still inside the compared range.
        std::snprintf(text, sizeof text, "COUNT:%4d", c.count);
        EXPECT_EQ(text_cells(42, 0, 79),
                  message_line_after([&] { draw_text(42, 68, 9, 0, text); }, 0, 79))
            << text;
    }
}

TEST_F(ComputeControl, ShowTime) {
    // Hours are not cut to two digits. The negative case shows division truncating toward zero:
    // INT32_MIN is -596523 hours, -14 minutes and -8 seconds, each part with its own sign.
    struct Case {
        int32_t elapsed;
        const char* text;
    } cases[] = {
        {3725, "Time:   01:02:05"},
        {125, "Time:   00:02:05"},
        {0, "Time:   00:00:00"},
        {360000, "Time:   100:00:00"},
        {INT32_MAX, "Time:   596523:14:07"},
        {INT32_MIN, "Time:   -596523:-14:-8"},
    };
    for (const Case& c : cases) {
        graphics_screen();
        // Text already at the left of the line must survive, since show_time() may write only from
        // column 54 on.
        show_message("abc", 9);
        picture_state.elapsed_seconds = c.elapsed;
        headless_set_clock(5000, 0);  // not read: the stored value is shown
        show_time(0);
        EXPECT_EQ(picture_state.elapsed_seconds, c.elapsed);
        EXPECT_EQ(text_cells(42, 0, 79), message_line_after(
                                             [&] {
                                                 show_message("abc", 9);
                                                 draw_text(42, 54, 9, 0, c.text);
                                             },
                                             0, 79))
            << c.text;
    }

    // Update 1 brings the clock up to date first; other values do not.
    graphics_screen();
    // 3825 - 100 + 0 gives 3725 seconds, which is 1 hour, 2 minutes and 5 seconds.
    clock_start = 100;
    clock_offset = 0;
    headless_set_clock(3825, 0);
    show_time(2);
    EXPECT_EQ(picture_state.elapsed_seconds, 0);
    show_time(1);
    EXPECT_EQ(picture_state.elapsed_seconds, 3725);
    EXPECT_EQ(text_cells(42, 54, 79),
              message_line_after([] { draw_text(42, 54, 9, 0, "Time:   01:02:05"); }, 54, 79));
}

TEST_F(ComputeControl, ElapsedClock) {
    const int32_t s = 1000000;
    headless_set_clock(s, 0);
    picture_state.elapsed_seconds = 0;
    elapsed_clock(0);
    EXPECT_EQ(clock_start, s);
    EXPECT_EQ(clock_offset, 0);

    // The clock goes back a day: the step counts as exactly one day.
    headless_set_clock(s - 86400 + 10, 0);
    // Elapsed time is the clock minus clock_start plus clock_offset. The clock now reads 913610
    // and clock_start becomes 0, so the offset has to carry -913600 for the result to be 10; the
    // next reading, 913625, then gives 25.
    elapsed_clock(1);
    EXPECT_EQ(picture_state.elapsed_seconds, 10);
    EXPECT_EQ(clock_start, 0);
    headless_set_clock(s - 86400 + 25, 0);
    elapsed_clock(1);
    EXPECT_EQ(picture_state.elapsed_seconds, 25);
    // An update at this reading would give 86400, so the unchanged 25 shows that the value 7 does
    // nothing.
    headless_set_clock(s, 0);
    elapsed_clock(7);  // neither start nor update
    EXPECT_EQ(picture_state.elapsed_seconds, 25);

    // A resumed picture counts on from its stored time.
    picture_state.elapsed_seconds = 125;
    headless_set_clock(42, 0);
    elapsed_clock(0);
    // Starting moves the stored 125 into the offset and clears the total; the update at 47 then
    // gives 47 - 42 + 125 = 130.
    EXPECT_EQ(picture_state.elapsed_seconds, 0);
    EXPECT_EQ(clock_offset, 125);
    headless_set_clock(47, 0);
    elapsed_clock(1);
    EXPECT_EQ(picture_state.elapsed_seconds, 130);

    // Sums past 32 bits wrap as the registers do (no trap, no UB).
    picture_state.elapsed_seconds = INT32_MAX;
    headless_set_clock(0, 0);
    elapsed_clock(0);
    headless_set_clock(1, 0);
    elapsed_clock(1);
    EXPECT_EQ(picture_state.elapsed_seconds, INT32_MIN);
}

TEST_F(ComputeControl, ResumedPictureShowsItsStoredTimeAtTheFirstRow) {
    whole_set(0);
    picture_state.elapsed_seconds = 125;
    // With a step of 0 the clock stands still, so the time shown can come only from the stored 125
    // seconds.
    headless_set_clock(7000, 0);
    ASSERT_EQ(compute_picture(), 1);
    EXPECT_EQ(picture_state.elapsed_seconds, 125);
    EXPECT_EQ(text_cells(42, 54, 79),
              message_line_after([] { draw_text(42, 54, 9, 0, "Time:   00:02:05"); }, 54, 79));
}

TEST_F(ComputeControl, BandsTwiceSwitchesTheSchemeForTheRowsBetween) {
    whole_set();
    // A wait of 100 lets rows 280 to 181 pass, and the first B is read before row 180. That row is
    // then computed without another look at the keys, so the 50 further waits cover rows 179 to
    // 130 and the second B takes effect at row 129.
    headless_push_wait(100);
    press(key_b);
    headless_push_wait(50);
    press(key_b);
    ASSERT_EQ(compute_picture(), 1);
    EXPECT_EQ(picture_state.bands, 0);
    EXPECT_EQ(beeps(), 0);
    EXPECT_EQ(picture_area(), expected_rows(280, 0, [](int n) { return n <= 180 && n >= 130; }));
}

TEST_F(ComputeControl, OtherKeyBeepsOnceAndChangesNothing) {
    whole_set();
    headless_push_wait(10);
    press(key_x);
    ASSERT_EQ(compute_picture(), 1);
    EXPECT_EQ(beeps(), 1);
    EXPECT_EQ(picture_state.rows_left, -1);
    EXPECT_EQ(picture_state.bands, 0);
    EXPECT_EQ(picture_area(), expected_picture());
}

TEST_F(ComputeControl, AbortAnsweredNoGoesOnWithTheFileCountLine) {
    whole_set();
    headless_push_wait(5);
    press(key_a);
    press(key_n);
    ASSERT_EQ(compute_picture(), 1);
    EXPECT_EQ(picture_state.rows_left, -1);
    EXPECT_EQ(picture_area(), expected_picture());
    // Only columns 0 to 53 are compared, because the running time occupies the line from column
    // 54.
    EXPECT_EQ(text_cells(42, 0, 53), message_line_after([] { show_file_count(); }, 0, 53));
}

TEST_F(ComputeControl, AbortAnsweredYesSaysSo) {
    whole_set();
    headless_push_wait(5);
    press(key_a);
    press(key_y);
    ASSERT_EQ(compute_picture(), 0);
    // Five rows were computed, yet an aborted picture keeps the counter it began with.
    EXPECT_EQ(picture_state.rows_left, 280);
    EXPECT_EQ(text_cells(42, 0, 53),
              message_line_after([] { show_message("This picture aborted.", 9); }, 0, 53));
}

TEST_F(ComputeControl, QuitAnsweredNoEndsInTextModeWithoutSaving) {
    whole_set();
    headless_push_wait(3);
    press(key_q);
    press(key_n);
    // The exit is caught within this process, so the globals it leaves behind can still be
    // examined.
    EXPECT_EQ(exit_status_of([] { compute_picture(); }), 0);
    EXPECT_EQ(display_memory.mode, 3);
    EXPECT_FALSE(file_exists(folder + "/TEST.PIC"));
}

TEST_F(ComputeControl, QuitAnsweredYesSavesForLaterAndEnds) {
    whole_set();
    // Put text on the screen first, so that the check for a file without text has something to
    // find if the save fails to remove it.
    show_file_count();
    show_compute_menu();
    // The clock advances by 1 at a reading: 500 at the start, 501 at row 280 and 521 at row 260,
    // hence the 21 seconds expected below.
    headless_set_clock(500, 1);
    headless_push_wait(20);
    press(key_q);
    press(key_y);
    EXPECT_EQ(exit_status_of([] { compute_picture(); }), 0);
    EXPECT_EQ(display_memory.mode, 3);
    PictureTrailer trailer{};
    ASSERT_EQ(read_trailer("TEST", &trailer), 1);
    EXPECT_EQ(trailer.rows_left, 260);
    EXPECT_EQ(trailer.elapsed_seconds, 21);  // up to the start of row 260
    EXPECT_EQ(trailer.count, 30);

    // The planes hold rows 280..261 and no text.
    const std::string data = read_file(folder + "/TEST.PIC");
    ASSERT_EQ(data.size(), static_cast<size_t>(picture_file_bytes));
    const std::vector<uint8_t> want = expected_rows(280, 261, [](int) { return false; });
    // Mismatches are summed so that a failure prints one number instead of one message per pixel.
    // The row counter grows upward while file lines grow downward, hence picture_bottom - n.
    int wrong = 0;
    for (int n = top_row_counter; n >= 0; --n)
        for (int i = 0; i < picture_columns; ++i)
            wrong += file_pixel(data, picture_left + i, picture_bottom - n) != want[at(n, i)];
    EXPECT_EQ(wrong, 0);
    int text_pixels = 0;
    // Text row 42 is 8 pixels high and starts at 42 * 8 = 336; the next loop covers the 48 pixels
    // at the left edge, six text columns wide.
    for (int y = 336; y < 344; ++y)
        for (int x = 0; x < 640; ++x) text_pixels += file_pixel(data, x, y) != 0;
    for (int y = 0; y < 350; ++y)
        for (int x = 0; x < 48; ++x) text_pixels += file_pixel(data, x, y) != 0;
    EXPECT_EQ(text_pixels, 0);
}

TEST_F(ComputeControl, QuitWhoseSaveFailsGoesOnComputing) {
    // Not a picture name: the save fails.
    for (bool abort_later : {false, true}) {
        graphics_screen();
        std::strcpy(picture_state.name, "BAD/NAME");
        whole_set();
        headless_push_wait(20);
        press(key_q);
        press(key_y);
        if (abort_later) {
            // The failed quit is read at row 260, which is then computed; 30 more waits pass rows
            // 259 to 230, so the abort arrives before row 229.
            headless_push_wait(30);
            press(key_a);
            press(key_y);
            EXPECT_EQ(compute_picture(), 0);
            // Aborted later, the picture still counts as begun where it began.
            EXPECT_EQ(picture_state.rows_left, 280);
            const std::vector<uint8_t> want = expected_rows(280, 230, [](int) { return false; });
            EXPECT_EQ(picture_area(), want);
        } else {
            EXPECT_EQ(compute_picture(), 1);
            EXPECT_EQ(picture_state.rows_left, -1);
            EXPECT_EQ(picture_area(), expected_picture());
            EXPECT_EQ(
                text_cells(42, 0, 53),
                message_line_after([] { show_message("File BAD/NAME not saved.", 9); }, 0, 53));
        }
        // The refused quit must not leave the screen in text mode 3, as a completed one does.
        EXPECT_EQ(display_memory.mode, 0x10);
    }
}

TEST_F(ComputeControl, DosWithoutATerminalBeepsAndGoesOn) {
    whole_set();
    headless_push_wait(3);
    press(key_d);
    ASSERT_EQ(compute_picture(), 1);
    // The single beep is the only trace of the command: the picture is complete and the file line
    // is back.
    EXPECT_EQ(beeps(), 1);
    EXPECT_EQ(picture_area(), expected_picture());
    EXPECT_EQ(text_cells(42, 0, 53), message_line_after([] { show_file_count(); }, 0, 53));
}

TEST_F(ComputeControl, ShowFileCount) {
    std::strcpy(picture_state.name, "AB");
    picture_state.count = 7;
    show_file_count();
    EXPECT_EQ(text_cells(42, 0, 79),
              message_line_after(
                  [] { draw_text(42, 10, 9, 0, "File:           AB       Count:    7"); }, 0, 79));
}

TEST_F(ComputeControl, StartComputationSavesTheFinishedPicture) {
    std::strcpy(picture_state.name, "NEWPIC");
    set_region(-2.0, -1.25, 2.5, 2.5, 30);
    picture_state.rows_left = -1;  // start_computation starts afresh
    // A stale time that must not be carried over: with the clock stepping by 1, the 281 rows give
    // exactly 281 seconds.
    picture_state.elapsed_seconds = 999;
    headless_set_clock(100, 1);
    start_computation();
    EXPECT_EQ(picture_state.rows_left, -1);
    EXPECT_EQ(picture_state.elapsed_seconds, 281);

    PictureTrailer trailer{};
    ASSERT_EQ(read_trailer("NEWPIC", &trailer), 1);
    EXPECT_EQ(trailer.rows_left, -1);
    EXPECT_EQ(trailer.elapsed_seconds, 281);
    EXPECT_EQ(trailer.count, 30);
    const std::string data = read_file(folder + "/NEWPIC.PIC");
    ASSERT_EQ(data.size(), static_cast<size_t>(picture_file_bytes));
    const std::vector<uint8_t> want = expected_picture();
    int wrong = 0;
    for (int n = top_row_counter; n >= 0; --n)
        for (int i = 0; i < picture_columns; ++i)
            wrong += file_pixel(data, picture_left + i, picture_bottom - n) != want[at(n, i)];
    EXPECT_EQ(wrong, 0);
    EXPECT_EQ(file_pixel(data, 49, 34), 2);  // the frame
    EXPECT_EQ(file_pixel(data, 591, 316), 2);
    int text_pixels = 0;
    for (int y = 336; y < 344; ++y)
        for (int x = 0; x < 640; ++x) text_pixels += file_pixel(data, x, y) != 0;
    EXPECT_EQ(text_pixels, 0);
}

TEST_F(ComputeControl, StartComputationAbortedSavesNothing) {
    std::strcpy(picture_state.name, "NEWPIC");
    set_region(-2.0, -1.25, 2.5, 2.5, 30);
    headless_push_wait(40);
    press(key_a);
    press(key_y);
    start_computation();
    EXPECT_EQ(picture_state.rows_left, 280);
    EXPECT_FALSE(file_exists(folder + "/NEWPIC.PIC"));
    // Forty waits let rows 280 to 241 through; they stay on the screen although no file is
    // written.
    EXPECT_EQ(picture_area(), expected_rows(280, 241, [](int) { return false; }));
}

}  // namespace
