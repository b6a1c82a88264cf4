// What is the soft kernel's own beside the contract every kernel meets
// (kernel_contract_test.cpp): its one-pixel loop by the general operations
// alone, the plain loop where long double is not the x87's format, against
// the processor's x87 where it is; and the fast path step by step, its
// orbits bit for bit the general operations' (and the x87's).
#include "kernels/soft_kernel.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "kernels/kernel.h"
#include "kernels/target.h"

namespace {

TEST(SoftKernel, GeneralOperationsAloneGiveTheX87sCounts) {
    if (!long_double_is_x87) GTEST_SKIP() << "not run: it is the plain loop itself here";
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double tiny = std::numeric_limits<double>::denorm_min();
    const double big = std::numeric_limits<double>::max();
    std::vector<PixelStart> pixels = {
        {0.0, 0.0, 0.0, 0.0},  {-0.0, -0.0, -0.0, -0.0},   {nan, 0.0, 0.0, 0.0},
        {inf, 0.0, 0.0, 0.0},  {0.0, 0.0, inf, -inf},      {big, 0.0, 0.0, 0.0},
        {0.0, 0.0, big, big},  {tiny, tiny, tiny, tiny},   {-2.0, 0.0, 0.0, 0.0},
        {0.25, 0.0, 0.0, 0.0}, {-0.75, 0.0, 0.0, 0.0},     {0.0, 0.0, 1e-200, 1e-200},
        {0.0, 0.0, 2.0, 0.0},  {0.0, 0.0, 1.9999999, 0.0}, {1e-300, 0.0, 1e-160, 0.0},
    };
    // A coarse grid over the whole set: every kind of orbit, the interior
    // ones to the count.
    for (int k = 0; k <= 20; ++k)
        for (int i = 0; i <= 30; ++i)
            pixels.push_back({-2.0 + i / 12.0, -1.25 + k / 8.0, 0.0, 0.0});
    for (int16_t count : {int16_t{1}, int16_t{2}, int16_t{100}, int16_t{2000}})
        for (const PixelStart& p : pixels)
            ASSERT_EQ(soft_iterate_pixel(p.cr, p.ci, p.zr, p.zi, count),
                      iterate_pixel(p.cr, p.ci, p.zr, p.zi, count))
                << "c (" << p.cr << ", " << p.ci << ") z0 (" << p.zr << ", " << p.zi << ") count "
                << count;
}

}  // namespace

