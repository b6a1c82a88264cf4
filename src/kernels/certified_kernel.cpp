// What the two certified variants share: the check of the floating-point
// settings, the x87 kernel for the pixels in doubt, the tally.
#include "kernels/certified_kernel.h"

#include <atomic>

#include "kernels/target.h"
#include "kernels/x87_kernel.h"

#if VORKAS_TARGET_X86_64
#include <xmmintrin.h>
#define VORKAS_CERTIFIED 1
#endif

namespace {

std::atomic<int64_t> tally_pixels{0};
std::atomic<int64_t> tally_certified{0};

}  // namespace

#ifdef VORKAS_CERTIFIED

namespace {

using LaneRunner = int (*)(const PixelStart*, int, int16_t, int16_t*, int32_t*);

void certified_pixel_counts(LaneRunner run, const PixelStart* pixels, int n, int16_t count,
                            int16_t* counts) {
    if (n <= 0) return;
    if (count < 1 || !certified_assumptions_hold()) {
        fast_pixel_counts(pixels, n, count, counts, 1);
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
        fast_pixel_counts(again, nd, count, again_counts, 1);
        for (int i = 0; i < nd; ++i) counts[first + doubted[i]] = again_counts[i];
        certified += m - nd;
    }
    tally_pixels += n;
    tally_certified += certified;
}

}  // namespace

bool certified_avx512_supported() { return __builtin_cpu_supports("avx512f"); }
bool certified_avx2_supported() { return __builtin_cpu_supports("avx2"); }

bool certified_assumptions_hold() {
    // MXCSR: rounding control (bits 13-14) to nearest, flush-to-zero (15)
    // and denormals-are-zero (6) off. x87 control word: rounding (10-11) to
    // nearest, precision (8-9) extended.
    const unsigned mxcsr = _mm_getcsr();
    uint16_t x87 = 0;
    asm volatile("fnstcw %0" : "=m"(x87));
    return (mxcsr & 0xE040u) == 0 && (x87 & 0x0F00u) == 0x0300u;
}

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
bool certified_assumptions_hold() { return false; }

void certified_avx512_pixel_counts(const PixelStart* pixels, int n, int16_t count,
                                   int16_t* counts) {
    fast_pixel_counts(pixels, n, count, counts, 1);
}

void certified_avx2_pixel_counts(const PixelStart* pixels, int n, int16_t count, int16_t* counts) {
    fast_pixel_counts(pixels, n, count, counts, 1);
}

#endif

CertifiedTally certified_tally() { return {tally_pixels.load(), tally_certified.load()}; }

void reset_certified_tally() {
    tally_pixels = 0;
    tally_certified = 0;
}
