// The software extended-precision model against the processor's own x87
// arithmetic, bit for bit, over random operands of every class; and the
// hand-made 64x64 multiply against the compiler's 128-bit one.
#include "kernels/soft_extended.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <random>
#include <string>

#include "kernels/soft_extended_core.h"
#include "kernels/target.h"

namespace {

constexpr bool have_x87 = long_double_is_x87;

// How a random operand is made. Each class pins down a part of the format
// where a model goes wrong in its own way.
enum Class {
    zero,
    denormal,         // exponent 0, integer bit clear
    pseudo_denormal,  // exponent 0, integer bit set: accepted as input
    tiny,             // just above the smallest normal
    any_normal,       // any exponent
    near_one,         // where the iteration lives
    near_overflow,
    infinity,
    quiet_nan,
    signalling_nan,
    unnormal,        // non-zero exponent, integer bit clear: refused
    pseudo_special,  // all-ones exponent, integer bit clear: refused
    widened_double,
    class_count
};

struct Random {
    std::mt19937_64 bits;
    explicit Random(uint64_t seed) : bits(seed) {}
    uint64_t word() { return bits(); }
    uint64_t below(uint64_t n) { return bits() % n; }

    // Significands with long runs of equal bits reach the ties, carries and
    // exact cancellations that uniform bits almost never do.
    uint64_t significand() {
        uint64_t m = word();
        switch (below(6)) {
            case 0:
                return m;
            case 1:
                return m & ~((uint64_t{1} << below(64)) - 1);  // trailing zeros
            case 2:
                return m | ((uint64_t{1} << below(64)) - 1);  // trailing ones
            case 3:
                return ~uint64_t{0} << below(64);
            case 4:
                return (uint64_t{1} << 63) | (uint64_t{1} << below(63));
            default:
                return m & (~uint64_t{0} << 11);  // the precision of a double
        }
    }

