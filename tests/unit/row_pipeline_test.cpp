// The worker pipeline against the row function on the calling thread: every
// row handed over in order with the same counts, for any number of threads,
// when the slots are reused many times, and when the consumer stops early.
#include "render/row_pipeline.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "render/row.h"

namespace {

struct Case {
    const char* what;
    RowRegion region;
};

// Wide rows share a few slots; a single column and a single row test the
// pieces at their smallest.
const Case cases[] = {
    {"wide rows, slots reused",
     {.x = -2.0,
      .y = -1.25,
      .column_step = 2.5 / 4999,
      .row_step = 2.5 / 299,
      .width = 5000,
      .rows = 300,
      .count = 40}},
    {"one column",
     {.x = -0.75, .y = -1.0, .row_step = 2.0 / 1999, .width = 1, .rows = 2000, .count = 60}},
    {"one row",
     {.x = -2.0, .y = 0.1, .column_step = 2.5 / 2999, .width = 3000, .rows = 1, .count = 80}},
    {"julia",
     {.x = -1.6,
      .y = -1.0,
      .column_step = 3.2 / 700,
      .row_step = 2.0 / 400,
      .width = 701,
      .rows = 401,
      .count = 50,
      .julia = 1,
      .seed_x = -0.8,
      .seed_y = 0.156}},
};

std::vector<int16_t> on_this_thread(const RowGrid& grid) {
    const int width = grid.region.width, rows = grid.region.rows;
    std::vector<int16_t> counts(static_cast<size_t>(width) * static_cast<size_t>(rows), -7);
    for (int k = 0; k < rows; ++k)
        row_counts(grid, k, 0, width,
                   counts.data() + static_cast<size_t>(k) * static_cast<size_t>(width));
    return counts;
}

TEST(RowPipeline, HandsEveryRowInOrderWithTheCountsOfTheRowFunction) {
    for (const Case& c : cases) {
        const RowGrid grid = form_grid(c.region);
        const std::vector<int16_t> want = on_this_thread(grid);
        for (int threads : {0, 1, 3, 16}) {
            SCOPED_TRACE(std::string(c.what) + ", " + std::to_string(threads) + " threads");
            RowPipeline pipeline(grid, threads);
            EXPECT_EQ(pipeline.threads(), threads);
            std::vector<int16_t> got;
            for (int k = 0; k < c.region.rows; ++k) {
                const int16_t* row = pipeline.row(k);
                got.insert(got.end(), row, row + c.region.width);
                pipeline.done(k);
            }
            EXPECT_EQ(got, want);
        }
    }
}

// A consumer that stops (an abort, an exception) leaves no thread behind:
// the pipeline's end joins them even with rows still waiting for a slot.
TEST(RowPipeline, EndsWhileWorkersStillHaveRowsToDo) {
    const RowGrid grid = form_grid(cases[0].region);
    const std::vector<int16_t> want = on_this_thread(grid);
    const size_t width = static_cast<size_t>(grid.region.width);
    for (int taken : {0, 1, 5}) {
        RowPipeline pipeline(grid, 4);
        for (int k = 0; k < taken; ++k) {
            const int16_t* row = pipeline.row(k);
            const int16_t* wanted = want.data() + static_cast<size_t>(k) * width;
            EXPECT_EQ(std::vector<int16_t>(row, row + width),
                      std::vector<int16_t>(wanted, wanted + width));
            pipeline.done(k);
        }
    }
}

}  // namespace
