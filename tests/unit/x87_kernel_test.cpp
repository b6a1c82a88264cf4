// The x87 kernel must give exactly the counts of the plain one-pixel loop,
// for every pixel, with and without the cycle check.
#include "kernels/x87_kernel.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "render/row.h"
#include "screen/layout.h"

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

std::vector<int16_t> plain_row(double imag, double x, double step, int16_t count, int16_t julia,
                               double sx, double sy) {
    std::vector<int16_t> out(picture_columns);
    double s = 0.0;
    for (size_t i = 0; i < out.size(); ++i) {
        double real = s + x;
        out[i] = julia ? plain_count(sx, sy, real, imag, count)
                       : plain_count(real, imag, 0.0, 0.0, count);
        s = s + step;
    }
    return out;
}

// The x87 kernel without and with its cycle check, as row kernels.
void without_cycle_check(const PixelStart* pixels, int n, int16_t count, int16_t* counts) {
    fast_pixel_counts(pixels, n, count, counts, 0);
}
void with_cycle_check(const PixelStart* pixels, int n, int16_t count, int16_t* counts) {
    fast_pixel_counts(pixels, n, count, counts, 1);
}
const RenderKernel x87_kernels[] = {{"x87 without cycle check", without_cycle_check, nullptr},
                                    {"x87 with cycle check", with_cycle_check, nullptr}};

// One picture row at imaginary part imag through the renderers' row function.
std::vector<int16_t> fast_row(double imag, double x, double step, int16_t count, int16_t julia,
                              double sx, double sy, int per) {
    const RowGrid grid = form_grid({.x = x,
                                    .y = imag,
                                    .column_step = step,
                                    .width = picture_columns,
                                    .rows = 1,
                                    .count = count,
                                    .julia = julia,
                                    .seed_x = sx,
                                    .seed_y = sy,
                                    .kernel = &x87_kernels[per]});
    std::vector<int16_t> out(picture_columns, -7);
    row_counts(grid, 0, 0, picture_columns, out.data());
    return out;
}

std::vector<int16_t> plain_pixels(const std::vector<PixelStart>& px, int16_t count) {
    std::vector<int16_t> out;
    for (const PixelStart& p : px) out.push_back(plain_count(p.cr, p.ci, p.zr, p.zi, count));
    return out;
}

std::vector<int16_t> fast_pixels(const std::vector<PixelStart>& px, int16_t count, int per) {
    std::vector<int16_t> out(px.size(), -7);
    fast_pixel_counts(px.data(), static_cast<int>(px.size()), count, out.data(), per);
    return out;
}

// Index of the first differing pixel, or -1.
int first_difference(const std::vector<int16_t>& a, const std::vector<int16_t>& b) {
    if (a.size() != b.size()) return 0;
    for (size_t i = 0; i < a.size(); ++i)
        if (a[i] != b[i]) return static_cast<int>(i);
    return -1;
}

struct Scene {
    const char* name;
    double x, y, xside, yside;
    int16_t count;
    int16_t julia;
    double seed_x, seed_y;
    std::vector<int> rows;  // row counters n, 280 = top
};

const std::vector<Scene>& scenes() {
    static const std::vector<Scene> table = {
        {"whole set", -2.0, -1.25, 2.5, 2.5, 1000, 0, 0, 0, {280, 197, 140, 101, 0}},
        {"boundary zoom", -0.7410, 0.1126, 0.0004, 0.0003, 5000, 0, 0, 0, {280, 150, 3}},
        {"julia", -1.6, -1.0, 3.2, 2.0, 1000, 1, -0.75, 0.1, {260, 140, 77}},
        {"cardioid interior", -0.6, -0.3, 0.5, 0.6, 4000, 0, 0, 0, {250, 140, 30}},
        {"julia interior", -0.8, -0.6, 1.6, 1.2, 3000, 1, -0.12, 0.75, {200, 140, 90}},
        {"count 1", -2.5, -2.0, 5.0, 4.0, 1, 0, 0, 0, {280, 140, 0}},
        {"julia count 1", -2.5, -2.0, 5.0, 4.0, 1, 1, 0.3, -0.2, {280, 140, 0}},
    };
    return table;
}

