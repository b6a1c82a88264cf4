#include "kernels/soft_extended.h"

#include <bit>
#include <cstring>

#include "kernels/soft_extended_core.h"

namespace {

using soft_core::Exact;
using soft_core::Unpacked;

constexpr int32_t bias = 16383;
constexpr uint16_t exponent_mask = 0x7fff;
constexpr uint64_t integer_bit = uint64_t{1} << 63;
constexpr uint64_t quiet_bit = uint64_t{1} << 62;
// What the x87 answers to an invalid operation: the "real indefinite".
constexpr SoftExtended indefinite = {integer_bit | quiet_bit, 0xffff};

enum class Kind { zero, finite, infinity, nan, unsupported };

uint32_t sign_of(SoftExtended x) { return x.sign_exponent >> 15; }

Kind kind_of(SoftExtended x) {
    const uint16_t e = x.sign_exponent & exponent_mask;
    const bool integer = (x.significand & integer_bit) != 0;
    if (e == exponent_mask) {
        if (!integer) return Kind::unsupported;  // pseudo-infinity, pseudo-NaN
        return (x.significand << 1) == 0 ? Kind::infinity : Kind::nan;
    }
    if (e == 0) return x.significand == 0 ? Kind::zero : Kind::finite;
    return integer ? Kind::finite : Kind::unsupported;  // unnormal
}

// A finite non-zero value, normalised. Denormals and pseudo-denormals (the
// integer bit set under a zero exponent) both weigh as exponent 1.
Unpacked unpack(SoftExtended x) {
    const int32_t e = x.sign_exponent & exponent_mask;
    if (e != 0) return {x.significand, e - bias, sign_of(x)};
    const int lz = std::countl_zero(x.significand);
    return {x.significand << lz, 1 - bias - lz, sign_of(x)};
}

SoftExtended signed_zero(uint32_t s) { return {0, static_cast<uint16_t>(s << 15)}; }
SoftExtended infinity(uint32_t s) {
    return {integer_bit, static_cast<uint16_t>((s << 15) | exponent_mask)};
}

// Rounds hi:lo (bit 127 set) at exponent e to nearest even, with gradual
// underflow: a value below the smallest normal is first shifted to the
// denormal position and then rounded once there, as the x87 does with
// underflow masked.
SoftExtended round_and_pack(uint64_t hi, uint64_t lo, int64_t e, uint32_t s) {
    int64_t biased = e + bias;
    if (biased <= 0) {
        const int64_t shift = 1 - biased;
        if (shift >= 128) {
            lo = (hi | lo) != 0 ? 1 : 0;
            hi = 0;
        } else if (shift >= 64) {
            const int r = static_cast<int>(shift - 64);
            const uint64_t lost = ((hi << (63 - r)) << 1) | lo;
            lo = (hi >> r) | (lost != 0 ? 1 : 0);
            hi = 0;
        } else {
            const int r = static_cast<int>(shift);
            const uint64_t lost = lo << (64 - r);
            lo = (hi << (64 - r)) | (lo >> r) | (lost != 0 ? 1 : 0);
            hi >>= r;
        }
        biased = 0;
    }
    const bool up = (lo >> 63) != 0 && ((lo << 1) != 0 || (hi & 1) != 0);
    if (up) {
        hi += 1;
        if (hi == 0) {
            hi = integer_bit;
            biased += 1;
        } else if (biased == 0 && (hi & integer_bit) != 0) {
            biased = 1;  // a denormal rounded up to the smallest normal
        }
    }
    if (biased >= exponent_mask) return infinity(s);
    return {hi, static_cast<uint16_t>((s << 15) | static_cast<uint16_t>(biased))};
}

SoftExtended pack(const Exact& r) {
    if (r.zero) return signed_zero(0);  // x + (-x) is +0 when rounding to nearest
    return round_and_pack(r.hi, r.lo, r.e, r.s);
}

SoftExtended quieted(SoftExtended x) { return {x.significand | quiet_bit, x.sign_exponent}; }

// The x87's choice when an operand is a NaN: a quiet NaN before a
// signalling one, between two of a kind the larger significand (the
// positive one on a tie), always returned quiet.
SoftExtended nan_result(SoftExtended x, Kind kx, SoftExtended y, Kind ky) {
    if (kx != Kind::nan) return quieted(y);
    if (ky != Kind::nan) return quieted(x);
    const bool qx = (x.significand & quiet_bit) != 0, qy = (y.significand & quiet_bit) != 0;
    if (qx != qy) return qx ? x : y;
    if (x.significand != y.significand) return quieted(x.significand > y.significand ? x : y);
    return quieted(sign_of(x) == 0 ? x : y);
}

// Refused encodings make any operation invalid, even beside a NaN.
bool special_result(SoftExtended x, Kind kx, SoftExtended y, Kind ky, SoftExtended* result) {
    if (kx == Kind::unsupported || ky == Kind::unsupported) {
        *result = indefinite;
        return true;
    }
    if (kx == Kind::nan || ky == Kind::nan) {
        *result = nan_result(x, kx, y, ky);
        return true;
    }
    return false;
}

SoftExtended add_signed(SoftExtended x, Kind kx, SoftExtended y, Kind ky) {
    if (kx == Kind::infinity || ky == Kind::infinity) {
        if (kx == Kind::infinity && ky == Kind::infinity && sign_of(x) != sign_of(y))
            return indefinite;
        return kx == Kind::infinity ? x : y;
    }
    if (kx == Kind::zero && ky == Kind::zero)
        return signed_zero(sign_of(x) & sign_of(y));  // -0 only for -0 + -0
    // x + 0 is x, but in its canonical encoding (a pseudo-denormal becomes
    // the normal of the same value).
    if (ky == Kind::zero) {
        Unpacked u = unpack(x);
        return round_and_pack(u.m, 0, u.e, u.s);
    }
    if (kx == Kind::zero) {
        Unpacked u = unpack(y);
        return round_and_pack(u.m, 0, u.e, u.s);
    }
    return pack(soft_core::add(unpack(x), unpack(y)));
}

}  // namespace

