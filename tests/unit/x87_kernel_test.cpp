// What is the x87 kernel's own beside the contract every kernel meets
// (kernel_contract_test.cpp): counts below 1, and the portable loop that
// resumes a pixel from its z after j updates.
#include "kernels/x87_kernel.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

// The plain loop, written out here independently of the renderer's copy.
int16_t plain_count(double cr, double ci, double zr0, double zi0, int16_t count) {
    long double zr = zr0, zi = zi0;
    int16_t j = 0;
    for (;;) {
        if (j >= count) break;
        long double a = zr * zr;
        long double b = zi * zi;
        if (a + b >= 4.0L) break;
        zi = (zr + zr) * zi + ci;
        zr = (cr + a) - b;
        ++j;
    }
    return j;
}

std::vector<int16_t> fast_pixels(const std::vector<PixelStart>& px, int16_t count, int per) {
    std::vector<int16_t> out(px.size(), -7);
    fast_pixel_counts(px.data(), static_cast<int>(px.size()), count, out.data(), per);
    return out;
}

// A count below 1 gives 0 for every pixel, with and without the cycle check.
TEST(X87Kernel, CountsBelowOneGiveZero) {
    struct Case {
        const char* what;
        PixelStart p;
        int16_t count;
    };
    const Case cases[] = {
        {"count 0", {2.0, 0.0, 0.0, 0.0}, 0},
        {"negative count", {0.0, 0.0, 0.0, 0.0}, -5},
    };
    for (const Case& c : cases) {
        for (int per = 0; per <= 1; ++per) {
            // Alone and among others, so the lanes and the finishing loop both see it.
            std::vector<PixelStart> px = {
                c.p, {0.1, 0.1, 0.0, 0.0}, c.p, {3.0, 0.0, 0.0, 0.0}, c.p};
            std::vector<int16_t> got = fast_pixels(px, c.count, per);
            for (size_t i : {size_t{0}, size_t{2}, size_t{4}})
                EXPECT_EQ(got[i], 0) << c.what << " periodicity " << per << " slot " << i;
            std::vector<int16_t> alone = fast_pixels({c.p}, c.count, per);
            EXPECT_EQ(alone[0], 0) << c.what << " alone, periodicity " << per;
        }
    }
}

TEST(X87Kernel, ContinuedPixelEqualsOneRun) {
    // Continuing from z after j updates gives the count of the whole run.
    const double cr = -0.7435, ci = 0.1314;
    long double zr = 0, zi = 0;
    int16_t want = plain_count(cr, ci, 0.0, 0.0, 2000);
    ASSERT_GT(want, 40);
    for (int16_t j = 0; j < 40; ++j) {
        for (int per = 0; per <= 1; ++per)
            EXPECT_EQ(continue_pixel(zr, zi, cr, ci, j, 2000, per), want) << j << " " << per;
        long double a = zr * zr, b = zi * zi;
        zi = (zr + zr) * zi + ci;
        zr = (cr + a) - b;
    }
}

}  // namespace
