// The selection cursor: its XOR figure over a patterned picture, moves and
// clamping, the mark and the box, and the fractions of the bounds.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <set>
#include <stdexcept>
#include <string>
#include <utility>

#include "platform/headless/headless.h"
#include "platform/platform.h"
#include "screen/cursor.h"
#include "screen/ega.h"
#include "screen/video_bios.h"
#include "support/headless_machine.h"

namespace {

using Pixel = std::pair<int, int>;

// Neighbouring pixels differ by 7 across and 3 down, modulo 16, so a figure drawn or restored one
// pixel off reads as a wrong colour. At (320, 175) the sum is 2765, which gives colour 13, and the
// cursor's XOR with 1 turns it into 12.
uint8_t pattern_colour(int x, int y) { return static_cast<uint8_t>((x * 7 + y * 3) % 16); }

// Each test starts on a patterned picture with a zeroed cursor_state. That state is global, so a
// position or mark from the previous test would otherwise carry over. Tests that loop over cases
// call SetUp again themselves for the same reason.
class CursorTest : public ::testing::Test {
protected:
    void SetUp() override {
        start_headless_graphics();
        cursor_state = CursorState{};
        for (int y = 0; y < 350; ++y)
            for (int x = 0; x < 640; ++x)
                plot_pixel_colour(static_cast<int16_t>(x), static_cast<int16_t>(y),
                                  pattern_colour(x, y));
    }

    // Pixels that differ from the pattern; each must show the pattern XOR 1.
    std::set<Pixel> changed() {
        std::set<Pixel> pixels;
        for (int y = 0; y < 350; ++y)
            for (int x = 0; x < 640; ++x) {
                uint8_t now = display_pixel(x, y);
                // Pixels that still match are skipped, so one that was toggled an even number of
                // times does not appear in the set.
                if (now == pattern_colour(x, y)) continue;
                EXPECT_EQ(now, pattern_colour(x, y) ^ 1) << x << "," << y;
                pixels.insert({x, y});
            }
        return pixels;
    }