SoftExtended soft_from_double(double value) {
    uint64_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    const uint32_t s = static_cast<uint32_t>(bits >> 63);
    const int32_t e = static_cast<int32_t>((bits >> 52) & 0x7ff);
    const uint64_t fraction = bits & ((uint64_t{1} << 52) - 1);
    if (e == 0x7ff) {
        if (fraction == 0) return infinity(s);
        // Loading a signalling NaN quiets it.
        return {integer_bit | quiet_bit | (fraction << 11),
                static_cast<uint16_t>((s << 15) | exponent_mask)};
    }
    if (e == 0) {
        if (fraction == 0) return signed_zero(s);
        // Every double denormal is a normal extended value.
        const int lz = std::countl_zero(fraction);
        return {
            fraction << lz,
            static_cast<uint16_t>((s << 15) | static_cast<uint32_t>(1 - 1023 - (lz - 11) + bias))};
    }
    return {integer_bit | (fraction << 11),
            static_cast<uint16_t>((s << 15) | static_cast<uint32_t>(e - 1023 + bias))};
}

SoftExtended soft_add(SoftExtended x, SoftExtended y) {
    const Kind kx = kind_of(x), ky = kind_of(y);
    SoftExtended result;
    if (special_result(x, kx, y, ky, &result)) return result;
    return add_signed(x, kx, y, ky);
}

SoftExtended soft_subtract(SoftExtended x, SoftExtended y) {
    const Kind kx = kind_of(x), ky = kind_of(y);
    SoftExtended result;
    // NaNs keep their own signs, so they are chosen before y is negated.
    if (special_result(x, kx, y, ky, &result)) return result;
    y.sign_exponent ^= 0x8000;
    return add_signed(x, kx, y, ky);
}

SoftExtended soft_multiply(SoftExtended x, SoftExtended y) {
    const Kind kx = kind_of(x), ky = kind_of(y);
    SoftExtended result;
    if (special_result(x, kx, y, ky, &result)) return result;
    const uint32_t s = sign_of(x) ^ sign_of(y);
    if (kx == Kind::infinity || ky == Kind::infinity) {
        if (kx == Kind::zero || ky == Kind::zero) return indefinite;
        return infinity(s);
    }
    if (kx == Kind::zero || ky == Kind::zero) return signed_zero(s);
    Exact r = soft_core::multiply(unpack(x), unpack(y));
    return round_and_pack(r.hi, r.lo, r.e, r.s);
}

namespace {

// hi:lo divided by d (hi < d): the quotient, the remainder in *rest.
uint64_t divide_words(uint64_t hi, uint64_t lo, uint64_t d, uint64_t* rest) {
#if defined(__SIZEOF_INT128__)
    const soft_core::uint128 n = (static_cast<soft_core::uint128>(hi) << 64) | lo;
    *rest = static_cast<uint64_t>(n % d);
    return static_cast<uint64_t>(n / d);
#else
    return wide_divide_bit_by_bit(hi, lo, d, rest);
#endif
}

}  // namespace

