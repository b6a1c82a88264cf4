// The certified vector kernels: each pixel iterated in double precision on
// vector lanes beside a rigorous bound of its distance from the x87 orbit;
// a pixel whose escape test is ever in doubt is recomputed by the x87
// kernel. Every count is the plain loop's (the argument is in
// certified_lanes.h).
#pragma once
#include <cstdint>

#include "kernels/pixels.h"

// Whether this build and processor have the instruction set of a variant.
bool certified_avx512_supported();
bool certified_avx2_supported();

// Whether the calling thread's floating-point settings are those the
// argument needs: vector unit rounding to nearest without flush-to-zero or
// denormals-are-zero, x87 rounding to nearest with its 64-bit significand.
// When they do not hold, the kernels give every pixel to the x87 kernel.
bool certified_assumptions_hold();

// The counts of n pixels (count >= 1 gives 0..count; count < 1 gives 0),
// each that of iterate_pixel. Only for a variant the processor supports.
void certified_avx512_pixel_counts(const PixelStart* pixels, int n, int16_t count, int16_t* counts);
void certified_avx2_pixel_counts(const PixelStart* pixels, int n, int16_t count, int16_t* counts);

// Pixels through the certified kernels since the last reset, and how many
// of them were certified (the others went to the x87 kernel). Kept by all
// threads together.
struct CertifiedTally {
    int64_t pixels;
    int64_t certified;
};
CertifiedTally certified_tally();
void reset_certified_tally();

// The lane runners of the two variants' own units: the counts of the
// certified pixels into counts, the indices of the others into doubted;
// gives how many are in doubt. count >= 1.
int certified_lanes_avx512(const PixelStart* pixels, int n, int16_t count, int16_t* counts,
                           int32_t* doubted);
int certified_lanes_avx2(const PixelStart* pixels, int n, int16_t count, int16_t* counts,
                         int32_t* doubted);
