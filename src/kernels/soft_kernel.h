// The soft kernel: the plain loop's counts computed with the software
// model of x87 extended precision, so that they are the same on every
// processor. Several pixels are in flight at once; the common case (every
// value normal, far from both ends of the exponent range) takes a short
// path, everything else the general operations.
#pragma once
#include <cstdint>

#include "kernels/pixels.h"

// The counts of n pixels, each exactly iterate_pixel's, count >= 1. Orbits
// that come back exactly to an earlier point stop early with `count`.
void soft_pixel_counts(const PixelStart* pixels, int n, int16_t count, int16_t* counts);

// One pixel by the general operations alone, step by step as the plain
// loop goes; what the kernel falls back on, and a second reference.
int16_t soft_iterate_pixel(double cr, double ci, double zr, double zi, int16_t count);
