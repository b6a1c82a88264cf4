// The contract of every kernel: each count is the plain loop's
// (iterate_pixel). Every row of the kernel table, and the x87 kernel without
// its cycle check, over the scenes, lists of every length, pixels escaping
// at every step at every count, pixels at the edges of the format and
// random pixels. A kernel this build or processor lacks is skipped, never
// passed; a new row of the table is checked here with nothing to add.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <limits>
#include <ostream>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "bench/scenes.h"
#include "kernels/certified_kernel.h"
#include "kernels/kernel.h"
#include "kernels/soft_kernel.h"
#include "kernels/target.h"
#include "kernels/x87_kernel.h"
#include "render/row.h"
#include "support/kernel_support.h"

// The names GoogleTest prints for a test's kernel and scene, in place of
// their addresses. NOLINTBEGIN(readability-identifier-naming): its name.
void PrintTo(const RenderKernel* kernel, std::ostream* out) { *out << kernel->name; }
void PrintTo(const Scene* scene, std::ostream* out) { *out << scene->name; }
// NOLINTEND(readability-identifier-naming)

namespace {

using kernel_support::Counts;
using kernel_support::first_wrong;
using kernel_support::Pixels;
using kernel_support::plain_counts;

void x87_without_cycle_check(const PixelStart* pixels, int n, int16_t count, int16_t* counts) {
    fast_pixel_counts(pixels, n, count, counts, 0);
}
// Where long double is not the x87's format its loop gives other counts.
const RenderKernel no_cycle_check = {"x87_without_cycle_check", x87_without_cycle_check,
                                     [] { return long_double_is_x87; }};

// The soft kernel with the number of pixels in flight the table's does not
// take here (two where it takes one, one where it takes two).
void soft_other_lanes(const PixelStart* pixels, int n, int16_t count, int16_t* counts) {
    soft_pixel_counts_in_lanes(pixels, n, count, counts, 3 - soft_lanes);
}
const RenderKernel soft_in_other_lanes = {"soft_in_other_lanes", soft_other_lanes, nullptr};

// The scalar pass with its pixels in doubt on the soft kernel taking turns
// with it, as aarch64 and the page run it, on this machine too.
const RenderKernel scalar_with_soft = {"certified_scalar_soft", certified_scalar_soft_pixel_counts,
                                       nullptr};

std::vector<const RenderKernel*> kernels_under_contract() {
    std::vector<const RenderKernel*> out;
    for (const RenderKernel& kernel : render_kernels()) out.push_back(&kernel);
    out.push_back(&no_cycle_check);
    out.push_back(&soft_in_other_lanes);
    out.push_back(&scalar_with_soft);
    return out;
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

// Rows of a scene's picture (row counters, 280 at the top).
Pixels scene_rows(const Scene& s, const std::vector<int>& row_counters) {
    RowRegion region = picture_region(s.x, s.y, s.xside, s.yside);
    region.julia = s.julia;
    region.seed_x = s.seed_x;
    region.seed_y = s.seed_y;
    const RowGrid grid = form_grid(region);
    Pixels px;
    for (int n : row_counters) {
        const double im = grid.imag[static_cast<size_t>(top_row_counter - n)];
        for (double re : grid.real)
            px.push_back(s.julia ? PixelStart{s.seed_x, s.seed_y, re, im}
                                 : PixelStart{re, im, 0.0, 0.0});
    }
    return px;
}

// The plain loop in double precision: what a certified pass iterates, and
// wrong for the pixels that matter most.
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

// Pixels c = -0.75 + ti escaping after exactly e updates, one for every e
// from 1 to last (it escapes after about pi/t), with e in escape.
Pixels one_pixel_per_escape_step(int last, std::vector<int16_t>* escape) {
    Pixels px;
    std::vector<bool> have(static_cast<size_t>(last) + 1, false);
    for (int k = 0; k < 40000; ++k) {
        const double t = 0.004 * std::pow(1000.0, k / 40000.0);
        const int16_t e = iterate_pixel(-0.75, t, 0.0, 0.0, 1000);
        if (e > last || have[static_cast<size_t>(e)]) continue;
        have[static_cast<size_t>(e)] = true;
        px.push_back({-0.75, t, 0.0, 0.0});
        escape->push_back(e);
    }
    return px;
}

// The check every case makes, for the kernel under test.
class ContractCheck {
protected:
    void use(const RenderKernel* under_test) {
        kernel = under_test;
        // A kernel that keeps the certified tally (the certified ones) keeps
        // it for every pixel it is given.
        const PixelStart probe = {0.1, 0.1, 0.0, 0.0};
        int16_t count = 0;
        reset_certified_tally();
        kernel->pixel_counts(&probe, 1, 10, &count);
        tallies = certified_tally().pixels != 0;
    }

    // The kernel's counts of px against want (the plain loop's when empty).
    void check(const Pixels& px, int16_t count, const std::string& what, Counts want = {}) {
        if (want.empty()) want = plain_counts(px, count);
        reset_certified_tally();
        const Counts got = kernel_support::kernel_counts(kernel->pixel_counts, px, count);
        const CertifiedTally tally = certified_tally();
        EXPECT_EQ(first_wrong(px, want, got), "") << what;
        EXPECT_EQ(tally.pixels, tallies ? static_cast<int64_t>(px.size()) : 0) << what;
        EXPECT_LE(tally.certified, tally.pixels) << what;
    }

    const RenderKernel* kernel = nullptr;
    bool tallies = false;
};

// A name as a test's name may spell it.
std::string test_name(std::string name) {
    for (char& c : name)
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
    return name;
}

class KernelContract : public ::testing::TestWithParam<const RenderKernel*>,
                       protected ContractCheck {
protected:
    void SetUp() override {
        if (!kernel_usable(*GetParam()))
            GTEST_SKIP() << "this build or processor lacks " << GetParam()->name;
        use(GetParam());
    }
};

INSTANTIATE_TEST_SUITE_P(Table, KernelContract, ::testing::ValuesIn(kernels_under_contract()),
                         [](const ::testing::TestParamInfo<const RenderKernel*>& kernel) {
                             return test_name(kernel.param->name);
                         });

// Each kernel on each scene, one test apiece so that they run side by side.
using KernelAndScene = std::tuple<const RenderKernel*, const Scene*>;

class KernelScenes : public ::testing::TestWithParam<KernelAndScene>, protected ContractCheck {
protected:
    void SetUp() override {
        const RenderKernel* under_test = std::get<0>(GetParam());
        if (!kernel_usable(*under_test))
            GTEST_SKIP() << "this build or processor lacks " << under_test->name;
        use(under_test);
    }
};

std::vector<const Scene*> every_scene() {
    std::vector<const Scene*> out;
    for (const Scene& s : scenes) out.push_back(&s);
    return out;
}

INSTANTIATE_TEST_SUITE_P(Table, KernelScenes,
                         ::testing::Combine(::testing::ValuesIn(kernels_under_contract()),
                                            ::testing::ValuesIn(every_scene())),
                         [](const ::testing::TestParamInfo<KernelAndScene>& p) {
                             return test_name(std::string(std::get<0>(p.param)->name) + "_" +
                                              std::get<1>(p.param)->name);
                         });

// Every scene at its count: a row in twelve from the top, and rows at other
// heights. Where the plain loop is itself the software model (long double
// is not the x87's) a pixel costs some ten times more, and the cross build
// runs the tests under an emulator: there a column in four of every fourth
// row, at counts up to 5000 (the cardioid edge's, where a binary128 loop
// parts from the x87's).
TEST_P(KernelScenes, MatchThePlainLoop) {
    const Scene& s = *std::get<1>(GetParam());
    std::vector<int> rows;
    if (long_double_is_x87) {
        for (int n = top_row_counter; n >= 0; n -= 12) rows.push_back(n);
        for (int n : {260, 250, 200, 197, 150, 140, 101, 90, 77, 30, 3, 0}) rows.push_back(n);
        check(scene_rows(s, rows), s.count, s.name);
    } else {
        for (int n = top_row_counter; n >= 0; n -= 4) rows.push_back(n);
        const Pixels px = scene_rows(s, rows);
        Pixels sparse;
        for (size_t i = 0; i < px.size(); i += 4) sparse.push_back(px[i]);
        check(sparse, std::min(s.count, int16_t{5000}), s.name);
    }
}

// The interior scenes must actually reach the count, or they would not
// exercise a cycle check at all.
TEST(KernelContractCases, InteriorScenesReachTheCount) {
    int checked = 0;
    for (const Scene& s : scenes) {
        const std::string name = s.name;
        if (name != "cardioid-interior" && name != "julia-interior") continue;
        ++checked;
        const Counts counts = plain_counts(scene_rows(s, {140}), s.count);
        const auto at_count = std::count(counts.begin(), counts.end(), s.count);
        EXPECT_GT(at_count, picture_columns / 4) << name;
    }
    EXPECT_EQ(checked, 2);
}

// Lists of every length up to a few times the widest lanes: the lanes
// start, refill and idle at every offset, and every count lands at its own
// pixel, among pixels of very different lengths.
TEST_P(KernelContract, ListsOfEveryLength) {
    const Pixels pool =
        region_pixels(-0.7475, 0.0980, 0.0200, 0.0160, 23, 7, 0, 0.0, 0.0);  // mixed counts
    for (size_t n = 0; n <= 70; ++n) {
        const auto first = pool.begin() + static_cast<long>(n % 7) * 11;
        check(Pixels(first, first + static_cast<long>(n)), 400, "n " + std::to_string(n));
    }
    Pixels row;
    for (int i = 0; i < 9; ++i) row.push_back({-0.8 + 0.11 * i, 0.156 + 0.02 * i, 0.0, 0.0});
    for (size_t n = 0; n <= 9; ++n)
        check(Pixels(row.begin(), row.begin() + static_cast<long>(n)), 700,
              "row of " + std::to_string(n));
    const PixelStart kinds[] = {{-0.75, 0.1, 0.0, 0.0},
                                {1.0, 1.0, 0.0, 0.0},
                                {-0.1, 0.1, 0.0, 0.0},
                                {0.26, 0.0, 0.0, 0.0},
                                {0.0, 0.0, 3.0, 0.0}};
    for (int n = 0; n <= 11; ++n) {
        Pixels px;
        for (int i = 0; i < n; ++i) px.push_back(kinds[(i * 3 + n) % 5]);
        check(px, 700, "mixed kinds, " + std::to_string(n));
    }
}

// A cycle check starts after a warm-up and saves z at growing intervals,
// and lanes refill when a pixel ends, so what happens around those steps
// matters: pixels that escape at every step, and orbits exactly periodic
// from the start or after a few steps (c = -1: period 2; c = 0: fixed;
// c = i: period 2 after one step; julia c = 0 from 0.5: underflows to the
// fixed point 0), at every count up to 300 and a few above. The plain
// loop's count at a lower count is the lesser of the two.
TEST_P(KernelContract, EveryEscapeStepAtEveryCount) {
    const PixelStart cycling[] = {
        {-1.0, 0.0, 0.0, 0.0}, {0.0, 0.0, 0.0, 0.0}, {0.0, 1.0, 0.0, 0.0}, {0.0, 0.0, 0.5, 0.0}};
    struct Layout {
        int last_escape;  // pixels escaping at every step 1..last_escape
        size_t at_least;  // of them found
        int spread;       // each cycling orbit this many times among them
        std::vector<int> counts;
    };
    std::vector<int> up_to_300, up_to_140;
    for (int c = 1; c <= 300; ++c) up_to_300.push_back(c);
    for (int c = 1; c <= 140; ++c) up_to_140.push_back(c);
    Layout layouts[] = {{700, 690, 3, up_to_300}, {300, 290, 1, up_to_140}};
    layouts[0].counts.insert(layouts[0].counts.end(), {400, 699, 700, 701, 1000});
    layouts[1].counts.insert(layouts[1].counts.end(), {200, 299, 300, 301, 1000});
    for (const Layout& layout : layouts) {
        std::vector<int16_t> escape;
        Pixels px = one_pixel_per_escape_step(layout.last_escape, &escape);
        ASSERT_GE(px.size(), layout.at_least);
        if (layout.spread == 3) {
            for (const PixelStart& p : cycling)
                for (size_t i = 0; i < 3; ++i) {
                    const size_t at = (px.size() * (2 * i + 1)) / 7;
                    px.insert(px.begin() + static_cast<long>(at), p);
                    escape.insert(escape.begin() + static_cast<long>(at), int16_t{1000});
                }
        } else {
            for (size_t i = 0; i < 4; ++i) {
                const size_t at = px.size() * (2 * i + 1) / 9;
                px.insert(px.begin() + static_cast<long>(at), cycling[i]);
                escape.insert(escape.begin() + static_cast<long>(at), int16_t{1000});
            }
        }
        for (int c : layout.counts) {
            const auto count = static_cast<int16_t>(c);
            Counts want(px.size());
            for (size_t i = 0; i < px.size(); ++i) want[i] = std::min(escape[i], count);
            check(px, count,
                  "escapes to " + std::to_string(layout.last_escape) + ", count " +
                      std::to_string(count),
                  want);
            if (HasFailure()) return;
        }
    }
}

// A lane that takes the next pixel must forget the last one's saved point.
// The same pixel again, and the pixel that starts at its first point
// (z0 = c: the orbit one step ahead), reach the earlier pixel's saved
// points at or before the steps it saved them, which is no repeat. One
// orbit per list, escaping at every step from 100 to 400, so that lanes
// end at every phase of the saves.
TEST_P(KernelContract, PixelsSharingAnOrbit) {
    std::vector<int16_t> escape;
    const Pixels orbits = one_pixel_per_escape_step(400, &escape);
    int lists = 0;
    for (size_t k = 0; k < orbits.size(); ++k) {
        if (escape[k] < 100) continue;
        ++lists;
        const PixelStart a = orbits[k], ahead = {a.cr, a.ci, a.cr, a.ci};
        Pixels px;
        for (char which : std::string("aabaabbbabba")) px.push_back(which == 'a' ? a : ahead);
        const Counts want = plain_counts(px, 1000);
        ASSERT_EQ(want[2], escape[k] - 1);
        check(px, 1000, "escape " + std::to_string(escape[k]), want);
        if (HasFailure()) return;
    }
    EXPECT_GE(lists, 295);
}

// Single pixels whose counts are known: exact escapes on 4, fixed points
// and cycles, infinite and NaN values. Alone and among others, so that the
// lanes and any finishing loop both see them.
TEST_P(KernelContract, SinglePixelsOfKnownCount) {
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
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
    };
    for (const Case& c : cases) {
        const Pixels among = {c.p, {0.1, 0.1, 0.0, 0.0}, c.p, {3.0, 0.0, 0.0, 0.0}, c.p};
        Counts want = plain_counts(among, c.count);
        for (size_t i : {size_t{0}, size_t{2}, size_t{4}}) EXPECT_EQ(want[i], c.want) << c.what;
        check(among, c.count, c.what);
        check({c.p}, c.count, std::string(c.what) + ", alone", {c.want});
    }
    // Sums just below 4 that round to 4.0f in single precision must not escape.
    const double below2 = std::nextafter(2.0, 0.0);
    const Pixels near4 = {{0.25, 0.0, below2, 0.0},
                          {0.0, 0.0, 0.0, below2},
                          {-2.0, 0.0, below2, 0.0},
                          {0.0, 0.0, below2, 1e-9}};
    EXPECT_GE(plain_counts(near4, 40)[0], 1);
    check(near4, 40, "sums just below 4");
}

// Pixels at the ends of the range and beyond it: NaN and infinite c or z0,
// doubles near overflow, subnormal doubles, zeros of both signs; and orbits
// that sink below the smallest normal extended numbers (c = 0, tiny z0),
// which take the rounding of subnormals through every step.
TEST_P(KernelContract, EdgesOfTheFormat) {
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double tiny = std::numeric_limits<double>::denorm_min();
    const double big = std::numeric_limits<double>::max();
    const Pixels pixels = {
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
    for (int16_t count : {int16_t{1}, int16_t{2}, int16_t{3}, int16_t{100}, int16_t{5000}})
        check(pixels, count, "edge pixels, count " + std::to_string(count));
    Pixels underflowing;
    for (double t : {1e-300, 3e-200, 0.5, 0.9, -0.7})
        for (double u : {1e-300, 5e-310, 0.25, -1e-150}) underflowing.push_back({0.0, 0.0, t, u});
    check(underflowing, 3000, "underflowing orbits");
}

// Pixels on the edge of a decision.
TEST_P(KernelContract, AdversarialPixels) {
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
// drifts off it and escapes after some 400 steps: an interior rule must
// not take a repeating double point for an interior pixel.
TEST_P(KernelContract, RepellingPointsFixedOnlyInDouble) {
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
TEST_P(KernelContract, TinyAndHugeRegions) {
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

// Random pixels: of both kinds over the plane, just off the main cardioid
// and the period-2 disc (orbits converge slowly, near-repeats abound), and
// with random exponents over the whole double range, random signs and a
// share of exact zeros (many escaping at once, many outside any short path).
TEST_P(KernelContract, RandomPixels) {
    std::mt19937_64 gen(20240605);
    std::uniform_real_distribution<double> plane(-2.2, 2.2);
    std::uniform_real_distribution<double> angle(0.0, 6.283185307179586);
    std::uniform_real_distribution<double> offset(-1e-4, 1e-4);
    Pixels px;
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
    for (int16_t count : {int16_t{1}, int16_t{2}, int16_t{37}, int16_t{1500}})
        check(px, count, "near the set, count " + std::to_string(count));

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
    Pixels anywhere;
    for (int k = 0; k < 60000; ++k) anywhere.push_back({value(), value(), value(), value()});
    check(anywhere, 400, "random exponents");
}

// A few hundred small windows: zooms from 1 to 1e-13 around points near the
// set, Mandelbrot and Julia, counts 20 to 3000.
TEST_P(KernelContract, RandomSmallWindows) {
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

}  // namespace
