// What is the certified kernels' (avx512, avx2 and scalar on x86-64, neon
// and scalar on aarch64) own beside the contract every kernel meets
// (kernel_contract_test.cpp): the share of the benchmark scenes they decide
// themselves, their rows on 1, 2 and all threads, the floating-point settings
// the argument needs switched off, and whole pictures. A variant this
// processor lacks is skipped, never passed.
#include "kernels/certified_kernel.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "bench/scenes.h"
#include "kernels/kernel.h"
#include "kernels/target.h"
#include "render/renderer.h"
#include "render/row.h"
#include "render/row_pipeline.h"
#include "support/kernel_support.h"
#include "support/script_run.h"

#if VORKAS_TARGET_X86_64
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

class Certified : public ::testing::TestWithParam<const char*> {
protected:
    void SetUp() override {
        kernel = find_kernel(GetParam());
        if (kernel == nullptr) GTEST_SKIP() << "this processor lacks " << GetParam();
        ASSERT_TRUE(certified_assumptions_hold()) << "the test thread's settings changed";
    }
    // The share of px certified (their counts are the contract test's).
    double share(const Pixels& px, int16_t count, const std::string& what) {
        reset_certified_tally();
        kernel_counts(*kernel, px, count);
        const CertifiedTally tally = certified_tally();
        EXPECT_EQ(tally.pixels, static_cast<int64_t>(px.size())) << what;
        return px.empty()
                   ? 1.0
                   : static_cast<double>(tally.certified) / static_cast<double>(tally.pixels);
    }
    const RenderKernel* kernel = nullptr;
};

// The certified kernels of this build: the vector units of its processor,
// and the scalar one everywhere.
#if VORKAS_TARGET_X86_64
#define CERTIFIED_VARIANTS "avx512", "avx2", "scalar"
#elif VORKAS_TARGET_AARCH64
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
    const struct {
        const char* name;
        double least_certified;
    } shares[] = {{"whole-set", 0.95}, {"boundary", 0.5}, {"julia", 0.95}, {"interior", 0.9}};
    for (const auto& want : shares) {
        const Scene* s = nullptr;
        for (const Scene& scene : scenes)
            if (std::string(scene.name) == want.name) s = &scene;
        ASSERT_NE(s, nullptr) << want.name;
        RowRegion region = picture_region(s->x, s->y, s->xside, s->yside);
        region.julia = s->julia;
        region.seed_x = s->seed_x;
        region.seed_y = s->seed_y;
        const RowGrid grid = form_grid(region);
        Pixels px;
        for (int k = 0; k < picture_rows; k += 12)
            for (double re : grid.real) {
                const double im = grid.imag[static_cast<size_t>(k)];
                px.push_back(s->julia ? PixelStart{s->seed_x, s->seed_y, re, im}
                                      : PixelStart{re, im, 0.0, 0.0});
            }
        EXPECT_GE(share(px, s->count, s->name), want.least_certified) << s->name;
    }
}

// The settings the argument needs, each broken on this thread in turn: the
// pass must then certify nothing and still give every count.
#if VORKAS_TARGET_X86_64 || VORKAS_TARGET_AARCH64
Pixels whole_set_pixels() {
    Pixels px;
    const RowGrid grid = form_grid({.x = -2.0,
                                    .y = -1.25,
                                    .column_step = 2.5 / 39,
                                    .row_step = 2.5 / 29,
                                    .width = 40,
                                    .rows = 30,
                                    .kernel = &plain_kernel});
    for (double im : grid.imag)
        for (double re : grid.real) px.push_back({re, im, 0.0, 0.0});
    return px;
}
#endif

#if VORKAS_TARGET_X86_64
TEST_P(Certified, TurnedOffWhenTheSettingsDoNotHold) {
    const Pixels px = whole_set_pixels();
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
#elif VORKAS_TARGET_AARCH64
TEST_P(Certified, TurnedOffWhenTheSettingsDoNotHold) {
    const Pixels px = whole_set_pixels();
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
    RowRegion region = picture_region(-0.7470, 0.0975, 0.0100, 0.0080, 60);
    region.count = 700;
    region.kernel = kernel;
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

// Where the soft kernel takes the pixels in doubt (aarch64, the page; the
// scalar pass here), it takes them part of the way and the pass tries again
// from the x87's point: at the cardioid edge most of them end that way, and
// every count is still the plain loop's. A pass that never took a pixel up
// again, or took it up from a point off the x87's orbit, fails here.
TEST(CertifiedTakingTurns, PixelsInDoubtAtTheCardioidEdgeMostlyEndInThePass) {
    const Scene* s = nullptr;
    for (const Scene& scene : scenes)
        if (std::string(scene.name) == "boundary") s = &scene;
    ASSERT_NE(s, nullptr);
    const RowGrid grid = form_grid(picture_region(s->x, s->y, s->xside, s->yside));
    Pixels px;
    for (int k = 0; k < picture_rows; k += 12)
        for (double re : grid.real) px.push_back({re, grid.imag[static_cast<size_t>(k)], 0.0, 0.0});
    reset_certified_tally();
    const Counts got =
        kernel_support::kernel_counts(certified_scalar_soft_pixel_counts, px, s->count);
    const CertifiedTally tally = certified_tally();
    EXPECT_EQ(first_wrong(px, plain_counts(px, s->count), got), "");
    const int64_t in_doubt = tally.pixels - tally.certified;
    EXPECT_GT(in_doubt, tally.pixels / 10);
    EXPECT_GT(tally.taken_up, in_doubt / 2)
        << in_doubt << " in doubt, " << tally.taken_up << " taken up";
}

}  // namespace

namespace {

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
        const std::string want = read_picture_but_time(folder + "/P.PIC");
        for (const char* threads : {"1", "2", "0"}) {
            args = picture;
            args.insert(args.end(), {"--threads", threads});
            const RunResult run = render(GetParam(), args);
            ASSERT_EQ(run.status, 0) << run.err;
            EXPECT_NE(run.out.find("% of pixels certified"), std::string::npos) << run.out;
            EXPECT_EQ(read_picture_but_time(folder + "/P.PIC"), want)
                << picture.back() << ", " << threads << " threads";
        }
    }
}

}  // namespace