    long double make(Class c, uint16_t exponent_hint, bool use_hint) {
        const uint16_t sign = static_cast<uint16_t>(below(2) << 15);
        uint64_t m = significand();
        uint16_t e = 0;
        const uint64_t top = uint64_t{1} << 63;
        switch (c) {
            case zero:
                m = 0;
                break;
            case denormal:
                m &= ~top;
                if (m == 0) m = 1;
                break;
            case pseudo_denormal:
                m |= top;
                break;
            case tiny:
                m |= top;
                e = static_cast<uint16_t>(1 + below(80));
                break;
            case any_normal:
                m |= top;
                e = static_cast<uint16_t>(1 + below(0x7ffe));
                break;
            case near_one:
                m |= top;
                e = static_cast<uint16_t>(16383 - 70 + below(80));
                break;
            case near_overflow:
                m |= top;
                e = static_cast<uint16_t>(0x7ffe - below(80));
                break;
            case infinity:
                m = top;
                e = 0x7fff;
                break;
            case quiet_nan:
                m |= top | (uint64_t{1} << 62);
                e = 0x7fff;
                break;
            case signalling_nan:
                m = (m | top) & ~(uint64_t{1} << 62);
                if ((m << 1) == 0) m |= 1;
                e = 0x7fff;
                break;
            case unnormal:
                m &= ~top;
                e = static_cast<uint16_t>(1 + below(0x7ffe));
                break;
            case pseudo_special:
                m &= ~top;
                e = 0x7fff;
                break;
            case widened_double: {
                uint64_t d = word();
                if (below(4) == 0) d &= ~(uint64_t{0x7ff} << 52);  // a double denormal
                if (below(8) == 0) d |= uint64_t{0x7ff} << 52;     // infinity or NaN
                double v;
                std::memcpy(&v, &d, sizeof v);
                return static_cast<long double>(v);
            }
            default:
                break;
        }
        // The second operand of a pair often sits near the first one's
        // exponent, where sums cancel and round.
        if (use_hint && e != 0 && e != 0x7fff) {
            int shifted = exponent_hint + static_cast<int>(below(141)) - 70;
            if (shifted >= 1 && shifted <= 0x7ffe) e = static_cast<uint16_t>(shifted);
        }
        long double x = 0;
        std::memcpy(&x, &m, 8);
        uint16_t se = static_cast<uint16_t>(sign | e);
        std::memcpy(reinterpret_cast<char*>(&x) + 8, &se, 2);
        return x;
    }
};

SoftExtended soft_of(long double x) {
    SoftExtended s;
    std::memcpy(&s.significand, &x, 8);
    std::memcpy(&s.sign_exponent, reinterpret_cast<const char*>(&x) + 8, 2);
    return s;
}

std::string show(SoftExtended x) {
    char text[40];
    std::snprintf(text, sizeof text, "%04x:%016llx", x.sign_exponent,
                  static_cast<unsigned long long>(x.significand));
    return text;
}

SoftOrder x87_order(long double x, long double y) {
    if (x < y) return SoftOrder::less;
    if (x == y) return SoftOrder::equal;
    if (x > y) return SoftOrder::greater;
    return SoftOrder::unordered;
}

// Operands pass through volatile so that the compiler computes nothing
// ahead and the x87 does every operation at run time.
struct Pair {
    volatile long double x, y;
};

int failures = 0;
void expect_same(const char* what, long double x, long double y, SoftExtended want,
                 SoftExtended got) {
    if (want == got) return;
    if (++failures > 20) return;
    ADD_FAILURE() << what << " of " << show(soft_of(x)) << " and " << show(soft_of(y)) << ": x87 "
                  << show(want) << ", model " << show(got);
}

// An operation's result bits: the first ten bytes of the long double.
SoftExtended bits_of(long double v) { return soft_of(v); }

void check_pair(long double x, long double y) {
    Pair p{x, y};
    const SoftExtended sx = soft_of(x), sy = soft_of(y);
    expect_same("sum", x, y, bits_of(p.x + p.y), soft_add(sx, sy));
    expect_same("difference", x, y, bits_of(p.x - p.y), soft_subtract(sx, sy));
    expect_same("product", x, y, bits_of(p.x * p.y), soft_multiply(sx, sy));
    expect_same("quotient", x, y, bits_of(p.x / p.y), soft_divide(sx, sy));
    const SoftOrder want = x87_order(p.x, p.y), got = soft_compare(sx, sy);
    if (want != got && ++failures <= 20)
        ADD_FAILURE() << "order of " << show(sx) << " and " << show(sy) << ": x87 "
                      << static_cast<int>(want) << ", model " << static_cast<int>(got);
}

TEST(SoftExtended, RandomPairsOfEveryClassMatchTheX87) {
    if (!have_x87) GTEST_SKIP() << "no x87 to compare with on this processor";
    failures = 0;
    Random random(20261224);
    int64_t pairs = 0;
    for (int cx = 0; cx < class_count; ++cx)
        for (int cy = 0; cy < class_count; ++cy)
            for (int k = 0; k < 12000; ++k, ++pairs) {
                long double x = random.make(static_cast<Class>(cx), 0, false);
                uint16_t hint;
                std::memcpy(&hint, reinterpret_cast<char*>(&x) + 8, 2);
                long double y = random.make(static_cast<Class>(cy), hint & 0x7fff, k % 2 == 0);
                check_pair(x, y);
            }
    EXPECT_EQ(failures, 0) << "of " << pairs << " pairs";
}

// Products and quotients that land in the denormal range or beyond the
// largest normal, which random exponents reach too rarely.
TEST(SoftExtended, ResultsAtBothEndsOfTheRangeMatchTheX87) {
    if (!have_x87) GTEST_SKIP() << "no x87 to compare with on this processor";
    failures = 0;
    Random random(7);
    for (int k = 0; k < 800000; ++k) {
        const bool low = k % 2 == 0;
        const bool quotient = k % 4 >= 2;
        long double x = random.make(near_one, 0, false), y = random.make(near_one, 0, false);
        SoftExtended sx = soft_of(x), sy = soft_of(y);
        // Exponents whose sum (or difference) is within 80 of either end.
        int ex = 1 + static_cast<int>(random.below(0x7ffe));
        int target = low ? 16383 - 16382 - 80 + static_cast<int>(random.below(90))
                         : 16383 + 16383 - 8 + static_cast<int>(random.below(16));
        int ey = quotient ? ex - target + 16383 : target - ex + 16383;
        if (ey < 1 || ey > 0x7ffe) continue;
        sx.sign_exponent = static_cast<uint16_t>((sx.sign_exponent & 0x8000) | ex);
        sy.sign_exponent = static_cast<uint16_t>((sy.sign_exponent & 0x8000) | ey);
        std::memcpy(reinterpret_cast<char*>(&x) + 8, &sx.sign_exponent, 2);
        std::memcpy(reinterpret_cast<char*>(&y) + 8, &sy.sign_exponent, 2);
        check_pair(x, y);
    }
    EXPECT_EQ(failures, 0);
}

long double from_bits(uint16_t se, uint64_t m) {
    long double x = 0;
    std::memcpy(&x, &m, 8);
    std::memcpy(reinterpret_cast<char*>(&x) + 8, &se, 2);
    return x;
}

// Every pair of the values at the format's edges, both signs: the borders
// of the denormals, of rounding up into the next binade and of overflow.
TEST(SoftExtended, EveryPairOfEdgeValuesMatchesTheX87) {
    if (!have_x87) GTEST_SKIP() << "no x87 to compare with on this processor";
    failures = 0;
    const uint64_t top = uint64_t{1} << 63, ones = ~uint64_t{0};
    const struct {
        uint16_t e;
        uint64_t m;
    } edges[] = {
        {0, 0},                          // zero
        {0, 1},                          // smallest denormal
        {0, top - 1},                    // largest denormal
        {0, top >> 1},                   // half the smallest normal
        {0, top},                        // pseudo-denormal
        {0, top | 1},                    // pseudo-denormal
        {1, top},                        // smallest normal
        {1, ones},                       //
        {0x3fff, top},                   // 1
        {0x3fff, top | 1},               // 1 + ulp
        {0x3fff, ones},                  // 2 - ulp
        {0x3ffe, ones},                  // 1 - ulp/2
        {0x3fbf, top},                   // 2^-64
        {0x3fc0, top | 1},               //
        {0x2000, top},                   // 2^-8191: its square is below the normals
        {0x2001, ones},                  //
        {0x5ffe, ones},                  // 2^8191-ish: its square is near overflow
        {0x7ffe, ones},                  // largest normal
        {0x7ffe, top},                   //
        {0x7fff, top},                   // infinity
        {0x7fff, top | (top >> 1)},      // indefinite's significand
        {0x7fff, top | 1},               // signalling NaN
        {0x7fff, top | (top >> 1) | 5},  // quiet NaN
        {0x3fff, top >> 1},              // unnormal
        {0x7fff, 0},                     // pseudo-infinity
    };
    for (auto a : edges)
        for (auto b : edges)
            for (int sa : {0, 0x8000})
                for (int sb : {0, 0x8000})
                    check_pair(from_bits(static_cast<uint16_t>(a.e | sa), a.m),
                               from_bits(static_cast<uint16_t>(b.e | sb), b.m));
    EXPECT_EQ(failures, 0);
}

TEST(SoftExtended, WideningEveryKindOfDoubleMatchesTheX87) {
    if (!have_x87) GTEST_SKIP() << "no x87 to compare with on this processor";
    failures = 0;
    Random random(11);
    const uint64_t edges[] = {0,
                              uint64_t{1} << 63,
                              1,
                              (uint64_t{1} << 52) - 1,
                              uint64_t{1} << 52,
                              0x7fefffffffffffffu,
                              0x7ff0000000000000u,
                              0x7ff0000000000001u,
                              0x7ff8000000000000u,
                              0xfff7ffffffffffffu};
    for (int k = 0; k < 1000000; ++k) {
        uint64_t d = k < 10 ? edges[k] : random.word();
        if (k >= 10 && k % 3 == 0) d &= ~(uint64_t{0x7ff} << 52);
        if (k >= 10 && k % 7 == 0) d |= uint64_t{0x7ff} << 52;
        double v;
        std::memcpy(&v, &d, sizeof v);
        volatile double vv = v;
        const SoftExtended want = soft_of(static_cast<long double>(vv));
        const SoftExtended got = soft_from_double(v);
        if (want != got && ++failures <= 20)
            ADD_FAILURE() << "double " << std::hex << d << ": x87 " << show(want) << ", model "
                          << show(got);
    }
    EXPECT_EQ(failures, 0);
}

// Without an x87 the model still has to keep the rules a picture relies on.
TEST(SoftExtended, SignedZerosAndInvalidOperations) {
    const SoftExtended plus_zero = soft_from_double(0.0), minus_zero = soft_from_double(-0.0);
    const SoftExtended one = soft_from_double(1.0),
                       inf = soft_from_double(std::numeric_limits<double>::infinity());
    const SoftExtended indefinite = {0xc000000000000000u, 0xffff};
    struct Case {
        const char* what;
        SoftExtended got, want;
    } cases[] = {
        {"-0 + -0", soft_add(minus_zero, minus_zero), minus_zero},
        {"-0 + +0", soft_add(minus_zero, plus_zero), plus_zero},
        {"1 - 1", soft_subtract(one, one), plus_zero},
        {"-0 * 1", soft_multiply(minus_zero, one), minus_zero},
        {"inf - inf", soft_subtract(inf, inf), indefinite},
        {"0 * inf", soft_multiply(plus_zero, inf), indefinite},
        {"1 + 1", soft_add(one, one), soft_from_double(2.0)},
    };
    for (const Case& c : cases) EXPECT_EQ(show(c.got), show(c.want)) << c.what;
    EXPECT_EQ(soft_compare(plus_zero, minus_zero), SoftOrder::equal);
    EXPECT_EQ(soft_compare(indefinite, indefinite), SoftOrder::unordered);
    EXPECT_FALSE(soft_greater_equal(indefinite, one));
    EXPECT_TRUE(soft_greater_equal(soft_from_double(4.0), soft_from_double(4.0)));
}

TEST(SoftExtended, HandMultiplyAndDivideEqualTheWideOnes) {
#if !defined(__SIZEOF_INT128__)
    GTEST_SKIP() << "this compiler has no 128-bit integer to compare with";
#else
    Random random(3);
    int wrong = 0;
    for (int k = 0; k < 2000000; ++k) {
        uint64_t a = random.significand() >> random.below(64);
        uint64_t b = k % 5 == 0 ? ~uint64_t{0} : random.significand() >> random.below(64);
        WideProduct hand = wide_multiply_by_halves(a, b);
        __extension__ const unsigned __int128 p = static_cast<unsigned __int128>(a) * b;
        WideProduct want = {static_cast<uint64_t>(p >> 64), static_cast<uint64_t>(p)};
        WideProduct chosen = wide_multiply(a, b);
        if ((hand.hi != want.hi || hand.lo != want.lo || chosen.hi != want.hi ||
             chosen.lo != want.lo) &&
            ++wrong <= 10)
            ADD_FAILURE() << std::hex << a << " * " << b;
        // The square by halves (the soft kernel's, where there is no wide
        // multiply), whose doubled cross term carries into the top word.
        __extension__ const unsigned __int128 bb = static_cast<unsigned __int128>(b) * b;
        const WideProduct square = soft_core::square_by_halves(b);
        if ((square.hi != static_cast<uint64_t>(bb >> 64) ||
             square.lo != static_cast<uint64_t>(bb)) &&
            ++wrong <= 10)
            ADD_FAILURE() << std::hex << b << " squared";
        // The long division by hand: the high word reduced below the divisor.
        const uint64_t d = b | (uint64_t{1} << 63), hi = a % d, lo = random.word();
        uint64_t rest;
        const uint64_t q = wide_divide_bit_by_bit(hi, lo, d, &rest);
        __extension__ const unsigned __int128 n = (static_cast<unsigned __int128>(hi) << 64) | lo;
        if ((q != static_cast<uint64_t>(n / d) || rest != static_cast<uint64_t>(n % d)) &&
            ++wrong <= 10)
            ADD_FAILURE() << std::hex << hi << ":" << lo << " / " << d;
    }
    EXPECT_EQ(wrong, 0);
#endif
}

}  // namespace
