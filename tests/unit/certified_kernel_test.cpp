// The certified kernels (avx512, avx2 and scalar on x86-64, neon and scalar
// on aarch64) against the plain loop: every
// pixel of the benchmark scenes, of random small windows of both kinds, of
// pixels chosen to sit on the edge of a decision, on 1, 2 and all threads,
// and with the floating-point settings the argument needs switched off. A
// variant this processor lacks is skipped, never passed.
#include "kernels/certified_kernel.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "kernels/kernel.h"
#include "kernels/soft_kernel.h"
#include "picture/picture_file.h"
#include "render/renderer.h"
#include "render/row.h"
#include "render/row_pipeline.h"
#include "support/kernel_support.h"
#include "support/script_run.h"

#if defined(__x86_64__)
#include <xmmintrin.h>
#endif

namespace {

using kernel_support::Counts;
using kernel_support::first_wrong;
using kernel_support::Pixels;
using kernel_support::plain_counts;

Counts kernel_counts(const RenderKernel& kernel, const Pixels& px, int16_t count) {
    return kernel_support::kernel_counts(kernel.pixel_counts, px, count);
}

// The pixels of a region as the renderers form them, every row_stride-th row.
Pixels region_pixels(double x, double y, double xside, double yside, int width, int rows,
                     int16_t julia, double sx, double sy, int row_stride = 1) {
    const RowGrid grid = form_grid({.x = x,
                                    .y = y,
                                    .column_step = xside / (width - 1),
                                    .row_step = yside / (rows - 1),
                                    .width = width,
                                    .rows = rows,
                                    .count = 1,
                                    .julia = julia,
                                    .seed_x = sx,
                                    .seed_y = sy,
                                    .kernel = &plain_kernel});
    Pixels px;
    for (int k = 0; k < rows; k += row_stride)
        for (double re : grid.real) {
            const double im = grid.imag[static_cast<size_t>(k)];
            px.push_back(julia ? PixelStart{sx, sy, re, im} : PixelStart{re, im, 0.0, 0.0});
        }
    return px;
}

// The plain loop in double precision: what the pass iterates, and wrong
// for the pixels below that matter most.
int16_t double_count(const PixelStart& p, int16_t count) {
    double x = p.zr, y = p.zi;
    int16_t j = 0;
    while (j < count) {
        const double a = x * x, b = y * y;
        if (a + b >= 4.0) break;
        y = (x + x) * y + p.ci;
        x = (p.cr + a) - b;
        ++j;
    }
    return j;
}

class Certified : public ::testing::TestWithParam<const char*> {
protected:
    void SetUp() override {
        kernel = find_kernel(GetParam());
        if (kernel == nullptr) GTEST_SKIP() << "this processor lacks " << GetParam();
        ASSERT_TRUE(certified_assumptions_hold()) << "the test thread's settings changed";
    }
    // Checks every pixel; gives the share certified.
    double check(const Pixels& px, int16_t count, const std::string& what) {
        reset_certified_tally();
        const Counts got = kernel_counts(*kernel, px, count);
        const CertifiedTally tally = certified_tally();
        EXPECT_EQ(first_wrong(px, plain_counts(px, count), got), "") << what;
        EXPECT_EQ(tally.pixels, static_cast<int64_t>(px.size())) << what;
        return px.empty()
                   ? 1.0
                   : static_cast<double>(tally.certified) / static_cast<double>(tally.pixels);
    }
    const RenderKernel* kernel = nullptr;
};

// The certified kernels of this build: the vector units of its processor,
// and the scalar one everywhere.
#if defined(__x86_64__)
#define CERTIFIED_VARIANTS "avx512", "avx2", "scalar"
#elif defined(__aarch64__)
#define CERTIFIED_VARIANTS "neon", "scalar"
#else
#define CERTIFIED_VARIANTS "scalar"
#endif

INSTANTIATE_TEST_SUITE_P(Variants, Certified, ::testing::Values(CERTIFIED_VARIANTS),
                         [](const ::testing::TestParamInfo<const char*>& variant) {
                             return std::string(variant.param);
                         });

// The benchmark's scenes, a row in twelve; the shares certified are well
// below what the kernel reaches, so a pass that quietly gave every pixel to
// the x87 kernel would fail here.
TEST_P(Certified, BenchmarkScenes) {
    struct Scene {
        const char* name;
        double x, y, xside, yside;
        int16_t count, julia;
        double sx, sy, least_certified;
    };
    const Scene scenes[] = {
        {"whole set", -2.0, -1.25, 2.5, 2.5, 1000, 0, 0, 0, 0.95},
        {"cardioid edge", -0.7410, 0.1126, 0.0004, 0.0003, 5000, 0, 0, 0, 0.5},
        {"julia", -1.6, -1.0, 3.2, 2.0, 1000, 1, -0.75, 0.1, 0.95},
        {"interior", -1.7620, -0.0100, 0.0160, 0.0200, 30000, 0, 0, 0, 0.9},
    };
    for (const Scene& s : scenes) {
        const Pixels px = region_pixels(s.x, s.y, s.xside, s.yside, picture_columns, picture_rows,
                                        s.julia, s.sx, s.sy, 12);
        EXPECT_GE(check(px, s.count, s.name), s.least_certified) << s.name;
    }
}

// A few hundred small windows: zooms from 1 to 1e-13 around points near the
// set, Mandelbrot and Julia, counts 20 to 3000. The counts decide both
// colourings, so equal counts give equal pictures in either.
TEST_P(Certified, RandomSmallWindows) {
    std::mt19937_64 random(14);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    for (int w = 0; w < 320; ++w) {
        const auto julia = static_cast<int16_t>(w % 2);
        // A centre on the boundary's neighbourhood: a random angle on the
        // main cardioid or the period-2 disc, pushed in or out a little.
        const double angle = 6.283185307179586 * unit(random);
        const double push = 1.0 + (unit(random) - 0.5) * 0.2;
        double cx, cy;
        if (w % 3 == 0) {
            cx = -1.0 + 0.25 * push * std::cos(angle);
            cy = 0.25 * push * std::sin(angle);
        } else {
            cx = push * (0.5 * std::cos(angle) - 0.25 * std::cos(2 * angle));
            cy = push * (0.5 * std::sin(angle) - 0.25 * std::sin(2 * angle));
        }
        const double side = std::pow(10.0, -13.0 * unit(random));
        const double sx = julia ? cx : 0.0, sy = julia ? cy : 0.0;
        const double x = julia ? -1.5 * side : cx - side / 2, y = julia ? -side : cy - side / 3;
        const auto count =
            static_cast<int16_t>(20 + static_cast<int>(2980 * unit(random) * unit(random)));
        const Pixels window = region_pixels(x, y, side, side * 0.75, 9, 7, julia, sx, sy);
        check(window, count, "window " + std::to_string(w) + " count " + std::to_string(count));
    }
}

// Pixels on the edge of a decision.
TEST_P(Certified, AdversarialPixels) {
    Pixels px;
    auto around = [&px](PixelStart p, int ulps) {
        // p and its neighbours: each of the four numbers a few ulps either way.
        for (int part = 0; part < 4; ++part)
            for (int k = -ulps; k <= ulps; ++k) {
                PixelStart q = p;
                double* v = part == 0 ? &q.cr : part == 1 ? &q.ci : part == 2 ? &q.zr : &q.zi;
                for (int i = 0; i < (k < 0 ? -k : k); ++i)
                    *v = std::nextafter(*v, k < 0 ? -DBL_MAX : DBL_MAX);
                px.push_back(q);
            }
    };
    // z0 on the circle |z|^2 = 4, exactly and within ulps: the very first
    // test is decided on the last bit.
    for (int i = 0; i < 24; ++i) {
        const double angle = 0.2617993877991494 * i;
        const double zr = 2.0 * std::cos(angle);
        around({-0.75, 0.1, zr, std::sqrt(4.0 - zr * zr)}, 3);
    }
    around({0.3, 0.0, 2.0, 0.0}, 4);
    around({0.0, 0.0, 0.0, 2.0}, 4);
    around({-2.0, 0.0, 0.0, 0.0}, 4);  // c = -2: z stays at 2, |z|^2 = 4 every step
    around({2.0, 0.0, 0.0, 0.0}, 4);
    // Later steps on the circle: along rays, the last doubles at which the
    // x87 count is still k + 1, found by bisection, and their neighbours.
    for (int ray = 0; ray < 12; ++ray) {
        const double angle = 0.5235987755982988 * ray + 0.1;
        for (int16_t k = 1; k <= 6; ++k) {
            double inside = 0.0, outside = 2.5;  // radii: count > k, count <= k
            auto escapes_by_k = [&](double radius) {
                return iterate_pixel(radius * std::cos(angle), radius * std::sin(angle), 0.0, 0.0,
                                     16) <= k;
            };
            if (escapes_by_k(inside) || !escapes_by_k(outside)) continue;
            while (std::nextafter(inside, outside) != outside) {
                const double mid = inside + (outside - inside) / 2;
                if (mid == inside || mid == outside) break;
                (escapes_by_k(mid) ? outside : inside) = mid;
            }
            around({inside * std::cos(angle), inside * std::sin(angle), 0.0, 0.0}, 2);
            around({outside * std::cos(angle), outside * std::sin(angle), 0.0, 0.0}, 2);
        }
    }
    // On the boundary of the main cardioid and of the period-2 disc, and an
    // ulp either side; the cusp 1/4 and the neck -3/4 are the slowest.
    for (int i = 0; i < 16; ++i) {
        const double t = 6.283185307179586 * i / 16;
        around({0.5 * std::cos(t) - 0.25 * std::cos(2 * t),
                0.5 * std::sin(t) - 0.25 * std::sin(2 * t), 0.0, 0.0},
               1);
        around({-1.0 + 0.25 * std::cos(t), 0.25 * std::sin(t), 0.0, 0.0}, 1);
    }
    around({0.25, 0.0, 0.0, 0.0}, 2);
    around({-0.75, 0.0, 0.0, 0.0}, 2);
    // Subnormal and zero seeds and starting points, and their signs.
    const double sub = std::numeric_limits<double>::denorm_min(), low = DBL_MIN;
    for (double v : {sub, -sub, 3 * sub, low, -low, low / 3, 0.0, -0.0}) {
        px.push_back({v, v, 0.0, 0.0});
        px.push_back({v, -v, v, v});
        px.push_back({-0.75, 0.1, v, -v});
        px.push_back({0.0, 0.0, v, 0.0});
        px.push_back({0.25, 0.0, v, v});
    }
    // Huge, infinite and NaN values, as a damaged file's region gives.
    const double inf = std::numeric_limits<double>::infinity(), nan = std::nan("");
    for (double v : {1e300, -1e300, DBL_MAX, -DBL_MAX, 1e154, 1.4e154, inf, -inf, nan}) {
        px.push_back({v, 0.0, 0.0, 0.0});
        px.push_back({0.0, v, 0.0, 0.0});
        px.push_back({-0.75, 0.1, v, 0.0});
        px.push_back({-0.75, 0.1, 0.5, v});
        px.push_back({v, v, v, v});
    }
    for (int16_t count : {int16_t{1}, int16_t{2}, int16_t{7}, int16_t{300}, int16_t{32767}})
        check(px, count, "count " + std::to_string(count));
    // Among them, pixels the double loop itself gets wrong: the decision
    // on 4 falls the other way in double than in the x87.
    Pixels wrong_in_double;
    for (const PixelStart& p : px)
        if (double_count(p, 300) != iterate_pixel(p.cr, p.ci, p.zr, p.zi, 300))
            wrong_in_double.push_back(p);
    EXPECT_GE(wrong_in_double.size(), 10u);
    check(wrong_in_double, 300, "pixels the double loop gets wrong");
}

// Julia pixels whose double orbit is fixed from the start, exactly, on the
// repelling fixed point of c (multiplier about 1.1), while the x87 orbit
// drifts off it and escapes after some 400 steps: the interior rule must
// not take a repeating double point for an interior pixel while its bound
// still grows.
TEST_P(Certified, RepellingPointsFixedOnlyInDouble) {
    Pixels px;
    for (int i = 0; i < 40000 && px.size() < 24; ++i) {
        const double c = 0.2475 + 0.0024 * i / 40000.0;
        double z = (1.0 + std::sqrt(1.0 - 4.0 * c)) / 2.0;
        for (int k = -3; k <= 3; ++k) {
            double zk = z;
            for (int m = 0; m < (k < 0 ? -k : k); ++m) zk = std::nextafter(zk, k < 0 ? 0.0 : 4.0);
            if ((c + zk * zk) - 0.0 != zk) continue;  // not fixed in double
            const int16_t n = iterate_pixel(c, 0.0, zk, 0.0, 30000);
            if (n > 300 && n < 30000) px.push_back({c, 0.0, zk, 0.0});
        }
    }
    ASSERT_GE(px.size(), 10u);
    for (const PixelStart& p : px) ASSERT_EQ(double_count(p, 30000), 30000);
    check(px, 30000, "fixed in double, escaping in the x87");
}

// Tiny and huge regions as the renderers form them: steps that underflow,
// coordinates that overflow.
TEST_P(Certified, TinyAndHugeRegions) {
    struct Region {
        double x, y, xside, yside;
        int16_t julia;
    };
    const Region regions[] = {
        {-0.7453, 0.1127, 1e-300, 1e-300, 0}, {-0.7453, 0.1127, 1e-320, 1e-320, 1},
        {0.0, 0.0, 5e-324, 5e-324, 0},        {0.25, 0.0, 1e-15, 1e-15, 0},
        {-1e300, -1e300, 2e300, 2e300, 0},    {-1e300, -1e300, 2e300, 2e300, 1},
        {-DBL_MAX, -1.0, DBL_MAX, 2.0, 1},    {-3.0, -2.0, 6.0, 4.0, 1},
    };
    for (const Region& r : regions) {
        const Pixels px = region_pixels(r.x, r.y, r.xside, r.yside, 37, 11, r.julia, -0.75, 0.1);
        check(px, 500, "region side " + std::to_string(r.xside));
    }
}

// Lists of every length up to a few times the lanes: the lanes start, refill
// and idle at every offset.
TEST_P(Certified, ListsOfEveryLength) {
    const Pixels pool =
        region_pixels(-0.7475, 0.0980, 0.0200, 0.0160, 23, 7, 0, 0.0, 0.0);  // mixed counts
    for (size_t n = 0; n <= 70; ++n) {
        Pixels px(pool.begin() + static_cast<long>(n % 7) * 11,
                  pool.begin() + static_cast<long>(n % 7) * 11 + static_cast<long>(n));
        check(px, 400, "n " + std::to_string(n));
    }
}

// The settings the argument needs, each broken on this thread in turn: the
// pass must then certify nothing and still give every count.
#if defined(__x86_64__)
TEST_P(Certified, TurnedOffWhenTheSettingsDoNotHold) {
    const Pixels px = region_pixels(-2.0, -1.25, 2.5, 2.5, 40, 30, 0, 0.0, 0.0);
    const unsigned mxcsr = _mm_getcsr();
    struct Setting {
        const char* what;
        unsigned mxcsr;
    };
    const Setting settings[] = {{"flush to zero", mxcsr | 0x8000u},
                                {"denormals are zero", mxcsr | 0x0040u},
                                {"rounding up", (mxcsr & ~0x6000u) | 0x4000u},
                                {"rounding toward zero", mxcsr | 0x6000u}};
    for (const Setting& s : settings) {
        _mm_setcsr(s.mxcsr);
        const bool holds = certified_assumptions_hold();
        reset_certified_tally();
        const Counts got = kernel_counts(*kernel, px, 200);
        const CertifiedTally tally = certified_tally();
        _mm_setcsr(mxcsr);
        EXPECT_FALSE(holds) << s.what;
        EXPECT_EQ(tally.certified, 0) << s.what;
        EXPECT_EQ(first_wrong(px, plain_counts(px, 200), got), "") << s.what;
    }
    // The x87 set to round to double: the plain loop itself then differs,
    // and the pass must leave every pixel to the x87 kernel, which follows it.
    uint16_t x87 = 0, shortened = 0;
    asm volatile("fnstcw %0" : "=m"(x87));
    shortened = static_cast<uint16_t>((x87 & ~0x0300u) | 0x0200u);
    asm volatile("fldcw %0" : : "m"(shortened));
    const bool holds = certified_assumptions_hold();
    reset_certified_tally();
    const Counts got = kernel_counts(*kernel, px, 200);
    const CertifiedTally tally = certified_tally();
    const Counts want = plain_counts(px, 200);
    asm volatile("fldcw %0" : : "m"(x87));
    EXPECT_FALSE(holds);
    EXPECT_EQ(tally.certified, 0);
    EXPECT_EQ(first_wrong(px, want, got), "");
    EXPECT_TRUE(certified_assumptions_hold());
}
#elif defined(__aarch64__)
TEST_P(Certified, TurnedOffWhenTheSettingsDoNotHold) {
    const Pixels px = region_pixels(-2.0, -1.25, 2.5, 2.5, 40, 30, 0, 0.0, 0.0);
    const Counts want = plain_counts(px, 200);
    uint64_t fpcr = 0;
    asm volatile("mrs %0, fpcr" : "=r"(fpcr));
    const uint64_t mode = uint64_t{3} << 22;
    struct Setting {
        const char* what;
        uint64_t fpcr;
    };
    const Setting settings[] = {{"flush to zero", fpcr | (uint64_t{1} << 24)},
                                {"rounding up", (fpcr & ~mode) | (uint64_t{1} << 22)},
                                {"rounding down", (fpcr & ~mode) | (uint64_t{2} << 22)},
                                {"rounding toward zero", fpcr | mode}};
    for (const Setting& s : settings) {
        asm volatile("msr fpcr, %0" : : "r"(s.fpcr));
        const bool holds = certified_assumptions_hold();
        reset_certified_tally();
        const Counts got = kernel_counts(*kernel, px, 200);
        const CertifiedTally tally = certified_tally();
        asm volatile("msr fpcr, %0" : : "r"(fpcr));
        EXPECT_FALSE(holds) << s.what;
        EXPECT_EQ(tally.certified, 0) << s.what;
        // The soft kernel takes every pixel; its integers know no FPCR.
        EXPECT_EQ(first_wrong(px, want, got), "") << s.what;
    }
    EXPECT_TRUE(certified_assumptions_hold());
}
#endif

// The renderers' rows through the worker pipeline, 1, 2 and all threads:
// each worker thread checks its own settings and shares the tally.
TEST_P(Certified, RowsOnOneTwoAndAllThreads) {
    const RowRegion region = {.x = -0.7470,
                              .y = 0.0975,
                              .column_step = 0.0100 / 540,
                              .row_step = 0.0080 / 280,
                              .width = picture_columns,
                              .rows = 60,
                              .count = 700,
                              .kernel = kernel};
    RowRegion plain_region = region;
    plain_region.kernel = &plain_kernel;
    const RowGrid plain_grid = form_grid(plain_region);
    Counts want(static_cast<size_t>(region.width * region.rows));
    for (int k = 0; k < region.rows; ++k)
        row_counts(plain_grid, k, 0, region.width, want.data() + k * region.width);
    const RowGrid grid = form_grid(region);
    const int all = static_cast<int>(std::thread::hardware_concurrency());
    for (int threads : {1, 2, all > 2 ? all : 3}) {
        reset_certified_tally();
        Counts got;
        {
            RowPipeline pipeline(grid, threads);
            for (int k = 0; k < region.rows; ++k) {
                const int16_t* row = pipeline.row(k);
                got.insert(got.end(), row, row + region.width);
                pipeline.done(k);
            }
        }
        const CertifiedTally tally = certified_tally();
        EXPECT_EQ(got, want) << threads << " threads";
        EXPECT_EQ(tally.pixels, region.width * region.rows) << threads << " threads";
        EXPECT_GT(tally.certified, tally.pixels / 2) << threads << " threads";
    }
}

}  // namespace

