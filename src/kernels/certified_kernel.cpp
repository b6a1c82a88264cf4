// What the certified variants share: the check of the floating-point
// settings, the kernel for the pixels in doubt (the x87 kernel where long
// double is the x87's format, the soft kernel elsewhere), the tally.
#include "kernels/certified_kernel.h"

#include <atomic>

#include "kernels/soft_kernel.h"
#include "kernels/target.h"
#include "kernels/x87_kernel.h"

#if VORKAS_TARGET_X86_64
#include <xmmintrin.h>
#endif

namespace {

std::atomic<int64_t> tally_pixels{0};
std::atomic<int64_t> tally_certified{0};

}  // namespace

namespace {

// The pixels the pass leaves: to the x87 kernel where it computes the
// plain loop itself, to the soft kernel elsewhere. count < 1 gives 0.
void doubted_counts(const PixelStart* pixels, int n, int16_t count, int16_t* counts) {
    if constexpr (long_double_is_x87) {
        fast_pixel_counts(pixels, n, count, counts, 1);
    } else if (count < 1) {
        for (int i = 0; i < n; ++i) counts[i] = 0;
    } else {
        soft_pixel_counts(pixels, n, count, counts);
    }
}

using LaneRunner = int (*)(const PixelStart*, int, int16_t, int16_t*, int32_t*);

void certified_pixel_counts(LaneRunner run, const PixelStart* pixels, int n, int16_t count,
                            int16_t* counts) {
    if (n <= 0) return;
    if (count < 1 || !certified_assumptions_hold()) {
        doubted_counts(pixels, n, count, counts);
        tally_pixels += n;
        return;
    }
    // Pieces of a bounded size keep the lists of pixels in doubt on the stack.
    constexpr int piece = 1024;
    int32_t doubted[piece];
    PixelStart again[piece];
    int16_t again_counts[piece];
    int64_t certified = 0;
    for (int first = 0; first < n; first += piece) {
        const int m = n - first < piece ? n - first : piece;
        const int nd = run(pixels + first, m, count, counts + first, doubted);
        for (int i = 0; i < nd; ++i) again[i] = pixels[first + doubted[i]];
        doubted_counts(again, nd, count, again_counts);
        for (int i = 0; i < nd; ++i) counts[first + doubted[i]] = again_counts[i];
        certified += m - nd;
    }
    tally_pixels += n;
    tally_certified += certified;
}

#if !VORKAS_TARGET_X86_64 && !VORKAS_TARGET_AARCH64 && !VORKAS_TARGET_WASM
// Elsewhere the settings are probed: rounding to nearest with ties to
// even, subnormal results kept and subnormal operands read as they are.
bool ieee_doubles_as_needed() {
    volatile double one = 1.0, half_ulp = 0x1p-53, over_half = 0x1.8p-53, least = 0x1p-1074;
    volatile double smallest_normal = 0x1p-1022, half = 0.5;
    const bool nearest = one + half_ulp == 1.0 && (1.0 + 0x1p-52) + half_ulp == 1.0 + 0x1p-51 &&
                         one + over_half == 1.0 + 0x1p-52 && -one - half_ulp == -1.0;
    const bool subnormals = smallest_normal * half == 0x1p-1023 && least + least == 0x1p-1073;
    return nearest && subnormals;
}
#endif

}  // namespace

bool certified_assumptions_hold() {
#if VORKAS_TARGET_X86_64
    // MXCSR: rounding control (bits 13-14) to nearest, flush-to-zero (15)
    // and denormals-are-zero (6) off. x87 control word: rounding (10-11) to
    // nearest, precision (8-9) extended.
    const unsigned mxcsr = _mm_getcsr();
    uint16_t x87 = 0;
    asm volatile("fnstcw %0" : "=m"(x87));
    return (mxcsr & 0xE040u) == 0 && (x87 & 0x0F00u) == 0x0300u;
#elif VORKAS_TARGET_AARCH64
    // FPCR: rounding mode (bits 22-23) to nearest, flush-to-zero (24) off,
    // and where the processor has them the alternate handling (1) and
    // flushing of inputs (0) off.
    uint64_t fpcr = 0;
    asm volatile("mrs %0, fpcr" : "=r"(fpcr));
    return (fpcr & ((uint64_t{3} << 22) | (uint64_t{1} << 24) | 3u)) == 0;
#elif VORKAS_TARGET_WASM
    // No mode to set: see certified_simd128.cpp.
    return true;
#else
    return ieee_doubles_as_needed();
#endif
}

void certified_scalar_pixel_counts(const PixelStart* pixels, int n, int16_t count,
                                   int16_t* counts) {
    certified_pixel_counts(certified_lanes_scalar, pixels, n, count, counts);
}

#if VORKAS_TARGET_X86_64

bool certified_avx512_supported() { return __builtin_cpu_supports("avx512f"); }
bool certified_avx2_supported() { return __builtin_cpu_supports("avx2"); }

void certified_avx512_pixel_counts(const PixelStart* pixels, int n, int16_t count,
                                   int16_t* counts) {
    certified_pixel_counts(certified_lanes_avx512, pixels, n, count, counts);
}

void certified_avx2_pixel_counts(const PixelStart* pixels, int n, int16_t count, int16_t* counts) {
    certified_pixel_counts(certified_lanes_avx2, pixels, n, count, counts);
}

#else

bool certified_avx512_supported() { return false; }
bool certified_avx2_supported() { return false; }

void certified_avx512_pixel_counts(const PixelStart* pixels, int n, int16_t count,
                                   int16_t* counts) {
    doubted_counts(pixels, n, count, counts);
}

void certified_avx2_pixel_counts(const PixelStart* pixels, int n, int16_t count, int16_t* counts) {
    doubted_counts(pixels, n, count, counts);
}

#endif

#if VORKAS_TARGET_AARCH64
void certified_neon_pixel_counts(const PixelStart* pixels, int n, int16_t count, int16_t* counts) {
    certified_pixel_counts(certified_lanes_neon, pixels, n, count, counts);
}
#endif

#if VORKAS_TARGET_WASM
void certified_simd128_pixel_counts(const PixelStart* pixels, int n, int16_t count,
                                    int16_t* counts) {
    certified_pixel_counts(certified_lanes_simd128, pixels, n, count, counts);
}
#endif

CertifiedTally certified_tally() { return {tally_pixels.load(), tally_certified.load()}; }

void reset_certified_tally() {
    tally_pixels = 0;
    tally_certified = 0;
}
