// The x87 iteration kernel: the same counts as the one-pixel loop of the
// renderer (iterate_pixel), bit for bit, several pixels at a time.
//
// On x86-64 with GCC the pixels go through a hand-written x87 kernel that
// keeps three pixels in flight; elsewhere the portable loop is used. Both
// may stop early on an orbit that comes back exactly to an earlier point
// (it can never escape, so its count is `count`); that shortcut changes no
// count.
#pragma once
#include <cstdint>

#include "kernels/pixels.h"

// Iteration count of every pixel, 0..count (0 for every pixel when
// count < 1). periodicity: 1 to stop early on exactly repeating orbits.
void fast_pixel_counts(const PixelStart* pixels, int n, int16_t count, int16_t* counts,
                       int periodicity);

// The portable loop for one pixel continued from z after j updates,
// with or without the periodicity shortcut. The x87 kernel finishes its
// last pixels with it, and it is the whole kernel on other processors.
int16_t continue_pixel(long double zr, long double zi, double cr, double ci, int16_t j,
                       int16_t count, int periodicity);

// Puts this thread's x87 at extended precision (a 64-bit significand),
// rounding to nearest, as the plain loop needs; the exception masks stay.
// A thread may start otherwise: Windows' runtimes start threads at 53 bits,
// and a thread inherits what its creator set. No effect where the x87 is
// not the kernel's.
void use_x87_extended_precision();