SoftExtended soft_divide(SoftExtended x, SoftExtended y) {
    const Kind kx = kind_of(x), ky = kind_of(y);
    SoftExtended result;
    if (special_result(x, kx, y, ky, &result)) return result;
    const uint32_t s = sign_of(x) ^ sign_of(y);
    if (kx == Kind::infinity) return ky == Kind::infinity ? indefinite : infinity(s);
    if (ky == Kind::infinity) return signed_zero(s);
    if (ky == Kind::zero) return kx == Kind::zero ? indefinite : infinity(s);
    if (kx == Kind::zero) return signed_zero(s);
    const Unpacked a = unpack(x), b = unpack(y);
    // a.m / b.m lies in (1/2, 2): its first 64 bits past the point of 2^-63
    // and 64 more, the remainder beyond them as a sticky bit.
    uint64_t rest;
    uint64_t top = 0;
    uint64_t numerator_hi = a.m;
    if (numerator_hi >= b.m) {  // the quotient's integer bit
        top = 1;
        numerator_hi -= b.m;
    }
    const uint64_t q1 = divide_words(numerator_hi, 0, b.m, &rest);
    const uint64_t q2 = divide_words(rest, 0, b.m, &rest);
    // top.q1 q2 is the quotient times 2^128 (in units of 2^-128).
    uint64_t hi, lo;
    int64_t e = static_cast<int64_t>(a.e) - b.e;
    if (top != 0) {
        hi = (uint64_t{1} << 63) | (q1 >> 1);
        lo = (q1 << 63) | (q2 >> 1) | (q2 & 1);
    } else {
        hi = q1;  // a.m < b.m: the quotient is above 1/2, so bit 63 is set
        lo = q2;
        e -= 1;
    }
    lo |= rest != 0 ? 1 : 0;
    return round_and_pack(hi, lo, e, s);
}

int32_t soft_truncate(SoftExtended x) {
    if (kind_of(x) != Kind::finite) return 0;
    const Unpacked u = unpack(x);
    if (u.e < 0) return 0;
    const int32_t magnitude = static_cast<int32_t>(u.m >> (63 - u.e));
    return u.s != 0 ? -magnitude : magnitude;
}

SoftOrder soft_compare(SoftExtended x, SoftExtended y) {
    const Kind kx = kind_of(x), ky = kind_of(y);
    if (kx == Kind::nan || ky == Kind::nan || kx == Kind::unsupported || ky == Kind::unsupported)
        return SoftOrder::unordered;
    if (kx == Kind::zero && ky == Kind::zero) return SoftOrder::equal;
    // Ordered by sign, then magnitude: an infinity as the largest exponent,
    // a zero as the smallest, finite values normalised.
    auto key = [](SoftExtended v, Kind k, uint32_t* s, int32_t* e, uint64_t* m) {
        *s = sign_of(v);
        if (k == Kind::zero) {
            *e = INT32_MIN;
            *m = 0;
        } else if (k == Kind::infinity) {
            *e = INT32_MAX;
            *m = integer_bit;
        } else {
            Unpacked u = unpack(v);
            *e = u.e;
            *m = u.m;
        }
    };
    uint32_t sx, sy;
    int32_t ex, ey;
    uint64_t mx, my;
    key(x, kx, &sx, &ex, &mx);
    key(y, ky, &sy, &ey, &my);
    if (kx == Kind::zero) sx = sy ^ 1;  // a zero sits between the signs
    if (ky == Kind::zero) sy = sx ^ 1;
    if (sx != sy) return sx ? SoftOrder::less : SoftOrder::greater;
    if (ex == ey && mx == my) return SoftOrder::equal;
    const bool larger = ex != ey ? ex > ey : mx > my;
    return larger != (sx != 0) ? SoftOrder::greater : SoftOrder::less;
}

uint64_t wide_divide_bit_by_bit(uint64_t hi, uint64_t lo, uint64_t d, uint64_t* rest) {
    uint64_t q = 0;
    for (int i = 0; i < 64; ++i) {
        const bool top = (hi >> 63) != 0;
        hi = (hi << 1) | (lo >> 63);
        lo <<= 1;
        q <<= 1;
        if (top || hi >= d) {
            hi -= d;
            q |= 1;
        }
    }
    *rest = hi;
    return q;
}

WideProduct wide_multiply(uint64_t a, uint64_t b) { return soft_core::multiply_words(a, b); }

WideProduct wide_multiply_by_halves(uint64_t a, uint64_t b) {
    return soft_core::multiply_by_halves(a, b);
}