    // Puts the cursor somewhere with the figure off the screen meanwhile.
    void place_cursor(int16_t x, int16_t y) {
        // XOR erases a figure only when the same figure is drawn again at the same place. The
        // first toggle must therefore run before the coordinates change and the second after, and
        // the figure must already be showing, as it is after cursor_init.
        cursor_toggle();
        cursor_state.cursor_x = x;
        cursor_state.cursor_y = y;
        cursor_toggle();
    }
};

TEST_F(CursorTest, InitCentresTheCursorAndDrawsTheX) {
    for (int16_t box_mode : {int16_t{1}, int16_t{0}}) {
        SetUp();
        // The bounds are x 50..590 and y 35..315, so the centre is (640 / 2, 350 / 2) = (320,
        // 175).
        cursor_init(50, 590, 35, 315, box_mode);
        const CursorState& s = cursor_state;
        EXPECT_EQ(s.cursor_x, 320);
        EXPECT_EQ(s.cursor_y, 175);
        EXPECT_EQ(s.mark_x, 320);
        EXPECT_EQ(s.mark_y, 175);
        EXPECT_EQ(s.arm_x, 9);
        EXPECT_EQ(s.arm_y, 5);
        std::set<Pixel> figure = changed();
        // Two diagonals of 19 pixels sharing only the centre; the box's
        // collapsed line plots the centre a third time.
        EXPECT_EQ(figure.size(), box_mode ? 37u : 36u);
        // Two plots of the centre cancel in XOR mode, leaving 38 - 2 = 36 pixels. The third plot
        // in box mode lights it again and makes 37.
        EXPECT_EQ(figure.count({320, 175}), box_mode ? 1u : 0u);
        for (const Pixel& end :
             {Pixel{311, 170}, Pixel{329, 180}, Pixel{311, 180}, Pixel{329, 170}})
            EXPECT_EQ(figure.count(end), 1u) << end.first << "," << end.second;
        for (const Pixel& p : figure) {
            EXPECT_GE(p.first, 311);
            EXPECT_LE(p.first, 329);
            EXPECT_GE(p.second, 170);
            EXPECT_LE(p.second, 180);
        }
        // The figure drawn in XOR mode, the write function is back to replace.
        plot_pixel_colour(10, 10, 5);
        // The pattern holds 100 % 16 = 4 here. A write function left in XOR mode would give 4 ^ 5
        // = 1 instead of 5.
        EXPECT_EQ(display_pixel(10, 10), 5);
    }
}

TEST_F(CursorTest, ToggleTwiceRestoresTheScreen) {
    cursor_init(50, 590, 35, 315, 1);
    // Coarse steps are 25 by 14 and a positive dy moves up, so the mark lands on (295, 161) and
    // the cursor ends on (345, 175). Crosshair and box are then both at full size when toggled.
    set_step(0);
    cursor_move(-1, 1);
    set_mark();
    cursor_move(1, -1);
    cursor_move(1, 0);
    auto with_figure = snapshot();
    cursor_toggle();
    EXPECT_FALSE(same_memory(*with_figure));
    cursor_toggle();
    EXPECT_TRUE(same_memory(*with_figure));
    // The third toggle hides the figure. Comparing with the pattern also proves that none of the
    // three moves left pixels behind.
    cursor_toggle();
    EXPECT_TRUE(changed().empty());
}

TEST_F(CursorTest, BoxCornersKeepTheirColours) {
    cursor_init(50, 590, 35, 315, 1);
    set_step(1);
    for (int i = 0; i < 20; ++i) cursor_move(-1, 0);
    // A positive dy goes up the screen while y counts downwards: 175 - 15 = 160.
    for (int i = 0; i < 15; ++i) cursor_move(0, 1);
    set_mark();
    EXPECT_EQ(cursor_state.mark_x, 300);
    EXPECT_EQ(cursor_state.mark_y, 160);
    for (int i = 0; i < 20; ++i) cursor_move(1, 0);
    for (int i = 0; i < 15; ++i) cursor_move(0, -1);
    ASSERT_EQ(cursor_state.cursor_x, 320);
    ASSERT_EQ(cursor_state.cursor_y, 175);
    EXPECT_EQ(cursor_state.mark_x, 300);
    std::set<Pixel> figure = changed();
    // Each corner belongs to two sides of the box, so it is plotted twice and XOR puts the
    // picture's colour back.
    for (const Pixel& corner : {Pixel{300, 160}, Pixel{320, 160}, Pixel{300, 175}, Pixel{320, 175}})
        EXPECT_EQ(figure.count(corner), 0u) << corner.first << "," << corner.second;
    // Every other outline pixel clear of the crosshair (x 311..329, y 170..180)
    // shows.
    auto clear_of_crosshair = [](int x, int y) { return x < 311 || y < 170; };
    // The loops leave out the corners. On the bottom side only x 301..310 is checked, because
    // crosshair and outline can cancel each other further right.
    for (int x = 301; x < 320; ++x) {
        EXPECT_EQ(figure.count({x, 160}), 1u) << x;
        if (clear_of_crosshair(x, 175)) {
            EXPECT_EQ(figure.count({x, 175}), 1u) << x;
        }
    }
    for (int y = 161; y < 175; ++y) {
        EXPECT_EQ(figure.count({300, y}), 1u) << y;
        if (clear_of_crosshair(320, y)) {
            EXPECT_EQ(figure.count({320, y}), 1u) << y;
        }
    }
}

TEST_F(CursorTest, MarkAndCursorOnOneRowMakeALine) {
    cursor_init(50, 590, 35, 315, 1);
    set_step(0);
    cursor_move(1, 0);  // cursor (345, 175), mark stays at (320, 175)
    std::set<Pixel> figure = changed();
    // A flat box drawn as two coinciding sides would erase itself, so these pixels show that a
    // single line is drawn. The check stops at 335 because the crosshair's left arm begins at 345
    // - 9 = 336.
    for (int x = 320; x < 336; ++x) EXPECT_EQ(figure.count({x, 175}), 1u) << x;
    EXPECT_EQ(figure.count({320, 174}), 0u);
    EXPECT_EQ(figure.count({320, 176}), 0u);
}

// One key press: the start position, the argument for set_step, the key's scan code and the
// position expected after a single move.
struct MoveCase {
    const char* what;
    int16_t x, y;
    int16_t fine;
    uint16_t scan;
    int16_t want_x, want_y;
};

TEST_F(CursorTest, MovesStepAndClampToTheBounds) {
    // Each axis is clamped by itself. End from (60, 310) aims at (35, 324) and stops at (50, 315),
    // while PgUp on the top row still moves 25 to the right.
    const MoveCase cases[] = {
        {"Right clamps", 580, 175, 0, 77, 590, 175},
        {"Up clamps", 320, 40, 0, 72, 320, 35},
        {"PgUp at the top moves right only", 320, 35, 0, 73, 345, 35},
        {"Home in the top-left corner stays", 50, 35, 0, 71, 50, 35},
        {"End clamps both", 60, 310, 0, 79, 50, 315},
        {"Down at the bottom stays", 320, 315, 0, 80, 320, 315},
        {"PgDn", 320, 175, 0, 81, 345, 189},
        {"Left", 320, 175, 0, 75, 295, 175},
        {"fine Home", 320, 175, 1, 71, 319, 174},
        {"fine Up", 320, 175, 1, 72, 320, 174},
        {"fine PgUp", 320, 175, 1, 73, 321, 174},
        {"fine Left", 320, 175, 1, 75, 319, 175},
        {"fine Right", 320, 175, 1, 77, 321, 175},
        {"fine End", 320, 175, 1, 79, 319, 176},
        {"fine Down", 320, 175, 1, 80, 320, 176},
        {"fine PgDn", 320, 175, 1, 81, 321, 176},
    };
    for (const MoveCase& c : cases) {
        SetUp();
        cursor_init(50, 590, 35, 315, 1);
        place_cursor(c.x, c.y);
        set_step(c.fine);
        // The 9s show that both outputs are written for a known key. If Up left dx alone, a coarse
        // step would carry x from 320 to 545.
        int16_t dx = 9, dy = 9;
        ASSERT_EQ(cursor_key_direction(c.scan, &dx, &dy), 1) << c.what;
        cursor_move(dx, dy);
        EXPECT_EQ(cursor_state.cursor_x, c.want_x) << c.what;
        EXPECT_EQ(cursor_state.cursor_y, c.want_y) << c.what;
        EXPECT_EQ(cursor_state.mark_x, 320) << c.what;
        EXPECT_EQ(cursor_state.mark_y, 175) << c.what;
        // The old figure was erased: hiding the new one leaves the picture.
        cursor_toggle();
        EXPECT_TRUE(changed().empty()) << c.what;
    }
}

TEST_F(CursorTest, StepsAndKeyDirections) {
    set_step(0);
    EXPECT_EQ(cursor_state.step_x, 25);
    EXPECT_EQ(cursor_state.step_y, 14);
    set_step(7);
    EXPECT_EQ(cursor_state.step_x, 1);
    EXPECT_EQ(cursor_state.step_y, 1);
    // These codes lie around and between the accepted ones. 0x148 has 72, the code for Up, in its
    // low byte, so the whole 16-bit value must be compared. Rejected codes leave both outputs
    // untouched.
    for (int scan_code : {0, 21, 49, 70, 74, 76, 78, 82, 0x148}) {
        const auto scan = static_cast<uint16_t>(scan_code);
        int16_t dx = 9, dy = 9;
        EXPECT_EQ(cursor_key_direction(scan, &dx, &dy), 0) << scan;
        EXPECT_EQ(dx, 9);
        EXPECT_EQ(dy, 9);
    }
}

TEST_F(CursorTest, FractionsOfTheBounds) {
    cursor_init(50, 590, 35, 315, 1);
    const struct {
        int16_t x, y;
        double fx, fy;
    } cases[] = {{50, 35, 0, 0}, {590, 315, 1, 1}, {320, 175, 0.5, 0.5}, {185, 245, 0.25, 0.75}};
    // With a last argument of 0 the result is the share of the bounds: (185 - 50) / 540 = 0.25 and
    // (245 - 35) / 280 = 0.75. With 1 it is the pixel coordinate itself.
    for (const auto& c : cases) {
        place_cursor(c.x, c.y);
        double fx = -1, fy = -1;
        cursor_fraction(&fx, &fy, 0);
        EXPECT_DOUBLE_EQ(fx, c.fx);
        EXPECT_DOUBLE_EQ(fy, c.fy);
        cursor_fraction(&fx, &fy, 1);
        EXPECT_EQ(fx, c.x);
        EXPECT_EQ(fy, c.y);
    }
    place_cursor(185, 245);
    set_mark();
    // The cursor moves to the opposite corner region, where its own fractions are 1 and 0, so
    // reading the cursor in place of the mark would show.
    place_cursor(590, 35);
    double fx, fy;
    mark_fraction(&fx, &fy, 0);
    EXPECT_DOUBLE_EQ(fx, 0.25);
    EXPECT_DOUBLE_EQ(fy, 0.75);
    mark_fraction(&fx, &fy, 1);
    EXPECT_EQ(fx, 185);
    EXPECT_EQ(fy, 245);
}

}  // namespace
