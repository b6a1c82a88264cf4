// What every kernel takes and gives: the start of each pixel's iteration
// and the function that turns n of them into their counts.
#pragma once
#include <cstdint>

// Where one pixel's iteration starts: c and z0, all doubles.
struct PixelStart {
    double cr, ci;
    double zr, zi;
};

// The counts of n pixels, each exactly the plain loop's (iterate_pixel in
// kernel.h); count >= 1 (already made usable).
using PixelCountsFn = void (*)(const PixelStart* pixels, int n, int16_t count, int16_t* counts);
