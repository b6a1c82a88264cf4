#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "kernels/soft_kernel.h"
#include "kernels/target.h"
#include "picture/picture_state.h"
#include "platform/headless/headless.h"
#include "render/renderer.h"
#include "render/row.h"
#include "screen/scan_codes.h"
#include "support/render_support.h"

using namespace render_support;

namespace {

// Scan codes of the keys the tests press.

class Renderer : public ::testing::Test {
protected:
    void SetUp() override { graphics_screen(); }

    // Abort the computation when row n is due: 280 - n rows go first.
    static void abort_at_row(int n) {
        headless_push_wait(280 - n);
        headless_push_key('a', scan_a, false);
        headless_push_key('y', scan_y, false);
    }
};

TEST(IteratePixel, KnownCounts) {
    struct Case {
        double cr, ci, zr, zi;
        int16_t count, j;
    } cases[] = {
        {2.0, 0.0, 0.0, 0.0, 100, 1},     // z1 = 2: a sum of exactly 4 escapes
        {-2.0, 0.0, 0.0, 0.0, 100, 1},    // z1 = -2, the same
        {1.0, 0.0, 0.0, 0.0, 100, 2},     // 0, 1, 2
        {0.5, 0.0, 0.0, 0.0, 100, 5},     // 0, .5, .75, 1.0625, 1.6289, 3.15
        {0.5, 0.0, 0.0, 0.0, 3, 3},       // the limit reached first
        {0.0, 0.0, 0.0, 0.0, 100, 100},   // fixed point
        {-1.0, 0.0, 0.0, 0.0, 250, 250},  // period 2
        {0.0, 1.0, 0.0, 0.0, 77, 77},     // 0, i, -1+i, -i, -1+i, ...
        {-0.75, 0.1, 2.0, 0.0, 100, 0},   // a Julia pixel at distance 2
        {0.3, -0.2, 0.0, -2.0, 100, 0},
        {-0.75, 0.1, 1.9, 0.0, 100, 1},  // 1.9^2 - 0.75 = 2.86 escapes next
        {0.25, 0.0, 0.0, 0.0, 0, 0},     // no iterations allowed
    };
    for (const Case& c : cases)
        EXPECT_EQ(iterate_pixel(c.cr, c.ci, c.zr, c.zi, c.count), c.j)
            << "c = (" << c.cr << ", " << c.ci << "), z0 = (" << c.zr << ", " << c.zi << "), count "
            << c.count;
}

TEST(IteratePixel, CarriesTheOrbitInExtendedPrecision) {
    // Near the boundary, extended and double orbits part ways somewhere in a
    // small row; the renderer must agree with the extended one everywhere.
    int differences = 0;
    for (int i = 0; i < picture_columns; ++i) {
        const double cr = -0.7410 + i * 1e-7;
        const double ci = 0.1126;
        double zr = 0, zi = 0;
        int jd = 0;
        for (; jd < 3000; ++jd) {
            const double a = zr * zr, b = zi * zi;
            if (a + b >= 4.0) break;
            zi = (zr + zr) * zi + ci;
            zr = (cr + a) - b;
        }
        const int j = iterate_pixel(cr, ci, 0.0, 0.0, 3000);
        EXPECT_EQ(j, reference_count(cr, ci, 0.0, 0.0, 3000)) << "cr = " << cr;
        differences += j != jd;
    }
    EXPECT_GT(differences, 0) << "the row no longer tells the precisions apart";
}

TEST(ColourOf, PlainAndBandedTables) {
    struct Case {
        int16_t j, count, bands, colour;
    } cases[] = {
        {0, 30, 0, 15},
        {1, 30, 0, 15},
        {2, 30, 0, 14},
        {29, 30, 0, 1},
        {30, 30, 0, 0},
        {0, 30, 1, 15},
        {1, 30, 1, 7},
        {2, 30, 1, 14},
        {29, 30, 1, 9},
        {30, 30, 1, 0},
        {15, 255, 1, 1},   // v = 240: low bits 0 give colour 1
        {16, 255, 1, 15},  // v = 239
        {254, 255, 1, 1},  // v = 1
        {255, 255, 1, 0},
        {16, 255, 0, 15},
        {17, 255, 0, 14},
        {255, 255, 0, 0},
        {5, 30, 7, 5},  // any nonzero bands value is banded: v = 213
        // Products beyond 16 bits.
        {32766, 32767, 0, 1},
        {32766, 32767, 1, 1},
        {2184, 32767, 0, 15},
        {2185, 32767, 0, 14},
        {2185, 32767, 1, 14},
        {32767, 32767, 1, 0},
        // A count below 1 (a damaged file) is taken as 1.
        {0, 0, 0, 15},
        {0, -5, 1, 15},
        {1, 0, 0, 0},
        {1, -5, 1, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(colour_of(c.j, c.count, c.bands), c.colour)
            << "j " << c.j << ", count " << c.count << ", bands " << c.bands;
}

namespace {

// One picture row at imaginary part imag, by the plain loop.
void compute_row_counts(double imag, double x, double step, int16_t count, int16_t julia,
                        double seed_x, double seed_y, int16_t* counts) {
    const RowGrid grid = form_grid({.x = x,
                                    .y = imag,
                                    .column_step = step,
                                    .width = 541,
                                    .rows = 1,
                                    .count = count,
                                    .julia = julia,
                                    .seed_x = seed_x,
                                    .seed_y = seed_y,
                                    .kernel = &plain_kernel});
    row_counts(grid, 0, 0, 541, counts);
}

}  // namespace

TEST(ComputeRowCounts, AccumulatesTheColumnCoordinate) {
    // Near the boundary at a high count the last bit of a coordinate shows
    // in the counts: the running sum and i * step give different pictures.
    const double x = -0.75, step = 0.01 / 540.0;
    int16_t counts[541];
    int sum_differs_from_product = 0;
    for (int k = 0; k < 10; ++k) {
        const double imag = 0.1 + k * 1e-3;
        compute_row_counts(imag, x, step, 2000, 0, 0.0, 0.0, counts);
        double s = 0.0;
        for (int i = 0; i < picture_columns; ++i) {
            ASSERT_EQ(counts[i], reference_count(s + x, imag, 0.0, 0.0, 2000))
                << "row " << k << " column " << i;
            sum_differs_from_product +=
                counts[i] != reference_count(x + i * step, imag, 0.0, 0.0, 2000);
            s += step;
        }
    }
    EXPECT_GT(sum_differs_from_product, 0) << "the rows no longer tell the two apart";

    // A Julia row: the pixel is the starting z, the seed is c.
    compute_row_counts(0.01, -1.9, 0.7 / 540.0, 60, 1, -0.75, 0.1, counts);
    double s = 0.0;
    for (int i = 0; i < picture_columns; ++i) {
        ASSERT_EQ(counts[i], reference_count(-0.75, 0.1, s + -1.9, 0.01, 60)) << "column " << i;
        s += 0.7 / 540.0;
    }
}

TEST_F(Renderer, WholePictureMatchesIndependentEvaluation) {
    struct Case {
        double x, y, xside, yside;
        int16_t count, bands, julia;
    } cases[] = {
        {-2.0, -1.25, 2.5, 2.5, 60, 0, 0},
        {-0.7460, 0.1110, 0.0030, 0.0020, 150, 1, 0},
        {-1.6, -1.0, 3.2, 2.0, 40, 1, 1},
        {-0.3, 0.2, 0.1, 0.15, 80, 0, 1},
    };
    for (const Case& c : cases) {
        graphics_screen();
        set_region(c.x, c.y, c.xside, c.yside, c.count);
        picture_state.bands = c.bands;
        picture_state.julia = c.julia;
        picture_state.rows_left = 280;
        ASSERT_EQ(compute_picture(), 1);
        EXPECT_EQ(picture_state.rows_left, -1);
        const std::vector<uint8_t> got = picture_area();
        const std::vector<uint8_t> want = expected_picture();
        int wrong = 0;
        for (size_t k = 0; k < got.size(); ++k) wrong += got[k] != want[k];
        EXPECT_EQ(wrong, 0) << "x " << c.x << " julia " << c.julia << " bands " << c.bands;
        // Nothing outside the picture area above the message line.
        int outside = 0;
        for (int y = 0; y < 336; ++y)
            for (int x = 0; x < 640; ++x)
                if (x < 50 || x > 590 || y < 35 || y > 315) outside += display_pixel(x, y) != 0;
        EXPECT_EQ(outside, 0);
    }
}

TEST_F(Renderer, RowsLeftOnEntry) {
    set_region(-2.0, -1.25, 2.5, 2.5, 30);

    picture_state.rows_left = 0;
    EXPECT_EQ(compute_picture(), 1);
    EXPECT_EQ(picture_state.rows_left, -1);
    const std::vector<uint8_t> one_row = picture_area();
    EXPECT_EQ(one_row, expected_rows(0, 0, [](int) { return false; }));
    int drawn = 0;
    for (int i = 0; i < picture_columns; ++i) drawn += one_row[at(0, i)] != 0;
    EXPECT_GT(drawn, 0);

    graphics_screen();
    set_region(-2.0, -1.25, 2.5, 2.5, 30);
    picture_state.rows_left = -1;
    EXPECT_EQ(compute_picture(), 1);
    EXPECT_EQ(picture_state.rows_left, -1);
    EXPECT_EQ(picture_area(), std::vector<uint8_t>(picture_columns * picture_rows, 0));
}

TEST_F(Renderer, AbortLeavesExactlyTheRowsAbove) {
    for (int n : {280, 201, 1, 0}) {
        graphics_screen();
        // Far outside the set: every pixel escapes at once and gets colour 15.
        set_region(10.0, 10.0, 1.0, 1.0, 30);
        picture_state.rows_left = 280;
        abort_at_row(n);
        EXPECT_EQ(compute_picture(), 0) << "row " << n;
        EXPECT_EQ(picture_state.rows_left, 280);
        const std::vector<uint8_t> got = picture_area();
        int wrong = 0;
        for (int row = 280; row >= 0; --row)
            for (int i = 0; i < picture_columns; ++i)
                wrong += got[at(row, i)] != (row > n ? 15 : 0);
        EXPECT_EQ(wrong, 0) << "row " << n;
    }
}

// Each renderer calls its hook once before each row, in row order, when the
// rows above are on the screen and this one is not; a 0 ends it there.
namespace hook_calls {
std::vector<int16_t> seen;
int16_t stop_at = -1;
bool rows_wrong = false;

int16_t record(int16_t n) {
    seen.push_back(n);
    // Far outside the set every pixel gets colour 15 at once.
    for (int row = 280; row >= 0; --row)
        for (int i = 0; i < picture_columns; i += 60)
            if ((display_pixel(picture_left + i, picture_bottom - row) == 15) != (row > n))
                rows_wrong = true;
    return n == stop_at ? 0 : 1;
}
}  // namespace hook_calls

TEST_F(Renderer, CallsItsHookBeforeEachRow) {
    struct Case {
        int16_t rows_left, stop_at, result;
    } cases[] = {{280, -1, 1}, {40, -1, 1}, {0, -1, 1}, {280, 133, 0}, {280, 0, 0}, {-1, -1, 1}};
    for (int16_t (*render)(BetweenRows) : {render_picture_reference, render_picture}) {
        for (const Case& c : cases) {
            SCOPED_TRACE("rows left " + std::to_string(c.rows_left) + ", stopped at " +
                         std::to_string(c.stop_at));
            graphics_screen();
            set_region(10.0, 10.0, 1.0, 1.0, 30);
            picture_state.rows_left = c.rows_left;
            if (c.rows_left >= 0) {
                // What a resumed computation finds on the screen above its rows.
                for (int row = 280; row > c.rows_left; --row)
                    for (int i = 0; i < picture_columns; ++i)
                        plot_pixel_colour(static_cast<int16_t>(picture_left + i),
                                          static_cast<int16_t>(picture_bottom - row), 15);
            }
            hook_calls::seen.clear();
            hook_calls::stop_at = c.stop_at;
            hook_calls::rows_wrong = false;
            EXPECT_EQ(render(hook_calls::record), c.result);
            std::vector<int16_t> want;
            for (int n = c.rows_left; n >= 0 && n >= c.stop_at; --n)
                want.push_back(static_cast<int16_t>(n));
            EXPECT_EQ(hook_calls::seen, want);
            EXPECT_FALSE(hook_calls::rows_wrong);
            EXPECT_EQ(picture_state.rows_left, c.result == 1 ? -1 : c.rows_left);
        }
    }
}

TEST_F(Renderer, ResumedComputationEqualsUninterrupted) {
    struct Case {
        double yside;
        int16_t stop;
    } cases[] = {
        {280.0 / 1024.0, 137},  // exact row step: resuming changes nothing
        {0.3, 151},             // inexact: the resumed rows start from step * k
        {0.3, 0},
    };
    for (const Case& c : cases) {
        graphics_screen();
        set_region(-0.9, 0.05, 0.35, c.yside, 70);
        picture_state.rows_left = 280;
        ASSERT_EQ(compute_picture(), 1);
        const std::vector<uint8_t> whole = picture_area();

        graphics_screen();
        set_region(-0.9, 0.05, 0.35, c.yside, 70);
        picture_state.rows_left = 280;
        abort_at_row(c.stop);
        ASSERT_EQ(compute_picture(), 0);
        picture_state.rows_left = c.stop;  // as a file saved for later holds it
        ASSERT_EQ(compute_picture(), 1);
        EXPECT_EQ(picture_state.rows_left, -1);
        const std::vector<uint8_t> resumed = picture_area();

        const auto plain = [](int) { return false; };
        std::vector<uint8_t> want = expected_rows(280, c.stop + 1, plain);
        want = expected_rows(c.stop, 0, plain, want);
        EXPECT_EQ(resumed, want) << "yside " << c.yside << " stop " << c.stop;
        if (c.yside == 280.0 / 1024.0) {
            EXPECT_EQ(resumed, whole);
        }
    }
}

TEST_F(Renderer, PlaneToScreen) {
    struct Case {
        double x, y, xside, yside, px, py;
        int16_t sx, sy;
    } cases[] = {
        {-2.0, -1.25, 2.5, 2.5, -2.0, -1.25, 50, 315},
        {-2.0, -1.25, 2.5, 2.5, 0.5, 1.25, 590, 35},
        {0.1, 0.3, 0.7, 0.9, 0.1, 0.3, 50, 315},
        // Truncation toward zero, not rounding and not the floor.
        {0.0, 0.0, 540.0, 280.0, 10.7, 0.3, 60, 314},
        {0.0, 0.0, 540.0, 280.0, -50.5, 315.5, 0, 0},
        {0.0, 0.0, 540.0, 280.0, -51.5, 316.5, -1, -1},
        {0.0, 0.0, 540.0, 280.0, 32717.0, -32452.0, 32767, 32767},
        {0.0, 0.0, 540.0, 280.0, -32818.0, 33083.0, -32768, -32768},
        // Beyond 16 bits, infinities and NaN: off the screen, never wrapped.
        {0.0, 0.0, 540.0, 280.0, 32718.0, -32453.0, 32767, 32767},
        {0.0, 0.0, 540.0, 280.0, -32819.0, 33084.0, -32768, -32768},
        {0.0, 0.0, 540.0, 280.0, 1e300, -1e300, 32767, 32767},
        {0.0, 0.0, 540.0, 280.0, std::numeric_limits<double>::infinity(),
         std::numeric_limits<double>::infinity(), 32767, -32768},
        {0.0, 0.0, 540.0, 280.0, std::nan(""), std::nan(""), -32768, -32768},
        // A region of zero width or height has no pixels on the screen.
        {0.0, 0.0, 0.0, 280.0, 0.0, 0.0, -32768, 315},
        {0.0, 0.0, 540.0, 0.0, 1.0, 1.0, 51, -32768},
        {0.0, 0.0, 0.0, 0.0, 5.0, -5.0, -32768, -32768},
    };
    for (const Case& c : cases) {
        set_region(c.x, c.y, c.xside, c.yside, 30);
        PixelPoint p{1234, 1234};
        plane_to_screen(c.px, c.py, &p);
        EXPECT_EQ(p.x, c.sx) << "px " << c.px << " in x " << c.x << " xside " << c.xside;
        EXPECT_EQ(p.y, c.sy) << "py " << c.py << " in y " << c.y << " yside " << c.yside;
    }
}

TEST_F(Renderer, PlaneToScreenWorksInExtendedPrecision) {
    // (px - x) * 540 / xside + 50 is exactly 60 in extended precision, but
    // 59.999... in doubles (and truncates to 59) for these values.
    int checked = 0;
    for (int k = 1; k < 2000 && checked < 50; ++k) {
        const double x = 0.1 * k, xside = 0.7 + 0.001 * k;
        const double px = x + xside * (10.0 / 540.0);
        const long double ext = ((px - static_cast<long double>(x)) * 540.0L) / xside + 50.0L;
        const double dbl = ((px - x) * 540.0) / xside + 50.0;
        if (std::trunc(ext) == std::trunc(static_cast<long double>(dbl))) continue;
        set_region(x, 0.0, xside, 1.0, 30);
        PixelPoint p{};
        plane_to_screen(px, 0.0, &p);
        EXPECT_EQ(p.x, static_cast<int16_t>(std::trunc(ext))) << "x " << x;
        ++checked;
    }
    EXPECT_GT(checked, 0) << "no value told the precisions apart";
}

// The software model's mapping, which other processors use, against the
// x87's: regions and points of every size, points on and near the pixel
// borders, outside the 16 bits, NaNs, infinities and empty regions.
TEST_F(Renderer, PlaneToScreenInSoftwareEqualsTheX87s) {
    if (!long_double_is_x87) GTEST_SKIP() << "not run: no x87 to compare with here";
    std::mt19937_64 random(5);
    auto uniform = [&random](double low, double high) {
        return low + (high - low) * (static_cast<double>(random() >> 11) / 9007199254740992.0);
    };
    const double specials[] = {0.0,
                               -0.0,
                               std::numeric_limits<double>::infinity(),
                               std::numeric_limits<double>::quiet_NaN(),
                               1e300,
                               -1e300,
                               5e-324};
    int wrong = 0;
    for (int k = 0; k < 200000; ++k) {
        const double x = uniform(-3, 3), y = uniform(-3, 3);
        const double scale = std::ldexp(1.0, static_cast<int>(random() % 60) - 50);
        double xside = uniform(0, 4) * scale, yside = uniform(0, 4) * scale;
        if (k % 97 == 0) xside = specials[k % 7];
        if (k % 89 == 0) yside = specials[(k / 89) % 7];
        set_region(x, y, xside, yside, 30);
        // A point on a column's border, nudged by a few units of the last
        // place, or anywhere, or far away.
        double px = x + xside * (static_cast<double>(random() % 541) / 540.0);
        double py = y + yside * (static_cast<double>(random() % 281) / 280.0);
        for (int nudge = static_cast<int>(random() % 5) - 2; nudge != 0;
             nudge += nudge > 0 ? -1 : 1) {
            px = std::nextafter(px, nudge > 0 ? 1e308 : -1e308);
            py = std::nextafter(py, nudge > 0 ? 1e308 : -1e308);
        }
        if (k % 13 == 0) px = uniform(-1e6, 1e6);
        if (k % 101 == 0) py = specials[(k / 101) % 7];
        PixelPoint want{}, got{};
        plane_to_screen(px, py, &want);
        plane_to_screen_in_software(px, py, &got);
        if ((want.x != got.x || want.y != got.y) && ++wrong <= 10)
            ADD_FAILURE() << "region " << x << " " << y << " " << xside << " " << yside << " point "
                          << px << " " << py << ": x87 " << want.x << "," << want.y << ", software "
                          << got.x << "," << got.y;
    }
    EXPECT_EQ(wrong, 0);
}

}  // namespace
