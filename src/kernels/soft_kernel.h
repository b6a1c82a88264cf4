// The soft kernel: the plain loop's counts computed with the software
// model of x87 extended precision, so that they are the same on every
// processor. The common step (z and c of moderate size) takes a fast path
// in integers, everything else the general operations.
#pragma once
#include <cstdint>

#include "kernels/pixels.h"
#include "kernels/soft_extended.h"

// The counts of n pixels, each exactly iterate_pixel's, count >= 1. Orbits
// that come back exactly to an earlier point stop early with `count`.
void soft_pixel_counts(const PixelStart* pixels, int n, int16_t count, int16_t* counts);

// The same with one or two pixels in flight (soft_pixel_counts takes the
// number this processor runs faster), so that the tests run both anywhere.
void soft_pixel_counts_in_lanes(const PixelStart* pixels, int n, int16_t count, int16_t* counts,
                                int lanes);
extern const int soft_lanes;

// Orbits taken up where they were left: pixel i's c, from z = at[i].zr,
// at[i].zi after at[i].steps updates, run until z escapes, comes back to an
// earlier point (both as soft_pixel_counts) or makes at[i].stop updates.
// counts[i] is then the count, or -1 when the orbit reached at[i].stop short
// of the count, with at[i] holding z and the steps there (stop 0).
struct SoftResume {
    SoftExtended zr, zi;
    int16_t steps, stop;
};
void soft_resumed_counts(const PixelStart* pixels, SoftResume* at, int n, int16_t count,
                         int16_t* counts);

// One pixel by the general operations alone, step by step as the plain
// loop goes; what the kernel falls back on, and a second reference.
int16_t soft_iterate_pixel(double cr, double ci, double zr, double zi, int16_t count);

// One pixel's orbit through the kernel's own steps (fast where it can, no
// cycle check): z after `steps` updates, or where it escaped before, and
// how many of the steps the general operations made. For the tests, which
// set it bit for bit against the general operations and the x87.
struct SoftOrbit {
    SoftExtended zr, zi;
    int16_t steps;
    bool escaped;
    int16_t general_steps;
};
SoftOrbit soft_kernel_orbit(const PixelStart& pixel, int16_t steps);
