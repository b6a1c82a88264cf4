// Shared pieces of the renderer and computation-control tests: a headless
// graphics screen, an independent evaluation of a picture, and snapshots of
// the picture area and of text cells.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/startup.h"
#include "commands/compute_menu.h"
#include "kernels/soft_extended.h"
#include "kernels/soft_kernel.h"
#include "kernels/target.h"
#include "picture/picture_state.h"
#include "picture/text_areas.h"
#include "platform/headless/headless.h"
#include "platform/platform.h"
#include "screen/ega.h"
#include "screen/layout.h"
#include "screen/scan_codes.h"
#include "support/headless_machine.h"

namespace render_support {

// Headless graphics mode with the program's palette and a fresh picture.
inline void graphics_screen() {
    start_headless();
    set_video_mode(16);
    load_graphics_font();
    set_palette();
    start_picture_state();
    std::strcpy(picture_state.name, "TEST");
    clock_start = 0;
    clock_offset = 0;
}

inline void set_region(double x, double y, double xside, double yside, int16_t count) {
    picture_state.x = x;
    picture_state.y = y;
    picture_state.xside = xside;
    picture_state.yside = yside;
    picture_state.count = count;
}

constexpr int columns = picture_columns;
constexpr int rows = picture_rows;
// Index of row counter n, column i in a picture-sized array.
inline size_t at(int n, int i) { return static_cast<size_t>((top_row_counter - n) * columns + i); }

// The picture area as the screen holds it, the top row first.
inline std::vector<uint8_t> picture_area() {
    std::vector<uint8_t> out(columns * rows);
    for (int n = top_row_counter; n >= 0; --n)
        for (int i = 0; i < columns; ++i)
            out[at(n, i)] = display_pixel(picture_left + i, picture_bottom - n);
    return out;
}

// Colour of a pixel as the planes of a picture file's bytes hold it.
inline int file_pixel(const std::string& data, int x, int y) {
    int colour = 0;
    for (int p = 0; p < 4; ++p)
        if (static_cast<uint8_t>(data[static_cast<size_t>(p * plane_bytes + y * 80 + x / 8)]) &
            (0x80 >> (x & 7)))
            colour |= 1 << p;
    return colour;
}

// A straightforward escape-time count, written apart from the renderer.
#if VORKAS_LONG_DOUBLE_IS_X87
inline int reference_count(long double cr, long double ci, long double zr, long double zi,
                           int count) {
    int j = 0;
    for (; j < count; ++j) {
        const long double zr2 = zr * zr;
        const long double zi2 = zi * zi;
        if (zr2 + zi2 >= 4.0L) break;
        const long double next_zi = 2.0L * zr * zi + ci;
        zr = cr + zr2 - zi2;
        zi = next_zi;
    }
    return j;
}
#else
// Without the x87's format the same loop in the software model, which its
// own tests hold to the x87 on x86-64. The arguments are doubles.
inline int reference_count(double cr, double ci, double zr, double zi, int count) {
    const SoftExtended c_re = soft_from_double(cr), c_im = soft_from_double(ci);
    const SoftExtended two = soft_from_double(2.0), four = soft_from_double(4.0);
    SoftExtended z_re = soft_from_double(zr), z_im = soft_from_double(zi);
    int j = 0;
    for (; j < count; ++j) {
        const SoftExtended zr2 = soft_multiply(z_re, z_re);
        const SoftExtended zi2 = soft_multiply(z_im, z_im);
        if (soft_greater_equal(soft_add(zr2, zi2), four)) break;
        const SoftExtended next_zi = soft_add(soft_multiply(soft_multiply(two, z_re), z_im), c_im);
        z_re = soft_subtract(soft_add(c_re, zr2), zi2);
        z_im = next_zi;
    }
    return j;
}
#endif

inline int reference_colour(int j, int count, bool bands) {
    if (j == count) return 0;
    if (!bands) return 15 - (15 * j) / count;
    const int v = 255 - (255 * j) / count;
    return v % 16 == 0 ? 1 : v % 16;
}

// Rows first..last (row counters, first >= last) of the current picture,
// as a computation starting at row `first` gives them; `bands_of_row`
// picks the scheme per row. Other rows are 0.
template <typename BandsOfRow>
std::vector<uint8_t> expected_rows(int first, int last, BandsOfRow bands_of_row,
                                   std::vector<uint8_t> out = std::vector<uint8_t>(columns *
                                                                                   rows)) {
    const PictureState& p = picture_state;
    const double column_step = p.xside / 540.0;
    const double row_step = p.yside / 280.0;
    double r = row_step * first;
    for (int n = first; n >= last; --n) {
        const double imag = r + p.y;
        double s = 0.0;
        for (int i = 0; i < columns; ++i) {
            const double real = s + p.x;
            const int j = p.julia ? reference_count(p.seed_x, p.seed_y, real, imag, p.count)
                                  : reference_count(real, imag, 0.0, 0.0, p.count);
            out[at(n, i)] = static_cast<uint8_t>(reference_colour(j, p.count, bands_of_row(n)));
            s += column_step;
        }
        r -= row_step;
    }
    return out;
}

inline std::vector<uint8_t> expected_picture() {
    const bool bands = picture_state.bands != 0;
    return expected_rows(280, 0, [bands](int) { return bands; });
}

// The pixels of text cells row, columns first..last (all four planes).
inline std::vector<uint8_t> text_cells(int row, int first, int last) {
    std::vector<uint8_t> out;
    for (int plane = 0; plane < 4; ++plane)
        for (int y = row * 8; y < row * 8 + 8; ++y)
            for (int c = first; c <= last; ++c)
                out.push_back(display_memory.planes[plane][y * 80 + c]);
    return out;
}

// A keystroke of the computation's dialogues, pressed without Shift.
struct Key {
    uint8_t ascii, scan;
};
constexpr Key up{0, scan_up}, down{0, scan_down}, enter{13, scan_enter};
constexpr Key key_a{'a', scan_a}, key_b{'b', scan_b}, key_d{'d', scan_d}, key_n{'n', scan_n};
constexpr Key key_q{'q', scan_q}, key_x{'x', scan_x}, key_y{'y', scan_y};
inline void press(Key k) { headless_push_key(k.ascii, k.scan, false); }

// Number of bell characters written so far.
inline int beeps() {
    int n = 0;
    for (char c : headless_stdout()) n += c == '\a';
    return n;
}

}  // namespace render_support
