// What the certified variants share: the check of the floating-point
// settings, the kernel for the pixels in doubt (the x87 kernel where long
// double is the x87's format, the soft kernel elsewhere, taking turns with
// the pass), the tally.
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
std::atomic<int64_t> tally_taken_up{0};

}  // namespace

namespace {

// The pixels the pass leaves where no pass is run: to the x87 kernel
// where it computes the plain loop itself, to the soft kernel elsewhere.
// count < 1 gives 0.
void doubted_counts(const PixelStart* pixels, int n, int16_t count, int16_t* counts) {
    if constexpr (long_double_is_x87) {
        fast_pixel_counts(pixels, n, count, counts, 1);
    } else if (count < 1) {
        for (int i = 0; i < n; ++i) counts[i] = 0;
    } else {
        soft_pixel_counts(pixels, n, count, counts);
    }
}

using LaneRunner = int (*)(const CertifiedRun&);

// A part of the x87's z as a double within 2^-52 of its magnitude (its
// significand cut to 53 bits); false for a part the pass is not to take up:
// an encoding without the integer bit, or a magnitude outside 2^-900 ..
// 2^900, zero aside.
bool cut_to_double(SoftExtended v, double* out) {
    const int32_t biased = v.sign_exponent & 0x7fff;
    const uint64_t sign = static_cast<uint64_t>(v.sign_exponent >> 15) << 63;
    if (biased == 0 && v.significand == 0) {
        *out = __builtin_bit_cast(double, sign);
        return true;
    }
    const int32_t e = biased - 16383;
    if ((v.significand >> 63) == 0 || e < -900 || e > 900) return false;
    const uint64_t fraction = (v.significand >> 11) & ((uint64_t{1} << 52) - 1);
    *out = __builtin_bit_cast(double, sign | static_cast<uint64_t>(e + 1023) << 52 | fraction);
    return true;
}

// The pixels in doubt on the soft kernel, taking turns with the pass.
//
// A pixel falls into doubt when its bound has grown over many steps, seldom
// because the x87's own sum is near 4. From a point the x87 reached (the
// soft kernel computes it exactly) the pass can start again, its bound only
// that of the cut to double. So the soft kernel takes each pixel a quarter
// of the way to its first doubt (at least 32 updates), the pass tries from
// there, and each try that falls into doubt too gives the soft kernel
// another such stretch; after eight tries it takes the pixel to the end.
// The soft kernel's cycle check starts afresh at each stretch, which is
// still exact. (At the cardioid edge this leaves the soft kernel 40 % of
// the updates it made from the start, measured over a quarter, an eighth
// and a half; the tries cost the pass about 190 million updates there.)
void doubted_soft_counts(LaneRunner run, const PixelStart* pixels, const int16_t* doubted_at, int n,
                         int16_t count, int16_t* counts) {
    constexpr int batch = 256, tries_at_most = 8;
    for (int first = 0; first < n; first += batch) {
        const int m = n - first < batch ? n - first : batch;
        PixelStart p[batch], from[batch];
        SoftResume at[batch];
        CertifiedTakenUp up[batch];
        int16_t stretch[batch], got[batch], again[batch], again_at[batch];
        int32_t in_doubt[batch];
        int index[batch], tries[batch], back[batch];
        for (int k = 0; k < m; ++k) {
            p[k] = pixels[first + k];
            const int quarter = doubted_at[first + k] / 4;
            stretch[k] = static_cast<int16_t>(quarter > 32 ? quarter : 32);
            at[k] = {soft_from_double(p[k].zr), soft_from_double(p[k].zi), 0,
                     stretch[k] < count ? stretch[k] : count};
            index[k] = first + k;
            tries[k] = 0;
        }
        int pending = m;
        while (pending > 0) {
            soft_resumed_counts(p, at, pending, count, got);
            int tried = 0;
            for (int k = 0; k < pending; ++k) {
                if (got[k] >= 0) continue;
                double zr = 0.0, zi = 0.0;
                if (tries[k] < tries_at_most && cut_to_double(at[k].zr, &zr) &&
                    cut_to_double(at[k].zi, &zi)) {
                    // |Z - z| <= |Xr - zr| + |Xi - zi| < 2^-52 (|zr| + |zi|),
                    // and the rounded sum is more than half of that sum.
                    from[tried] = {p[k].cr, p[k].ci, zr, zi};
                    up[tried] = {at[k].steps, (__builtin_fabs(zr) + __builtin_fabs(zi)) * 0x1p-51};
                    back[tried++] = k;
                } else {
                    at[k].stop = count;
                }
            }
            if (tried > 0) {
                const int nd = run({from, up, tried, count, again, in_doubt, again_at});
                tally_taken_up += tried - nd;
                for (int i = 0; i < tried; ++i) got[back[i]] = again[i];
                for (int i = 0; i < nd; ++i) {
                    const int k = back[in_doubt[i]];
                    got[k] = -1;
                    const int stop = ++tries[k] < tries_at_most ? at[k].steps + stretch[k] : count;
                    at[k].stop = static_cast<int16_t>(stop < count ? stop : count);
                }
            }
            int kept = 0;
            for (int k = 0; k < pending; ++k) {
                if (got[k] >= 0) {
                    counts[index[k]] = got[k];
                    continue;
                }
                p[kept] = p[k];
                at[kept] = at[k];
                stretch[kept] = stretch[k];
                index[kept] = index[k];
                tries[kept++] = tries[k];
            }
            pending = kept;
        }
    }
}

// take_turns: the pixels in doubt on the soft kernel, taking turns with the
// pass; otherwise as doubted_counts gives them.
void certified_pixel_counts(LaneRunner run, bool take_turns, const PixelStart* pixels, int n,
                            int16_t count, int16_t* counts) {
    if (n <= 0) return;
    if (count < 1 || !certified_assumptions_hold()) {
        doubted_counts(pixels, n, count, counts);
        tally_pixels += n;
        return;
    }
    // Pieces of a bounded size keep the lists of pixels in doubt on the stack.
    constexpr int piece = 1024;
    int32_t doubted[piece];
    int16_t doubted_at[piece];
    PixelStart again[piece];
    int16_t again_counts[piece];
    int64_t certified = 0;
    for (int first = 0; first < n; first += piece) {
        const int m = n - first < piece ? n - first : piece;
        const int nd =
            run({pixels + first, nullptr, m, count, counts + first, doubted, doubted_at});
        for (int i = 0; i < nd; ++i) again[i] = pixels[first + doubted[i]];
        if (take_turns)
            doubted_soft_counts(run, again, doubted_at, nd, count, again_counts);
        else
            doubted_counts(again, nd, count, again_counts);
        for (int i = 0; i < nd; ++i) counts[first + doubted[i]] = again_counts[i];
        certified += m - nd;
    }
    tally_pixels += n;
    tally_certified += certified;
}

// The pass leaves its pixels in doubt to the x87 kernel where it computes
// the plain loop itself, to the soft kernel elsewhere.
constexpr bool soft_for_doubt = !long_double_is_x87;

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
    certified_pixel_counts(certified_lanes_scalar, soft_for_doubt, pixels, n, count, counts);
}