TEST(FastKernel, RowsMatchThePlainLoop) {
    for (const Scene& sc : scenes()) {
        double column_step = sc.xside / 540.0;
        double row_step = sc.yside / 280.0;
        for (int n : sc.rows) {
            double imag = row_step * n + sc.y;
            std::vector<int16_t> want =
                plain_row(imag, sc.x, column_step, sc.count, sc.julia, sc.seed_x, sc.seed_y);
            for (int per = 0; per <= 1; ++per) {
                std::vector<int16_t> got = fast_row(imag, sc.x, column_step, sc.count, sc.julia,
                                                    sc.seed_x, sc.seed_y, per);
                int d = first_difference(want, got);
                EXPECT_EQ(d, -1) << sc.name << " row " << n << " periodicity " << per << " column "
                                 << d << ": want " << want[static_cast<size_t>(d < 0 ? 0 : d)]
                                 << " got " << got[static_cast<size_t>(d < 0 ? 0 : d)];
            }
        }
    }
}

// Rows made for the check: the interior rows must actually hit count, or
// they would not exercise the cycle shortcut at all.
TEST(FastKernel, InteriorScenesReachTheCount) {
    for (const char* name : {"cardioid interior", "julia interior"}) {
        for (const Scene& sc : scenes()) {
            if (std::string(sc.name) != name) continue;
            double imag = sc.yside / 280.0 * 140 + sc.y;
            std::vector<int16_t> got =
                fast_row(imag, sc.x, sc.xside / 540.0, sc.count, sc.julia, sc.seed_x, sc.seed_y, 1);
            int at_count = 0;
            for (int16_t j : got) at_count += j == sc.count;
            EXPECT_GT(at_count, picture_columns / 4) << name;
        }
    }
}

// Random pixels of both kinds, and points just off the main cardioid and
// the period-2 disc, where orbits converge slowly and near-repeats abound.
TEST(FastKernel, RandomPixelsMatchThePlainLoop) {
    std::mt19937_64 gen(20240605);
    std::uniform_real_distribution<double> plane(-2.2, 2.2);
    std::uniform_real_distribution<double> angle(0.0, 6.283185307179586);
    std::uniform_real_distribution<double> offset(-1e-4, 1e-4);
    std::vector<PixelStart> px;
    for (int i = 0; i < 3000; ++i) {
        px.push_back({plane(gen), plane(gen), 0.0, 0.0});
        px.push_back({-0.75, 0.1, plane(gen), plane(gen)});
        double t = angle(gen);
        double e = 1.0 + offset(gen);
        // c = e/2 e^{it} - e^2/4 e^{2it}: the cardioid for e = 1.
        px.push_back({0.5 * e * std::cos(t) - 0.25 * e * e * std::cos(2 * t),
                      0.5 * e * std::sin(t) - 0.25 * e * e * std::sin(2 * t), 0.0, 0.0});
        px.push_back({-1.0 + 0.25 * e * std::cos(t), 0.25 * e * std::sin(t), 0.0, 0.0});
    }
    for (int16_t count : {int16_t{1}, int16_t{2}, int16_t{37}, int16_t{1500}}) {
        std::vector<int16_t> want = plain_pixels(px, count);
        for (int per = 0; per <= 1; ++per) {
            std::vector<int16_t> got = fast_pixels(px, count, per);
            int d = first_difference(want, got);
            EXPECT_EQ(d, -1) << "count " << count << " periodicity " << per << " pixel " << d;
        }
    }
}

