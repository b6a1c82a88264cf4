// The certified kernels: each pixel iterated in double precision on vector
// lanes (or scalar ones) beside a rigorous bound of its distance from the
// x87 orbit; a pixel whose escape test is ever in doubt is recomputed by
// the x87 kernel where long double is the x87's format, by the soft kernel
// elsewhere. Every count is the plain loop's (the argument is in
// certified_lanes.h).
#pragma once
#include <cstdint>

#include "kernels/pixels.h"

// Whether this build and processor have the instruction set of a variant.
bool certified_avx512_supported();
bool certified_avx2_supported();

// Whether the calling thread's floating-point settings are those the
// argument needs: doubles rounding to nearest without flush-to-zero or
// denormals-are-zero (x86's MXCSR, aarch64's FPCR; WebAssembly has no other
// mode), and on x86 the x87 rounding to nearest with its 64-bit
// significand. When they do not hold, the kernels give every pixel to the
// kernel for the pixels in doubt.
bool certified_assumptions_hold();

// The counts of n pixels (count >= 1 gives 0..count; count < 1 gives 0),
// each that of iterate_pixel. Only for a variant the processor supports.
void certified_avx512_pixel_counts(const PixelStart* pixels, int n, int16_t count, int16_t* counts);
void certified_avx2_pixel_counts(const PixelStart* pixels, int n, int16_t count, int16_t* counts);
// In scalar double, on any machine; NEON on aarch64; WebAssembly SIMD in
// the page (the last two only there).
void certified_scalar_pixel_counts(const PixelStart* pixels, int n, int16_t count, int16_t* counts);
void certified_neon_pixel_counts(const PixelStart* pixels, int n, int16_t count, int16_t* counts);
void certified_simd128_pixel_counts(const PixelStart* pixels, int n, int16_t count,
                                    int16_t* counts);

// The scalar pass with its pixels in doubt on the soft kernel, as where
// long double is not the x87's, on any machine: for the tests.
void certified_scalar_soft_pixel_counts(const PixelStart* pixels, int n, int16_t count,
                                        int16_t* counts);

// Pixels through the certified kernels since the last reset, and how many
// of them were certified (the others went to the kernel for the pixels in
// doubt), and of those how many the pass finished after the soft kernel
// had taken them part of the way. Kept by all threads together.
struct CertifiedTally {
    int64_t pixels;
    int64_t certified;
    int64_t taken_up;
};
CertifiedTally certified_tally();
void reset_certified_tally();

// What a lane runner of a variant's own unit is given and gives: the
// counts of the certified pixels into counts, the indices of the others
// into doubted and the updates made before their doubt into doubted_at;
// it returns how many are in doubt. count >= 1. taken_up, when not null,
// takes up orbits from points the x87 loop reached: pixel i's z is a
// double within taken_up[i].bound (complex modulus) of the x87's z after
// taken_up[i].steps updates.
struct CertifiedTakenUp {
    int16_t steps;
    double bound;
};
struct CertifiedRun {
    const PixelStart* pixels;
    const CertifiedTakenUp* taken_up;
    int n;
    int16_t count;
    int16_t* counts;
    int32_t* doubted;
    int16_t* doubted_at;
};
int certified_lanes_avx512(const CertifiedRun& run);
int certified_lanes_avx2(const CertifiedRun& run);
int certified_lanes_scalar(const CertifiedRun& run);
int certified_lanes_neon(const CertifiedRun& run);
int certified_lanes_simd128(const CertifiedRun& run);
