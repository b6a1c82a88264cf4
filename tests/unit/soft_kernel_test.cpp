// The soft kernel must give exactly the plain loop's counts: on x86-64 the
// processor's own x87 loop, elsewhere the model's general operations step
// by step (so there the short path is checked against the general one).
#include "kernels/soft_kernel.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "kernels/kernel.h"
#include "support/kernel_support.h"

namespace {

// The first pixel whose counts differ, described; empty when none does.
std::string first_difference(const std::vector<PixelStart>& pixels, int16_t count) {
    return kernel_support::first_wrong(
        pixels, kernel_support::plain_counts(pixels, count),
        kernel_support::kernel_counts(soft_pixel_counts, pixels, count));
}

struct Scene {
    const char* name;
    double x, y, xside, yside;
    int16_t count;
    int16_t julia;
    double seed_x, seed_y;
};

// A grid of width columns over the scene's region, the coordinates formed
// as a picture forms them (columns by addition, rows by subtraction).
std::vector<PixelStart> grid(const Scene& s, int width) {
    const int rows = (width - 1) * 280 / 540 + 1;
    const double column_step = s.xside / (width - 1), row_step = s.yside / (rows - 1);
    std::vector<PixelStart> pixels;
    double r = row_step * (rows - 1);
    for (int k = 0; k < rows; ++k, r = r - row_step) {
        const double imag = r + s.y;
        double c = 0.0;
        for (int i = 0; i < width; ++i, c = c + column_step) {
            const double real = c + s.x;
            if (s.julia)
                pixels.push_back({s.seed_x, s.seed_y, real, imag});
            else
                pixels.push_back({real, imag, 0.0, 0.0});
        }
    }
    return pixels;
}

// Every kind of scene, at a quarter of a picture's width. The cardioid
// edge at count 5000 is where a binary128 loop gives other counts (462
// pixels of this grid measured so); the Julia set of seed 0 sends every
// inside orbit through the denormals to zero; the real-axis seed and the
// real-axis row hold zeros in c.
TEST(SoftKernel, ScenesOfEveryKindMatchThePlainLoop) {
    const Scene scenes[] = {
        {"whole set", -2.0, -1.25, 2.5, 2.5, 300, 0, 0.0, 0.0},
        {"cardioid edge", -0.7410, 0.1126, 0.0004, 0.0003, 5000, 0, 0.0, 0.0},
        {"real axis", -2.0, -0.5, 2.5, 1.0, 200, 0, 0.0, 0.0},
        {"deep zoom", -0.743643887037151, 0.131825904205330, 3e-13, 2e-13, 2000, 0, 0.0, 0.0},
        {"period-3 interior", -1.7620, -0.0100, 0.0160, 0.0200, 3000, 0, 0.0, 0.0},
        {"julia", -1.6, -1.0, 3.2, 2.0, 500, 1, -0.75, 0.1},
        {"julia of seed 0", -1.5, -1.0, 3.0, 2.0, 300, 1, 0.0, 0.0},
        {"julia of a real seed", -1.6, -1.0, 3.2, 2.0, 400, 1, -1.0, 0.0},
        {"julia of an imaginary seed", -1.6, -1.2, 3.2, 2.4, 400, 1, 0.0, 1.0},
    };
    for (const Scene& s : scenes) {
        SCOPED_TRACE(s.name);
        EXPECT_EQ(first_difference(grid(s, 136), s.count), "");
    }
}

// Pixels at the ends of the range and beyond it: NaN and infinite c or z0,
// doubles near overflow, denormal doubles, zeros of both signs.
TEST(SoftKernel, SinglePixelsAtTheEdgesOfTheFormat) {
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double tiny = std::numeric_limits<double>::denorm_min();
    const double big = std::numeric_limits<double>::max();
    const std::vector<PixelStart> pixels = {
        {0.0, 0.0, 0.0, 0.0},       {-0.0, -0.0, -0.0, -0.0}, {nan, 0.0, 0.0, 0.0},
        {0.0, nan, 0.0, 0.0},       {inf, 0.0, 0.0, 0.0},     {-inf, inf, 0.0, 0.0},
        {0.0, 0.0, nan, 0.0},       {0.0, 0.0, inf, -inf},    {big, 0.0, 0.0, 0.0},
        {0.0, 0.0, big, big},       {-big, big, 0.0, 0.0},    {tiny, 0.0, 0.0, 0.0},
        {0.0, tiny, 0.0, 0.0},      {tiny, tiny, tiny, tiny}, {0.0, 0.0, tiny, tiny},
        {-2.0, 0.0, 0.0, 0.0},      {0.25, 0.0, 0.0, 0.0},    {-0.75, 0.0, 0.0, 0.0},
        {0.0, 1.0, 0.0, 0.0},       {-1.0, 0.0, 0.0, 0.0},    {0.0, 0.0, 1e-200, 1e-200},
        {0.0, 0.0, 0.999, 0.0},     {0.0, 0.0, 2.0, 0.0},     {0.0, 0.0, 1.9999999, 0.0},
        {1e-300, 0.0, 1e-160, 0.0}, {0.3, 0.5, 0.0, 0.0},     {-0.1, 0.65, 0.0, 0.0},
    };
    for (int16_t count : {int16_t{1}, int16_t{2}, int16_t{3}, int16_t{100}, int16_t{5000}}) {
        SCOPED_TRACE(count);
        EXPECT_EQ(first_difference(pixels, count), "");
    }
}

// Pixels with random exponents over the whole double range, random signs
// and a share of exact zeros, many of them escaping at once and many
// falling through the short path's limits.
TEST(SoftKernel, RandomPixelsMatchThePlainLoop) {
    std::mt19937_64 random(13);
    auto value = [&random]() {
        switch (random() % 5) {
            case 0:
                return 0.0;
            case 1:
                return std::ldexp(static_cast<double>(random() >> 11) / 9007199254740992.0,
                                  static_cast<int>(random() % 2100) - 1075) *
                       (random() % 2 ? 1 : -1);
            default:
                return (static_cast<double>(random() >> 11) / 9007199254740992.0 - 0.5) * 4.2;
        }
    };
    std::vector<PixelStart> pixels;
    for (int k = 0; k < 60000; ++k) pixels.push_back({value(), value(), value(), value()});
    EXPECT_EQ(first_difference(pixels, 400), "");
}

// Lists shorter and longer than the lanes, pixels of very different
// lengths side by side: every count lands at its own pixel.
TEST(SoftKernel, ListsOfEveryLengthKeepTheirOrder) {
    const PixelStart kinds[] = {{-0.75, 0.1, 0.0, 0.0},
                                {1.0, 1.0, 0.0, 0.0},
                                {-0.1, 0.1, 0.0, 0.0},
                                {0.26, 0.0, 0.0, 0.0},
                                {0.0, 0.0, 3.0, 0.0}};
    for (int n = 0; n <= 11; ++n) {
        std::vector<PixelStart> pixels;
        for (int i = 0; i < n; ++i) pixels.push_back(kinds[(i * 3 + n) % 5]);
        SCOPED_TRACE(n);
        EXPECT_EQ(first_difference(pixels, 700), "");
    }
}

// The counts where the cycle check and the lane refills meet the end of
// the count: a pixel escaping at every step up to 300, with orbits that
// cycle at once (c = -1, 0, i) or after underflowing to 0 among them.
TEST(SoftKernel, EveryEscapeStepAtManyCounts) {
    std::vector<PixelStart> pixels;
    std::vector<bool> have(301, false);
    for (int k = 0; k < 40000; ++k) {
        const double t = 0.004 * std::pow(1000.0, k / 40000.0);
        const int16_t e = iterate_pixel(-0.75, t, 0.0, 0.0, 1000);
        if (e > 300 || have[static_cast<size_t>(e)]) continue;
        have[static_cast<size_t>(e)] = true;
        pixels.push_back({-0.75, t, 0.0, 0.0});
    }
    ASSERT_GE(pixels.size(), 290u);
    const PixelStart cycling[] = {
        {-1.0, 0.0, 0.0, 0.0}, {0.0, 0.0, 0.0, 0.0}, {0.0, 1.0, 0.0, 0.0}, {0.0, 0.0, 0.5, 0.0}};
    for (size_t i = 0; i < 4; ++i)
        pixels.insert(pixels.begin() + static_cast<long>(pixels.size() * (2 * i + 1) / 9),
                      cycling[i]);
    std::vector<int16_t> counts;
    for (int c = 1; c <= 140; ++c) counts.push_back(static_cast<int16_t>(c));
    for (int c : {200, 299, 300, 301, 1000}) counts.push_back(static_cast<int16_t>(c));
    for (int16_t count : counts) {
        SCOPED_TRACE(count);
        ASSERT_EQ(first_difference(pixels, count), "");
    }
}

}  // namespace
