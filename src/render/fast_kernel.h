// The fast iteration kernel: the same counts as the one-pixel loop of the
// renderer (iterate_pixel), bit for bit, several pixels at a time.
//
// On x86-64 with GCC the pixels go through a hand-written x87 kernel that
// keeps three pixels in flight; elsewhere the portable loop is used. Both
// may stop early on an orbit that comes back exactly to an earlier point
// (it can never escape, so its count is `count`); that shortcut changes no
// count.
#pragma once
#include <cstdint>

#include "screen/layout.h"

// Where one pixel's iteration starts: c and z0, all doubles.
struct PixelStart {
    double cr, ci;
    double zr, zi;
};

// Iteration count of every pixel, 0..count (0 for every pixel when
// count < 1). periodicity: 1 to stop early on exactly repeating orbits.
void fast_pixel_counts(const PixelStart* pixels, int n, int16_t count, int16_t* counts,
                       int periodicity);

// The 541 counts of one picture row at imaginary part imag: column i lies at
// s_i + x, s_0 = 0 and s_{i+1} = s_i + column_step. julia = 0: z0 = 0 and
// c = the column's point; otherwise z0 = the point and c = the seed.
void fast_row_counts(double imag, double x, double column_step, int16_t count, int16_t julia,
                     double seed_x, double seed_y, int16_t* counts, int periodicity);

// The portable loop for one pixel continued from z after j updates,
// with or without the periodicity shortcut. The x87 kernel finishes its
// last pixels with it, and it is the whole kernel on other processors.
int16_t continue_pixel(long double zr, long double zi, double cr, double ci, int16_t j,
                       int16_t count, int periodicity);