namespace {

// ---- the fast path, step by step ----

// z after `steps` updates by the general operations alone, or where it
// escaped before: what the kernel's own steps must give bit for bit.
SoftOrbit model_orbit(const PixelStart& p, int16_t steps) {
    const SoftExtended four = {uint64_t{1} << 63, 16383 + 2};
    const SoftExtended cr = soft_from_double(p.cr), ci = soft_from_double(p.ci);
    SoftExtended zr = soft_from_double(p.zr), zi = soft_from_double(p.zi);
    int16_t j = 0;
    for (; j < steps; ++j) {
        const SoftExtended a = soft_multiply(zr, zr), b = soft_multiply(zi, zi);
        if (soft_greater_equal(soft_add(a, b), four)) return {zr, zi, j, true, 0};
        zi = soft_add(soft_multiply(soft_add(zr, zr), zi), ci);
        zr = soft_subtract(soft_add(cr, a), b);
    }
    return {zr, zi, j, false, 0};
}

std::string text_of(SoftExtended x) {
    char text[40];
    std::snprintf(text, sizeof text, "%04x:%016llx", x.sign_exponent,
                  static_cast<unsigned long long>(x.significand));
    return text;
}

// The kernel's orbit against the model's (and, where long double is the
// x87's, against the processor's), bit for bit; gives how many steps the
// general operations made, for the caller to check the fast path ran.
int check_orbit(const PixelStart& p, int16_t steps) {
    const SoftOrbit got = soft_kernel_orbit(p, steps), want = model_orbit(p, steps);
    char where[160];
    std::snprintf(where, sizeof where, "c (%a, %a) z0 (%a, %a), %d steps", p.cr, p.ci, p.zr, p.zi,
                  steps);
    EXPECT_EQ(got.steps, want.steps) << where;
    EXPECT_EQ(got.escaped, want.escaped) << where;
    EXPECT_EQ(text_of(got.zr), text_of(want.zr)) << where;
    EXPECT_EQ(text_of(got.zi), text_of(want.zi)) << where;
    if constexpr (long_double_is_x87) {
        long double zr = p.zr, zi = p.zi;
        const long double cr = p.cr, ci = p.ci;
        for (int16_t j = 0; j < want.steps; ++j) {
            const long double a = zr * zr, b = zi * zi;
            zi = (zr + zr) * zi + ci;
            zr = (cr + a) - b;
        }
        SoftExtended xr{}, xi{};
        std::memcpy(&xr, &zr, 10);
        std::memcpy(&xi, &zi, 10);
        EXPECT_EQ(text_of(got.zr), text_of(xr)) << where << " (x87)";
        EXPECT_EQ(text_of(got.zi), text_of(xi)) << where << " (x87)";
    }
    return got.general_steps;
}

// Starting points of few significant bits: their squares and products are
// exact or fall on ties, and the sums' lost bits are exactly half far more
// often than for random doubles, so a rounding that is not to nearest even
// anywhere on the fast path shows within the first steps.
TEST(SoftKernelFastPath, TiesAndExactResultsRoundToNearestEven) {
    std::mt19937_64 random(21);
    auto few_bits = [&random](int bits, double scale) {
        const auto m = static_cast<double>((random() >> (64 - bits)) | (uint64_t{1} << (bits - 1)));
        return (random() % 2 ? -1.0 : 1.0) * std::ldexp(m, -(bits - 1)) * scale;
    };
    // Constructed ties: (1 + 2^-32)^2 has 2^-64 beyond 64 bits, exactly
    // half an ulp (rounds down to even); (1 + 2^-32)(1 + 3 2^-32) has
    // 2^-63 + 2^-64 (rounds up to even); 0.75 + 2^-32 squared ends in
    // 2^-64, half an ulp once 0.5 is added.
    const double t1 = 1.0 + 0x1p-32, t3 = 1.0 + 0x3p-32, q = 0.75 + 0x1p-32;
    std::vector<PixelStart> pixels = {{0.01, 0.01, t1, 0.0625},
                                      {0.01, 0.01, t1, t3},
                                      {-0.01, 0.02, -t3, t1},
                                      {0.5, 0.01, q, 0.125},
                                      {0.5, -0.01, -q, -0.125},
                                      {-0.5, 0.25, q, q},
                                      {0.25, 0.5, 0.5 + 0x1p-33, 0.5 - 0x1p-33}};
    for (int k = 0; k < 3000; ++k) {
        const int bits = 16 + static_cast<int>(random() % 18);
        pixels.push_back(
            {few_bits(bits, 0.7), few_bits(bits, 0.7), few_bits(bits, 0.9), few_bits(bits, 0.9)});
    }
    int general = 0, steps = 0;
    for (const PixelStart& p : pixels) {
        for (int16_t n : {int16_t{1}, int16_t{2}, int16_t{3}, int16_t{8}}) {
            general += check_orbit(p, n);
            steps += n;
        }
        if (::testing::Test::HasFailure()) break;
    }
    // The fast path made nearly all of them.
    EXPECT_LT(general, steps / 50);
}

// A tiny c enters the window as its floor with a sticky bit: the sums it
// takes part in must still round as the model rounds them, on either side
// of a power of two and for either sign.
TEST(SoftKernelFastPath, TinyCEntersTheWindowWithAStickyBit) {
    const double tiny = std::numeric_limits<double>::denorm_min();
    // 0x1.0000000000001p-86 beside a part of 2^-22 puts the sum just above
    // the midpoint of its last place, by 2^-138: below the window's unit,
    // so only the sticky bit tells it from the midpoint itself.
    const double seeds[] = {1e-30,
                            -1e-30,
                            0x1p-118,
                            -0x1p-118,
                            0x1.8p-119,
                            0x1p-200,
                            -0x1.fffffffffffffp-67,
                            tiny,
                            -tiny,
                            0x1p-66,
                            0.0,
                            -0.0,
                            0x1.0000000000001p-86,
                            -0x1.0000000000001p-86,
                            0x1.0000000000001p-87,
                            -0x1.0000000000001p-87,
                            0x1.8000000000001p-85};
    // Starting points whose squares differ, so that no part cancels to a
    // tiny one beside the tiny c.
    const PixelStart starts[] = {{0.0, 0.0, 0.1, 0.6},           {0.0, 0.0, -0.7, 0.45},
                                 {0.0, 0.0, 0.3, -0.2},          {0.0, 0.0, 0.9, 0.05},
                                 {0.0, 0.0, -0.05, 0.8},         {0.0, 0.0, 0.5 + 0x1p-40, -0.25},
                                 {0.0, 0.0, 0.5, 0x1p-22},       {0.0, 0.0, 0.5, -0x1p-22},
                                 {0.0, 0.0, 0x1p-11, 0x1.8p-23}, {0.0, 0.0, -0x1p-11, 0x1.8p-23}};
    int general = 0;
    for (double s : seeds)
        for (const PixelStart& z : starts)
            for (int16_t n : {int16_t{1}, int16_t{2}, int16_t{5}, int16_t{40}}) {
                // Within 5 steps no part is small yet (later the orbits of
                // c near -0.3 close in on the real axis, and zi is handed back).
                const int handed =
                    check_orbit({s, -0.3, z.zr, z.zi}, n) + check_orbit({-0.3, s, z.zr, z.zi}, n);
                if (n <= 5 && std::fabs(z.zr) > 0.01 && std::fabs(z.zi) > 0.01) general += handed;
                // Both tiny: parts cancel to zero or tiny, handed back.
                check_orbit({s, s, z.zr, z.zi}, n);
            }
    // The fast path took the tiny c's sums itself.
    EXPECT_EQ(general, 0);
}

// Where the fast path hands a step to the general operations: z parts
// around 2^-23 and 2^-27 (its lower ends), zero parts and exact
// cancellations, c at and just inside |c| < 2, and the escape itself with
// parts up to 8; the orbit must come back to the fast path after each.
TEST(SoftKernelFastPath, HandOffsToTheGeneralOperationsAndBack) {
    std::vector<PixelStart> pixels;
    for (double small :
         {0x1p-23, 0x1.fffffffffffffp-24, 0x1p-27, 0x1.fffffffffffffp-28, 1e-9, 1e-300, 0.0, -0.0})
        for (double other : {0.3, -0.6, 1.2}) {
            pixels.push_back({-0.2, 0.5, small, other});
            pixels.push_back({-0.2, 0.5, other, small});
            pixels.push_back({small, small, 0.0, 0.0});
            pixels.push_back({small, other, 0.0, 0.0});
        }
    for (double edge : {2.0, 0x1.fffffffffffffp0, -2.0, -0x1.fffffffffffffp0, 1.999})
        for (double other : {0.0, 0.01, -0.5}) {
            pixels.push_back({edge, other, 0.0, 0.0});
            pixels.push_back({other, edge, 0.0, 0.0});
            pixels.push_back({other, other, edge, edge / 3});
        }
    // Exact cancellations: c = -a (zr' = 0 after one step) and zi' = 0.
    pixels.push_back({-0.25, 0.0, 0.5, 0.0});
    pixels.push_back({-0.25, -0.5, 0.5, 0.5});
    pixels.push_back({0.0, -0.5, 0.5, 0.5});
    // Parts just below 8 and 4, and squares summing to just below and at 4.
    for (double big : {7.999, 0x1.fffffffffffffp2, 3.999, 0x1.fffffffffffffp0, 1.9999999})
        pixels.push_back({0.1, 0.1, big, 0.0});
    pixels.push_back({0.1, 0.1, 1.2, 1.6});
    pixels.push_back({0.1, 0.1, 1.2, 0x1.9999999999999p0});
    int handed = 0;
    for (const PixelStart& p : pixels) {
        for (int16_t n : {int16_t{1}, int16_t{2}, int16_t{3}, int16_t{30}, int16_t{300}}) {
            const int general = check_orbit(p, n);
            handed += general > 0;
            // Back on the fast path after a hand-off, where the orbit leaves
            // the small parts behind (c of moderate size, neither part 0).
            const bool moderate_c = std::fabs(p.cr) > 0.05 && std::fabs(p.ci) > 0.05 &&
                                    std::fabs(p.cr) < 1.99 && std::fabs(p.ci) < 1.99;
            if (n == 300 && moderate_c) {
                EXPECT_LT(general, 100) << p.cr << " " << p.ci << " " << p.zr << " " << p.zi;
            }
        }
    }
    EXPECT_GT(handed, 50);  // the cases do reach the hand-offs
}

// Random orbits of the kernel's usual region, long enough to wander over
// every exponent of the fast range: bit for bit the model's.
TEST(SoftKernelFastPath, RandomOrbitsMatchTheModelBitForBit) {
    std::mt19937_64 random(22);
    std::uniform_real_distribution<double> unit(-1.0, 1.0);
    for (int k = 0; k < 1500; ++k) {
        const PixelStart p = {unit(random) * 1.5, unit(random) * 1.2, unit(random), unit(random)};
        check_orbit(p, static_cast<int16_t>(1 + random() % 400));
        if (::testing::Test::HasFailure()) break;
    }
}

// Two pixels in flight: whatever one lane meets (a hand-off, its escape,
// a cycle, a save of the cycle check, the count) while the other is in mid
// orbit, both keep the counts of the general operations alone, in either
// order and in lists of odd and even length.
TEST(SoftKernelLanes, PairsKeepEachPixelsCount) {
    std::vector<PixelStart> kinds = {
        {-0.2, 0.5, 0x1p-23, 0.3},             // hand-off at the start, back after
        {0.0, -0.5, 0.5, 0.5},                 // zi cancels to 0 on the first step
        {-0.25, 0.0, 0.5, 0.0},                // zr cancels to 0
        {1.999, 0.01, 0.0, 0.0},               // c at the edge of the fast form
        {2.5, 0.0, 0.0, 0.0},                  // c outside it: the general operations
        {0.1, 0.1, 1.2, 0x1.9999999999999p0},  // escapes at once, a + b just below 4
        {-0.12, 0.75, 0.0, 0.0},               // interior: cycles
        {-1.0, 0.0, 0.0, 0.0},                 // interior: period 2, exact
        {-0.75, 0.1, 0.0, 0.0},                // slow escape near the neck
        {-0.7409, 0.1127, 0.0, 0.0},           // the cardioid edge
        {0.3, 0.0, 0.0, 0.0},                  // escapes after many steps
        {0.0, 0.0, 0.0, 0.0},                  // c = 0: z stays 0
        {1e-30, 0.65, 0.0, 0.0},               // a tiny cr, entered with its sticky bit
    };
    std::mt19937_64 random(23);
    std::uniform_real_distribution<double> unit(-1.0, 1.0);
    for (int k = 0; k < 40; ++k)
        kinds.push_back({unit(random) * 1.5, unit(random) * 1.2, 0.0, 0.0});
    std::vector<PixelStart> pixels;
    for (const PixelStart& a : kinds)
        for (const PixelStart& b : kinds) {
            pixels.push_back(a);
            pixels.push_back(b);
        }
    pixels.push_back(kinds[6]);
    for (int16_t count : {int16_t{1}, int16_t{2}, int16_t{3}, int16_t{129}, int16_t{2000}}) {
        for (int lanes : {1, 2}) {
            std::vector<int16_t> got(pixels.size());
            soft_pixel_counts_in_lanes(pixels.data(), static_cast<int>(pixels.size()), count,
                                       got.data(), lanes);
            int wrong = 0;
            for (size_t i = 0; i < pixels.size(); ++i) {
                const PixelStart& p = pixels[i];
                const int16_t want = soft_iterate_pixel(p.cr, p.ci, p.zr, p.zi, count);
                if (got[i] != want && ++wrong <= 5)
                    ADD_FAILURE() << "pixel " << i << " c (" << p.cr << ", " << p.ci << ") count "
                                  << count << ", " << lanes << " lanes: " << got[i] << " for "
                                  << want;
            }
        }
    }
}

// Orbits stopped and taken up again in stretches of every kind of length (a
// step, under and over the cycle check's warm-up, through its saves): each
// stop holds the model's z after exactly that many updates, bit for bit, and
// the pixel ends with the count of one go, whether it escapes, cycles or
// reaches the count inside a stretch or at its end.
TEST(SoftKernelTakenUp, StretchesHoldTheModelsPointAndEndAsOneGo) {
    std::vector<PixelStart> pixels = {
        {-0.2, 0.5, 0x1p-23, 0.3},     // handed to the general operations at the start
        {-0.75, 0.01, 0.0, 0.0},       // escapes late
        {-0.1, 0.2, 0.0, 0.0},         // a cycle the check finds
        {0.3, 0.5, 0.0, 0.0},          // escapes early
        {-0.7410, 0.1126, 0.0, 0.0},   // the cardioid edge
        {-1.7620, -0.0100, 0.0, 0.0},  // an interior
        {1.999, 0.01, 0.0, 0.0},       // c at the edge of the fast form
        {0.0, 0.0, 0.0, 0.0},          // z stays 0
    };
    std::mt19937_64 random(24);
    std::uniform_real_distribution<double> unit(-1.0, 1.0);
    for (int k = 0; k < 24; ++k) pixels.push_back({unit(random) * 1.5, unit(random), 0.0, 0.0});
    for (int16_t count : {int16_t{1}, int16_t{300}, int16_t{2000}}) {
        for (int stretch : {1, 7, 100, 129, 700}) {
            // The orbits not yet ended, as a caller keeps them.
            std::vector<PixelStart> p = pixels;
            std::vector<size_t> index(pixels.size());
            std::vector<SoftResume> at(pixels.size());
            for (size_t i = 0; i < pixels.size(); ++i) {
                index[i] = i;
                at[i] = {soft_from_double(pixels[i].zr), soft_from_double(pixels[i].zi), 0,
                         static_cast<int16_t>(stretch + static_cast<int>(i) % 3)};
            }
            std::vector<int16_t> final(pixels.size(), -1);
            while (!p.empty() && !::testing::Test::HasFailure()) {
                std::vector<int16_t> got(p.size());
                soft_resumed_counts(p.data(), at.data(), static_cast<int>(p.size()), count,
                                    got.data());
                size_t kept = 0;
                for (size_t k = 0; k < p.size(); ++k) {
                    const std::string where = "pixel " + std::to_string(index[k]) + " count " +
                                              std::to_string(count) + " stretch " +
                                              std::to_string(stretch);
                    if (got[k] >= 0) {
                        final[index[k]] = got[k];
                        continue;
                    }
                    ASSERT_LT(at[k].steps, count) << where;
                    // Every stop of the longer stretches, every 50th of a step at a time.
                    if (stretch > 1 || at[k].steps % 50 == 0) {
                        const SoftOrbit want = model_orbit(p[k], at[k].steps);
                        ASSERT_FALSE(want.escaped) << where;
                        EXPECT_EQ(text_of(at[k].zr), text_of(want.zr))
                            << where << ", step " << at[k].steps;
                        EXPECT_EQ(text_of(at[k].zi), text_of(want.zi))
                            << where << ", step " << at[k].steps;
                    }
                    at[k].stop = static_cast<int16_t>(
                        std::min(static_cast<int>(count), at[k].steps + stretch));
                    p[kept] = p[k];
                    index[kept] = index[k];
                    at[kept++] = at[k];
                }
                p.resize(kept);
                index.resize(kept);
                at.resize(kept);
            }
            for (size_t i = 0; i < pixels.size(); ++i) {
                const PixelStart& q = pixels[i];
                EXPECT_EQ(final[i], soft_iterate_pixel(q.cr, q.ci, q.zr, q.zi, count))
                    << "pixel " << i << " count " << count << " stretch " << stretch;
            }
        }
    }
}

}  // namespace
