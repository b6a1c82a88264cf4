// What is the soft kernel's own beside the contract every kernel meets
// (kernel_contract_test.cpp): its one-pixel loop by the general operations
// alone, the plain loop where long double is not the x87's format, against
// the processor's x87 where it is.
#include "kernels/soft_kernel.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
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