namespace {

// A picture file with its seconds spent (4 bytes at 52 in the trailer)
// zeroed: under an emulator the two runs take different times.
std::string without_time(std::string file) {
    if (file.size() == static_cast<size_t>(picture_file_bytes))
        file.replace(static_cast<size_t>(trailer_offset + 52), 4, 4, '\0');
    return file;
}

// The whole program: vorkas-render with each variant, in both colourings
// and with 1, 2 and all threads, writes the file the x87 kernel writes.
class CertifiedPictures : public ::testing::TestWithParam<const char*> {
protected:
    void SetUp() override { folder = make_temp_folder("certified_pictures"); }
    void TearDown() override { remove_tree(folder); }
    RunResult render(const char* kernel, std::vector<std::string> args) {
        setenv("VORKAS_KERNEL", kernel, 1);
        args.push_back("--force");
        RunResult run = run_render(args, folder);
        unsetenv("VORKAS_KERNEL");
        return run;
    }
    std::string folder;
};

INSTANTIATE_TEST_SUITE_P(Variants, CertifiedPictures, ::testing::Values(CERTIFIED_VARIANTS),
                         [](const ::testing::TestParamInfo<const char*>& variant) {
                             return std::string(variant.param);
                         });

TEST_P(CertifiedPictures, BothColouringsAndThreadCountsGiveTheX87KernelsFile) {
    if (find_kernel(GetParam()) == nullptr) GTEST_SKIP() << "this processor lacks " << GetParam();
    const std::vector<std::vector<std::string>> pictures = {
        {"P", "-0.7460", "0.0980", "0.0100", "0.0080", "300"},
        {"P", "-0.7460", "0.0980", "0.0100", "0.0080", "300", "--bands"},
        {"P", "-1.6", "-1.0", "3.2", "2.0", "200", "--julia", "-0.8", "0.156"},
        {"P", "-1.6", "-1.0", "3.2", "2.0", "200", "--julia", "-0.8", "0.156", "--bands"},
    };
    for (const std::vector<std::string>& picture : pictures) {
        std::vector<std::string> args = picture;
        args.insert(args.end(), {"--threads", "1"});
        const RunResult reference = render(long_double_is_x87 ? "x87" : "soft", args);
        ASSERT_EQ(reference.status, 0) << reference.err;
        const std::string want = read_file(folder + "/P.PIC");
        for (const char* threads : {"1", "2", "0"}) {
            args = picture;
            args.insert(args.end(), {"--threads", threads});
            const RunResult run = render(GetParam(), args);
            ASSERT_EQ(run.status, 0) << run.err;
            EXPECT_NE(run.out.find("% of pixels certified"), std::string::npos) << run.out;
            EXPECT_EQ(without_time(read_file(folder + "/P.PIC")), without_time(want))
                << picture.back() << ", " << threads << " threads";
        }
    }
}

}  // namespace
