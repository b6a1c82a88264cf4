// The arithmetic at the heart of the extended-precision model, shared by
// the general operations (soft_extended.cpp) and the soft kernel's fast
// path. Operands are finite, non-zero and normalised: value = m * 2^(e-63)
// with bit 63 of m set. Results are exact up to a sticky bit, as a 128-bit
// significand hi:lo (bit 127 set) at exponent e: value = hi:lo * 2^(e-127).
#pragma once
#include <bit>
#include <cstdint>

#include "render/soft_extended.h"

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

inline WideProduct multiply_words(uint64_t a, uint64_t b) {
#if defined(__SIZEOF_INT128__)
    unsigned __int128 p = static_cast<unsigned __int128>(a) * b;
    return {static_cast<uint64_t>(p >> 64), static_cast<uint64_t>(p)};
#else
    return wide_multiply_by_halves(a, b);
#endif
}

inline Exact multiply(Unpacked x, Unpacked y) {
    WideProduct p = multiply_words(x.m, y.m);
    // The product lies in [2^126, 2^128): at most one shift normalises it.
    const uint32_t top = static_cast<uint32_t>(p.hi >> 63);
    const uint32_t shift = 1 - top;
    const uint64_t hi = (p.hi << shift) | ((p.lo >> 63) & shift);
    const uint64_t lo = p.lo << shift;
    return {hi, lo, x.e + y.e + static_cast<int32_t>(top), x.s ^ y.s, false};
}

// m shifted right by d (0..127) into a 128-bit window, the bits shifted out
// of it folded into bit 0 (sticky).
inline void shift_into_window(uint64_t m, int32_t d, uint64_t* hi, uint64_t* lo) {
    if (d < 64) {
        *hi = m >> d;
        *lo = (m << (63 - d)) << 1;
    } else {
        const int32_t r = d - 64;
        *hi = 0;
        *lo = (m >> r) | (((m << (63 - r)) << 1) != 0 ? 1 : 0);
    }
}

inline Exact add(Unpacked x, Unpacked y) {
    // |x| >= |y| from here on; the result takes x's sign.
    if (x.e < y.e || (x.e == y.e && x.m < y.m)) {
        Unpacked t = x;
        x = y;
        y = t;
    }
    int32_t d = x.e - y.e;
    if (d > 127) d = 127;
    uint64_t yh, yl;
    shift_into_window(y.m, d, &yh, &yl);
    if (x.s == y.s) {
        const uint64_t sum = x.m + yh;
        if (sum < x.m)  // carry out: one place right, the bit out is sticky
            return {(sum >> 1) | (uint64_t{1} << 63), (sum << 63) | (yl >> 1) | (yl & 1), x.e + 1,
                    x.s, false};
        return {sum, yl, x.e, x.s, false};
    }
    uint64_t lo = 0 - yl;
    uint64_t hi = x.m - yh - (yl != 0 ? 1 : 0);
    int32_t e = x.e;
    if (hi == 0) {
        if (lo == 0) return {0, 0, 0, 0, true};
        hi = lo;
        lo = 0;
        e -= 64;
    }
    const int lz = std::countl_zero(hi);
    if (lz != 0) {
        hi = (hi << lz) | (lo >> (64 - lz));
        lo <<= lz;
        e -= lz;
    }
    return {hi, lo, e, x.s, false};
}

// Round to nearest even at 64 bits where the exponent needs no care (no
// overflow, no underflow): the result as an Unpacked value.
inline Unpacked round_in_range(const Exact& r) {
    const uint64_t up = (r.lo >> 63) & (((r.lo << 1) != 0) | (r.hi & 1));
    const uint64_t m = r.hi + up;
    if (m == 0) return {uint64_t{1} << 63, r.e + 1, r.s};
    return {m, r.e, r.s};
}

}  // namespace soft_core
