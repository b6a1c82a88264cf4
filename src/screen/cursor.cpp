// The selection cursor and the mark. The figure is drawn by XOR in colour 1,
// so drawing it again erases it; whether it is on the screen is the callers'
// business.
#include "screen/cursor.h"

#include "platform/platform.h"
#include "screen/ega.h"
#include "screen/keyboard.h"
#include "screen/scan_codes.h"

// Moves an X-shaped cursor and a marked point within fixed bounds and reports either one as pixels
// or fractions. The figure is always computed from the one shared state, so once cursor_init has
// set the bounds and drawn it, a position changes only between two XOR drawings: the first erases
// the old figure, the second shows the new. Keys and pointer actions end in cursor_move, cursor_to
// or set_mark, which all keep that order.
CursorState cursor_state;

namespace {

struct CursorKey {
    uint16_t scan;
    int16_t dx;
    int16_t dy;
};

// dy > 0 is up the screen, the direction of the imaginary axis.
const CursorKey cursor_keys[] = {
    {scan_home, -1, +1}, {scan_up, 0, +1},   {scan_page_up, +1, +1}, {scan_left, -1, 0},
    {scan_right, +1, 0}, {scan_end, -1, -1}, {scan_down, 0, -1},     {scan_page_down, +1, -1},
};

int16_t min16(int a, int b) { return static_cast<int16_t>(a < b ? a : b); }
int16_t max16(int a, int b) { return static_cast<int16_t>(a > b ? a : b); }

// A non-zero pixels returns the raw coordinates. Otherwise xmin gives 0 and xmax gives 1: with
// bounds 50 to 590, x = 185 gives 135 / 540 = 0.25. The y fraction grows down the screen. The
// bounds must differ on both axes.
void fraction_of(int16_t x, int16_t y, double* fx, double* fy, int16_t pixels) {
    const CursorState& s = cursor_state;
    if (pixels != 0) {
        *fx = x;
        *fy = y;
        return;
    }
    *fx = static_cast<double>(x - s.xmin) / static_cast<double>(s.xmax - s.xmin);
    *fy = static_cast<double>(y - s.ymin) / static_cast<double>(s.ymax - s.ymin);
}

}  // namespace

// Needs XOR writes selected by the caller; in replace mode a second drawing would not erase the
// first.
void draw_cursor_figure() {
    CursorState& s = cursor_state;
    if (s.box_mode != 0) {
        // On a shared row or column, two sides of the rectangle would cover the same pixels and
        // cancel under XOR, so one line is drawn instead.
        if (s.mark_x == s.cursor_x || s.mark_y == s.cursor_y) {
            const PixelPoint mark{s.mark_x, s.mark_y};
            const PixelPoint cursor{s.cursor_x, s.cursor_y};
            draw_line(mark, cursor, 1);
        } else {
            set_colour(1);
            const int16_t left = min16(s.mark_x, s.cursor_x);
            const int16_t right = max16(s.mark_x, s.cursor_x);
            const int16_t top = min16(s.mark_y, s.cursor_y);
            const int16_t bottom = max16(s.mark_y, s.cursor_y);
            // Both loops plot the four corners, which therefore cancel under XOR; a second drawing
            // repeats this exactly and still erases the figure.
            for (int x = left; x <= right; ++x) {
                plot_pixel(static_cast<int16_t>(x), top);
                plot_pixel(static_cast<int16_t>(x), bottom);
            }
            for (int y = top; y <= bottom; ++y) {
                plot_pixel(left, static_cast<int16_t>(y));
                plot_pixel(right, static_cast<int16_t>(y));
            }
        }
    }
    const PixelPoint a{static_cast<int16_t>(s.cursor_x - s.arm_x),
                       static_cast<int16_t>(s.cursor_y - s.arm_y)};
    const PixelPoint b{static_cast<int16_t>(s.cursor_x + s.arm_x),
                       static_cast<int16_t>(s.cursor_y + s.arm_y)};
    const PixelPoint c{static_cast<int16_t>(s.cursor_x - s.arm_x),
                       static_cast<int16_t>(s.cursor_y + s.arm_y)};
    const PixelPoint d{static_cast<int16_t>(s.cursor_x + s.arm_x),
                       static_cast<int16_t>(s.cursor_y - s.arm_y)};
    draw_line(a, b, 1);
    draw_line(c, d, 1);
}

void cursor_toggle() {
    set_xor_mode();
    draw_cursor_figure();
    set_normal_mode();
}