#if VORKAS_TARGET_X86_64

bool certified_avx512_supported() { return __builtin_cpu_supports("avx512f"); }
bool certified_avx2_supported() { return __builtin_cpu_supports("avx2"); }

void certified_avx512_pixel_counts(const PixelStart* pixels, int n, int16_t count,
                                   int16_t* counts) {
    certified_pixel_counts(certified_lanes_avx512, soft_for_doubt, pixels, n, count, counts);
}

void certified_avx2_pixel_counts(const PixelStart* pixels, int n, int16_t count, int16_t* counts) {
    certified_pixel_counts(certified_lanes_avx2, soft_for_doubt, pixels, n, count, counts);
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
    certified_pixel_counts(certified_lanes_neon, soft_for_doubt, pixels, n, count, counts);
}
#endif

#if VORKAS_TARGET_WASM
void certified_simd128_pixel_counts(const PixelStart* pixels, int n, int16_t count,
                                    int16_t* counts) {
    certified_pixel_counts(certified_lanes_simd128, soft_for_doubt, pixels, n, count, counts);
}
#endif

void certified_scalar_soft_pixel_counts(const PixelStart* pixels, int n, int16_t count,
                                        int16_t* counts) {
    certified_pixel_counts(certified_lanes_scalar, true, pixels, n, count, counts);
}

CertifiedTally certified_tally() {
    return {tally_pixels.load(), tally_certified.load(), tally_taken_up.load()};
}

void reset_certified_tally() {
    tally_pixels = 0;
    tally_certified = 0;
    tally_taken_up = 0;
}
