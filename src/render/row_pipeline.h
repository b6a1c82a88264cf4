// The worker threads of every renderer: the rows of a grid computed ahead,
// handed in order to one consumer on the calling thread (the explorer plots
// them between key tests, the poster writes them to a PNG, the benchmark
// times them). The counts do not depend on the number of threads.
#pragma once
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

#include "render/row.h"

class RowPipeline {
public:
    // Up to threads workers (fewer when the grid has too few pieces for them,
    // or the system gives fewer); with none, each row is computed by row().
    // while_waiting, if given, is called about every 50 ms that row() waits.
    RowPipeline(const RowGrid& grid, int threads, void (*while_waiting)() = nullptr);
    // Also on an abort and when the consumer ends by an exception: rows
    // computed ahead are dropped, no thread outlives the pipeline.
    ~RowPipeline();
    RowPipeline(const RowPipeline&) = delete;
    RowPipeline& operator=(const RowPipeline&) = delete;

    // The counts of row k, rows taken in order 0, 1, ...; valid until done(k).
    const int16_t* row(int k);
    // The consumer is through with row k: its slot takes a row further on.
    void done(int k);
    int threads() const { return static_cast<int>(workers_.size()); }

private:
    int16_t* slot(int k);
    bool can_take() const;
    int piece_width() const;
    void work();

    const RowGrid& grid_;
    const int width_;
    const int rows_;
    void (*while_waiting_)();
    int wanted_threads_ = 1;
    int slots_ = 1;
    std::vector<int16_t> counts_;  // slots x width
    std::vector<int32_t> left_;    // columns of row k not yet computed
    std::vector<uint8_t> ready_;   // row k's counts are in its slot

    std::mutex lock_;
    std::condition_variable work_wanted_;  // workers wait here
    std::condition_variable row_done_;     // the consumer waits here
    int next_row_ = 0;                     // the row the next piece comes from
    int next_column_ = 0;                  // and its first column
    int consumed_ = 0;                     // rows the consumer is through with
    int awaited_ = -1;                     // the row the consumer sleeps on
    int idle_ = 0;                         // workers asleep for want of a free slot
    bool stopping_ = false;
    std::vector<std::thread> workers_;
};
