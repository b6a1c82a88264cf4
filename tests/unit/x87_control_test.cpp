// The x87's control word as a thread finds it: Windows and its runtimes may
// start a program or a thread at 53-bit precision, and a thread inherits
// whatever its creator had set. Rows computed by the x87 kernel and by the
// certified passes (whose pixels in doubt go to the x87) must still give
// every count of the plain loop at extended precision.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "kernels/kernel.h"
#include "render/row.h"
#include "render/row_pipeline.h"

#if defined(__x86_64__) && defined(__GNUC__)

namespace {

uint16_t control_word() {
    uint16_t word = 0;
    asm volatile("fnstcw %0" : "=m"(word));
    return word;
}

void set_control_word(uint16_t word) { asm volatile("fldcw %0" : : "m"(word)); }

// The edge of the cardioid at count 5000: long orbits, where rounding to a
// 53-bit significand gives other counts.
const RowRegion edge = {.x = -0.7410,
                        .y = 0.1126,
                        .column_step = 0.0004 / 540,
                        .row_step = 0.0003 / 280,
                        .width = 541,
                        .rows = 24,
                        .count = 5000};

std::vector<int16_t> rows_of(const RowRegion& region, int threads) {
    const RowGrid grid = form_grid(region);
    std::vector<int16_t> counts;
    RowPipeline pipeline(grid, threads);
    for (int k = 0; k < region.rows; ++k) {
        const int16_t* row = pipeline.row(k);
        counts.insert(counts.end(), row, row + region.width);
        pipeline.done(k);
    }
    return counts;
}

size_t differing(const std::vector<int16_t>& a, const std::vector<int16_t>& b) {
    size_t n = 0;
    for (size_t i = 0; i < a.size() && i < b.size(); ++i) n += a[i] != b[i] ? 1u : 0u;
    return n + (a.size() > b.size() ? a.size() - b.size() : b.size() - a.size());
}

TEST(X87ControlWord, RowsStartedAt53BitsGiveEveryCountOfTheExtendedLoop) {
    const uint16_t start = control_word();
    RowRegion plain = edge;
    plain.kernel = &plain_kernel;
    const std::vector<int16_t> want = rows_of(plain, 0);

    // Precision control 10 (53 bits) and, for the rounding, 10 (upward): what
    // the kernel must put right for itself.
    const uint16_t shortened = static_cast<uint16_t>((start & ~0x0F00u) | 0x0A00u);
    const RowGrid grid = form_grid(edge);
    std::vector<int16_t> at_53_bits;
    set_control_word(shortened);
    for (const double im : grid.imag)
        for (const double re : grid.real)
            at_53_bits.push_back(iterate_pixel(re, im, 0.0, 0.0, edge.count));
    set_control_word(start);
    // The fixture shows the fault: the plain loop itself counts otherwise there.
    ASSERT_GT(differing(at_53_bits, want), 0u);

    const int all = static_cast<int>(std::thread::hardware_concurrency());
    for (const RenderKernel& kernel : render_kernels()) {
        if (!kernel_usable(kernel) || std::string(kernel.name) == "soft") continue;
        RowRegion region = edge;
        region.kernel = &kernel;
        // 0: the rows on this very thread; else workers it starts.
        for (const int threads : {0, 1, 2, all > 2 ? all : 3}) {
            set_control_word(shortened);
            const std::vector<int16_t> got = rows_of(region, threads);
            set_control_word(start);
            EXPECT_EQ(differing(got, want), 0u) << kernel.name << ", " << threads << " threads";
        }
    }
}

}  // namespace

#endif