TEST(FastKernel, SinglePixelCases) {
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double below2 = std::nextafter(2.0, 0.0);
    struct Case {
        const char* what;
        PixelStart p;
        int16_t count;
        int16_t want;
    };
    const Case cases[] = {
        {"c = 2 reaches 4 exactly", {2.0, 0.0, 0.0, 0.0}, 100, 1},
        {"c = 2i", {0.0, 2.0, 0.0, 0.0}, 100, 1},
        {"julia z0 = 2", {0.3, -0.4, 2.0, 0.0}, 100, 0},
        {"julia z0 = -2i", {0.3, -0.4, 0.0, -2.0}, 100, 0},
        {"c = 0 never escapes", {0.0, 0.0, 0.0, 0.0}, 100, 100},
        {"c = -2 reaches 4 at once", {-2.0, 0.0, 0.0, 0.0}, 250, 1},
        {"c = -1 cycles", {-1.0, 0.0, 0.0, 0.0}, 250, 250},
        {"count 1", {0.0, 0.0, 0.0, 0.0}, 1, 1},
        {"infinite c", {inf, 0.0, 0.0, 0.0}, 50, 1},
        {"NaN c never escapes", {nan, 0.0, 0.0, 0.0}, 50, 50},
        {"NaN z0", {0.0, 0.0, nan, 0.0}, 50, 50},
        {"count 0", {2.0, 0.0, 0.0, 0.0}, 0, 0},
        {"negative count", {0.0, 0.0, 0.0, 0.0}, -5, 0},
    };
    for (const Case& c : cases) {
        for (int per = 0; per <= 1; ++per) {
            // Alone and among others, so the lanes and the finishing loop both see it.
            std::vector<PixelStart> px = {
                c.p, {0.1, 0.1, 0.0, 0.0}, c.p, {3.0, 0.0, 0.0, 0.0}, c.p};
            std::vector<int16_t> got = fast_pixels(px, c.count, per);
            for (size_t i : {size_t{0}, size_t{2}, size_t{4}})
                EXPECT_EQ(got[i], c.want) << c.what << " periodicity " << per << " slot " << i;
            std::vector<int16_t> alone = fast_pixels({c.p}, c.count, per);
            EXPECT_EQ(alone[0], c.want) << c.what << " alone, periodicity " << per;
        }
    }
    // Sums just below 4 that round to 4.0f in single precision must not escape.
    std::vector<PixelStart> near4 = {{0.25, 0.0, below2, 0.0},
                                     {0.0, 0.0, 0.0, below2},
                                     {-2.0, 0.0, below2, 0.0},
                                     {0.0, 0.0, below2, 1e-9}};
    for (int per = 0; per <= 1; ++per) {
        std::vector<int16_t> want = plain_pixels(near4, 40);
        EXPECT_GE(want[0], 1);
        EXPECT_EQ(first_difference(want, fast_pixels(near4, 40, per)), -1) << per;
    }
}

// Orbits that sink below the smallest normal extended numbers (c = 0,
// tiny z0) take the rounding of subnormals through every step.
TEST(FastKernel, UnderflowingOrbitsMatch) {
    std::vector<PixelStart> px;
    for (double t : {1e-300, 3e-200, 0.5, 0.9, -0.7})
        for (double u : {1e-300, 5e-310, 0.25, -1e-150}) px.push_back({0.0, 0.0, t, u});
    for (int per = 0; per <= 1; ++per)
        EXPECT_EQ(first_difference(plain_pixels(px, 3000), fast_pixels(px, 3000, per)), -1);
}

// Every list length, so that the lanes run out of pixels at every phase.
TEST(FastKernel, ListLengthsZeroToNine) {
    std::vector<PixelStart> all;
    for (int i = 0; i < 9; ++i) all.push_back({-0.8 + 0.11 * i, 0.156 + 0.02 * i, 0.0, 0.0});
    for (int n = 0; n <= 9; ++n) {
        std::vector<PixelStart> px(all.begin(), all.begin() + n);
        for (int per = 0; per <= 1; ++per)
            EXPECT_EQ(first_difference(plain_pixels(px, 700), fast_pixels(px, 700, per)), -1)
                << "n " << n << " periodicity " << per;
    }
}