void cursor_init(int16_t xmin, int16_t xmax, int16_t ymin, int16_t ymax, int16_t box_mode) {
    CursorState& s = cursor_state;
    s.box_mode = box_mode;
    s.xmin = xmin;
    s.xmax = xmax;
    s.ymin = ymin;
    s.ymax = ymax;
    // Integer division: an xmax of 639 gives arms of 10 pixels to either side.
    s.arm_x = static_cast<int16_t>(xmax / 60);
    s.arm_y = static_cast<int16_t>(ymax / 60);
    s.cursor_x = static_cast<int16_t>(xmin + (xmax - xmin) / 2);
    s.cursor_y = static_cast<int16_t>(ymin + (ymax - ymin) / 2);
    s.mark_x = s.cursor_x;
    s.mark_y = s.cursor_y;
    // Nothing is erased first, so a figure already showing would be left behind.
    cursor_toggle();
}

void cursor_move(int16_t dx, int16_t dy) {
    CursorState& s = cursor_state;
    set_xor_mode();
    // Has to run before the coordinates change, since erasing means redrawing at the old position.
    draw_cursor_figure();
    if (dx > 0) s.cursor_x = min16(s.cursor_x + s.step_x, s.xmax);
    if (dx < 0) s.cursor_x = max16(s.cursor_x - s.step_x, s.xmin);
    // Rows count downward, so up subtracts: from row 40 with a step of 14 and ymin 35, 26 is
    // raised to 35.
    if (dy > 0) s.cursor_y = max16(s.cursor_y - s.step_y, s.ymin);
    if (dy < 0) s.cursor_y = min16(s.cursor_y + s.step_y, s.ymax);
    draw_cursor_figure();
    set_normal_mode();
}

void set_step(int16_t fine) {
    if (fine != 0) {
        cursor_state.step_x = 1;
        cursor_state.step_y = 1;
    } else {
        cursor_state.step_x = 25;
        cursor_state.step_y = 14;
    }
}

// The first toggle erases the box to the old mark; after the second the box has shrunk to the
// cursor's own pixel.
void set_mark() {
    cursor_toggle();
    cursor_state.mark_x = cursor_state.cursor_x;
    cursor_state.mark_y = cursor_state.cursor_y;
    cursor_toggle();
}

void cursor_fraction(double* fx, double* fy, int16_t pixels) {
    fraction_of(cursor_state.cursor_x, cursor_state.cursor_y, fx, fy, pixels);
}

void mark_fraction(double* fx, double* fy, int16_t pixels) {
    fraction_of(cursor_state.mark_x, cursor_state.mark_y, fx, fy, pixels);
}

// When no key matches, *dx and *dy stay unwritten, so the result must be checked before they are
// read.
int16_t cursor_key_direction(uint16_t scan, int16_t* dx, int16_t* dy) {
    for (const CursorKey& key : cursor_keys) {
        if (key.scan == scan) {
            *dx = key.dx;
            *dy = key.dy;
            return 1;
        }
    }
    return 0;
}

// The step from the Shift keys, then the move of a cursor key.
static int16_t take_cursor_key(uint16_t scan) {
    set_step(shift_held());
    int16_t dx, dy;
    if (cursor_key_direction(scan, &dx, &dy) == 0) return 0;
    cursor_move(dx, dy);
    return 1;
}

int16_t read_cursor_key(uint16_t* scan) {
    uint16_t ascii;
    read_key(&ascii, scan);
    return take_cursor_key(*scan);
}

void cursor_to(int16_t x, int16_t y) {
    CursorState& s = cursor_state;
    set_xor_mode();
    draw_cursor_figure();
    s.cursor_x = max16(min16(x, s.xmax), s.xmin);
    s.cursor_y = max16(min16(y, s.ymax), s.ymin);
    draw_cursor_figure();
    set_normal_mode();
}

int16_t read_cursor_key_or_pointer(uint16_t* scan) {
    uint8_t ascii = 0, key_scan = 0;
    PointerAction action;
    if (plat_read_key_or_pointer(&ascii, &key_scan, &action) != 0) {
        // The press point must become the mark before a drag carries the cursor on to its release
        // point. *scan is not written on this path.
        cursor_to(action.x0, action.y0);
        if (action.kind == PointerAction::drag || action.kind == PointerAction::mark) set_mark();
        if (action.kind == PointerAction::drag) cursor_to(action.x1, action.y1);
        return 1;
    }
    *scan = key_scan;
    return take_cursor_key(*scan);
}
