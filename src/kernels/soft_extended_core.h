// The arithmetic at the heart of the extended-precision model, shared by
// the general operations (soft_extended.cpp) and the soft kernel's fast
// path. Operands are finite, non-zero and normalised: value = m * 2^(e-63)
// with bit 63 of m set. Results are exact up to a sticky bit, as a 128-bit
// significand hi:lo (bit 127 set) at exponent e: value = hi:lo * 2^(e-127).
#pragma once
#include <bit>
#include <cstdint>

#include "kernels/soft_extended.h"
#include "kernels/target.h"

// The kernel's speed depends on these being inlined into its step.
#if defined(__GNUC__)
#define SOFT_INLINE inline __attribute__((always_inline))
#else
#define SOFT_INLINE inline
#endif

namespace soft_core {

struct Unpacked {
    uint64_t m;
    int32_t e;
    uint32_t s;  // sign: 0 or 1
};

struct Exact {
    uint64_t hi, lo;
    int32_t e;
    uint32_t s;
    bool zero;  // an exact zero from x + (-x); then only s matters (0)
};

#if defined(__SIZEOF_INT128__)
__extension__ typedef unsigned __int128 uint128;
#endif

// By 32-bit halves: four 64-bit multiplies.
SOFT_INLINE WideProduct multiply_by_halves(uint64_t a, uint64_t b) {
    const uint64_t a0 = a & 0xffffffffu, a1 = a >> 32;
    const uint64_t b0 = b & 0xffffffffu, b1 = b >> 32;
    const uint64_t p00 = a0 * b0, p01 = a0 * b1, p10 = a1 * b0, p11 = a1 * b1;
    // The middle column, whose carries go into the top word.
    const uint64_t middle = (p00 >> 32) + (p01 & 0xffffffffu) + (p10 & 0xffffffffu);
    const uint64_t lo = (middle << 32) | (p00 & 0xffffffffu);
    const uint64_t hi = p11 + (p01 >> 32) + (p10 >> 32) + (middle >> 32);
    return {hi, lo};
}

// a^2 by halves: three multiplies, the cross term doubled by its shift
// (2 a1 a0 2^32 = a1 a0 2^33).
SOFT_INLINE WideProduct square_by_halves(uint64_t a) {
    const uint64_t a0 = a & 0xffffffffu, a1 = a >> 32;
    const uint64_t cross = a1 * a0;
    const uint64_t middle = cross << 33;
    const uint64_t lo = a0 * a0 + middle;
    return {a1 * a1 + (cross >> 31) + static_cast<uint64_t>(lo < middle), lo};
}

// Where the processor has a 64 x 64 -> 128 multiply, the compiler's 128-bit
// integer is that one instruction. WebAssembly has none: there clang makes
// an unsigned __int128 product a call of its 128 x 128 library routine
// (__multi3) through memory, with which the soft kernel's step took a
// quarter longer than with the halves inline.
#if defined(__SIZEOF_INT128__) && !VORKAS_TARGET_WASM
#define SOFT_NATIVE_WIDE_MULTIPLY 1
#else
#define SOFT_NATIVE_WIDE_MULTIPLY 0
#endif

SOFT_INLINE WideProduct multiply_words(uint64_t a, uint64_t b) {
#if SOFT_NATIVE_WIDE_MULTIPLY
    const uint128 p = static_cast<uint128>(a) * b;
    return {static_cast<uint64_t>(p >> 64), static_cast<uint64_t>(p)};
#else
    return multiply_by_halves(a, b);
#endif
}

SOFT_INLINE WideProduct square_word(uint64_t a) {
#if SOFT_NATIVE_WIDE_MULTIPLY
    return multiply_words(a, a);
#else
    return square_by_halves(a);
#endif
}

SOFT_INLINE Exact multiply(Unpacked x, Unpacked y) {
    WideProduct p = multiply_words(x.m, y.m);
    // The product lies in [2^126, 2^128): at most one shift normalises it.
    const uint32_t top = static_cast<uint32_t>(p.hi >> 63);
    const uint32_t shift = 1 - top;
    const uint64_t hi = (p.hi << shift) | ((p.lo >> 63) & shift);
    const uint64_t lo = p.lo << shift;
    return {hi, lo, x.e + y.e + static_cast<int32_t>(top), x.s ^ y.s, false};
}

// c ? x : y, left to the compiler (branch or conditional move): selecting
// by masks took a third more instructions and measured slower, although the
// iteration's data decides these branches at random.
SOFT_INLINE uint64_t select(bool c, uint64_t x, uint64_t y) { return c ? x : y; }

// m shifted right by d (0..127) into a 128-bit window, the bits shifted out
// of it folded into bit 0 (sticky).
SOFT_INLINE void shift_into_window(uint64_t m, int32_t d, uint64_t* hi, uint64_t* lo) {
    const int32_t r = d & 63;
    const uint64_t near_hi = m >> r;
    const uint64_t near_lo = (m << (63 - r)) << 1;
    const bool far = d >= 64;
    *hi = select(far, 0, near_hi);
    *lo = select(far, near_hi | static_cast<uint64_t>(near_lo != 0), near_lo);
}

SOFT_INLINE Exact add(Unpacked x, Unpacked y) {
    // |big| >= |small|; the result takes big's sign.
    const bool swap = (x.e < y.e) | ((x.e == y.e) & (x.m < y.m));
    const uint64_t big_m = select(swap, y.m, x.m), small_m = select(swap, x.m, y.m);
    const int32_t big_e =
        static_cast<int32_t>(select(swap, static_cast<uint32_t>(y.e), static_cast<uint32_t>(x.e)));
    const int32_t small_e = x.e + y.e - big_e;
    const uint32_t big_s = static_cast<uint32_t>(select(swap, y.s, x.s));
    const bool subtract = x.s != y.s;
    int32_t d = big_e - small_e;
    d = d > 127 ? 127 : d;
    uint64_t yh, yl;
    shift_into_window(small_m, d, &yh, &yl);

    // Same signs: the sum, one place right on a carry out (the bit out is
    // sticky).
    const uint64_t sum = big_m + yh;
    const bool carry = sum < big_m;
    const uint64_t sum_hi = select(carry, (sum >> 1) | (uint64_t{1} << 63), sum);
    const uint64_t sum_lo = select(carry, (sum << 63) | (yl >> 1) | (yl & 1), yl);

    // Different signs: the difference, normalised.
    uint64_t lo = 0 - yl;
    uint64_t hi = big_m - yh - static_cast<uint64_t>(yl != 0);
    int32_t e = big_e;
    if (subtract && hi == 0) {  // only after cancelling 64 places or more
        if (lo == 0) return {0, 0, 0, 0, true};
        hi = lo;
        lo = 0;
        e -= 64;
    }
    const int lz = std::countl_zero(hi) & 63;
    const uint64_t difference_hi = (hi << lz) | ((lo >> 1) >> (63 - lz));
    const uint64_t difference_lo = lo << lz;
    const int32_t sum_e = big_e + static_cast<int32_t>(carry);
    return {select(subtract, difference_hi, sum_hi), select(subtract, difference_lo, sum_lo),
            static_cast<int32_t>(
                select(subtract, static_cast<uint32_t>(e - lz), static_cast<uint32_t>(sum_e))),
            big_s, false};
}

// Round to nearest even at 64 bits where the exponent needs no care (no
// overflow, no underflow): the result as an Unpacked value.
SOFT_INLINE Unpacked round_in_range(const Exact& r) {
    const uint64_t up = (r.lo >> 63) & (((r.lo << 1) != 0) | (r.hi & 1));
    const uint64_t m = r.hi + up;
    if (m == 0) return {uint64_t{1} << 63, r.e + 1, r.s};
    return {m, r.e, r.s};
}

}  // namespace soft_core