// The cycle check starts after a warm-up and saves z at growing intervals,
// so what happens around those steps matters: pixels that escape at every
// step from 1 to 700 (c = -0.75 + ti escapes after about pi/t updates) and
// orbits that are exactly periodic from the start or after a few steps, at
// every count up to 300 and a few above. The plain loop's count at a lower
// count is the lesser of the two.
TEST(FastKernel, EveryEscapeStepAtEveryCount) {
    std::vector<PixelStart> px;
    std::vector<int16_t> escape;  // plain count at 1000
    std::vector<bool> have(701, false);
    for (int k = 0; k < 40000; ++k) {
        double t = 0.004 * std::pow(1000.0, k / 40000.0);
        int16_t e = plain_count(-0.75, t, 0.0, 0.0, 1000);
        if (e > 700 || have[static_cast<size_t>(e)]) continue;
        have[static_cast<size_t>(e)] = true;
        px.push_back({-0.75, t, 0.0, 0.0});
        escape.push_back(e);
    }
    ASSERT_GE(px.size(), 690u);
    // c = -1: period 2; c = 0: fixed; c = i: period 2 after one step;
    // julia c = 0 from 0.5: underflows to the fixed point 0 after 15 steps.
    for (PixelStart p : {PixelStart{-1.0, 0.0, 0.0, 0.0}, PixelStart{0.0, 0.0, 0.0, 0.0},
                         PixelStart{0.0, 1.0, 0.0, 0.0}, PixelStart{0.0, 0.0, 0.5, 0.0}}) {
        for (size_t i = 0; i < 3; ++i) {  // spread among the escaping ones
            size_t at = (px.size() * (2 * i + 1)) / 7;
            px.insert(px.begin() + static_cast<long>(at), p);
            escape.insert(escape.begin() + static_cast<long>(at), int16_t{1000});
        }
    }
    std::vector<int16_t> counts;
    for (int c = 1; c <= 300; ++c) counts.push_back(static_cast<int16_t>(c));
    for (int c : {400, 699, 700, 701, 1000}) counts.push_back(static_cast<int16_t>(c));
    for (int16_t count : counts) {
        std::vector<int16_t> want(px.size());
        for (size_t i = 0; i < px.size(); ++i) want[i] = std::min(escape[i], count);
        for (int per = 0; per <= 1; ++per) {
            std::vector<int16_t> got = fast_pixels(px, count, per);
            int d = first_difference(want, got);
            ASSERT_EQ(d, -1) << "count " << count << " periodicity " << per << " pixel " << d
                             << ": want " << want[static_cast<size_t>(d < 0 ? 0 : d)] << " got "
                             << got[static_cast<size_t>(d < 0 ? 0 : d)];
        }
    }
}

// A lane that takes the next pixel must forget the last one's saved point.
// The same pixel again, and the pixel that starts at its first point
// (z0 = c: the orbit one step ahead), reach the earlier pixel's saved
// points at or before the steps it saved them, which is no repeat. One
// orbit per list, escaping at every step from 100 to 400, so that lanes
// end at every phase of the saves.
TEST(FastKernel, PixelsSharingAnOrbit) {
    std::vector<bool> have(401, false);
    int lists = 0;
    for (int k = 0; k < 40000; ++k) {
        double t = 0.004 * std::pow(1000.0, k / 40000.0);
        int16_t e = plain_count(-0.75, t, 0.0, 0.0, 1000);
        if (e < 100 || e > 400 || have[static_cast<size_t>(e)]) continue;
        have[static_cast<size_t>(e)] = true;
        ++lists;
        const PixelStart a = {-0.75, t, 0.0, 0.0}, ahead = {-0.75, t, -0.75, t};
        std::vector<PixelStart> px;
        for (char which : std::string("aabaabbbabba")) px.push_back(which == 'a' ? a : ahead);
        std::vector<int16_t> want = plain_pixels(px, 1000);
        ASSERT_EQ(want[2], e - 1);
        for (int per = 0; per <= 1; ++per)
            ASSERT_EQ(first_difference(want, fast_pixels(px, 1000, per)), -1)
                << "escape " << e << " periodicity " << per;
    }
    EXPECT_GE(lists, 295);
}

TEST(FastKernel, ContinuedPixelEqualsOneRun) {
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
