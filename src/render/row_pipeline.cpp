// Row k is the k-th row handed to the consumer; its counts go to slot
// k % slots, which is free once the consumer is through with row k - slots.
// The workers read only the grid and never touch the screen or any global
// record.
//
// Workers take whole rows while many are left; towards the end the pieces
// shrink with the work left (a share of it per thread), down to a part of
// a row, so that no thread is left with a whole row while the others idle.
#include "render/row_pipeline.h"

#include <chrono>
#include <system_error>

#include "screen/layout.h"

namespace {

// The smallest piece of a row a worker takes: below this the kernel's
// start-up and its last pixels, finished one lane at a time, cost more than
// the better balance gains.
constexpr int smallest_piece = 24;

// Counts held at once: every row of a picture (541 x 281), so its workers
// never wait for the consumer, who finds most rows done when it comes to
// them. Only wider regions, or the rows of a damaged file's counter beyond
// that, share slots.
constexpr long long slot_budget = 1024LL * picture_columns;

}  // namespace

RowPipeline::RowPipeline(const RowGrid& grid, int threads, void (*while_waiting)())
    : grid_(grid),
      width_(static_cast<int>(grid.real.size())),
      rows_(static_cast<int>(grid.imag.size())),
      while_waiting_(while_waiting) {
    // A thread for every one asked for, but none without a piece of its own.
    const long long pieces = static_cast<long long>(rows_) * width_ / smallest_piece + 1;
    wanted_threads_ = threads < pieces ? threads : static_cast<int>(pieces);
    if (wanted_threads_ < 0) wanted_threads_ = 0;
    long long slots = width_ > 0 ? slot_budget / width_ : rows_;
    if (slots < 4LL * wanted_threads_) slots = 4LL * wanted_threads_;
    if (slots > rows_) slots = rows_;
    slots_ = slots < 1 ? 1 : static_cast<int>(slots);
    counts_.resize(static_cast<size_t>(slots_) * static_cast<size_t>(width_));
    ready_.assign(static_cast<size_t>(rows_), 0);
    left_.assign(static_cast<size_t>(rows_), width_);
    for (int t = 0; t < wanted_threads_; ++t) {
        try {
            workers_.emplace_back([this] { work(); });
        } catch (const std::system_error&) {
            break;  // fewer threads than asked for: the rest still works
        }
    }
}

RowPipeline::~RowPipeline() {
    {
        std::lock_guard<std::mutex> held(lock_);
        stopping_ = true;
    }
    work_wanted_.notify_all();
    for (std::thread& t : workers_) t.join();
}

int16_t* RowPipeline::slot(int k) {
    return counts_.data() + static_cast<size_t>(k % slots_) * static_cast<size_t>(width_);
}

bool RowPipeline::can_take() const { return next_row_ < rows_ && next_row_ < consumed_ + slots_; }

// The width of the next piece; the lock is held.
int RowPipeline::piece_width() const {
    const int rest_of_row = width_ - next_column_;
    const long long pixels_left = static_cast<long long>(rows_ - next_row_) * width_ - next_column_;
    const long long share = pixels_left / (2LL * wanted_threads_);
    if (share >= rest_of_row) return rest_of_row;
    return share > smallest_piece ? static_cast<int>(share)
                                  : (rest_of_row < smallest_piece ? rest_of_row : smallest_piece);
}

void RowPipeline::work() {
    std::unique_lock<std::mutex> held(lock_);
    for (;;) {
        while (!stopping_ && !can_take()) {
            if (next_row_ >= rows_) return;  // nothing left to take
            ++idle_;
            work_wanted_.wait(held);
            --idle_;
        }
        if (stopping_) return;
        const int k = next_row_;
        const int first = next_column_;
        const int n = piece_width();
        next_column_ += n;
        if (next_column_ == width_) {
            next_column_ = 0;
            ++next_row_;
        }
        // A freed slot wakes one worker; if more is free, it passes on.
        if (idle_ > 0 && can_take()) work_wanted_.notify_one();
        held.unlock();
        row_counts(grid_, k, first, n, slot(k) + first);
        held.lock();
        left_[static_cast<size_t>(k)] -= n;
        if (left_[static_cast<size_t>(k)] == 0) {
            ready_[static_cast<size_t>(k)] = 1;
            // Waking the consumer for rows it is not waiting for would only
            // cost it a trip through the scheduler.
            if (awaited_ == k) row_done_.notify_one();
        }
    }
}

const int16_t* RowPipeline::row(int k) {
    if (workers_.empty()) {
        row_counts(grid_, k, 0, width_, slot(k));
        return slot(k);
    }
    std::unique_lock<std::mutex> held(lock_);
    while (ready_[static_cast<size_t>(k)] == 0) {
        awaited_ = k;
        const bool timed_out =
            row_done_.wait_for(held, std::chrono::milliseconds(50)) == std::cv_status::timeout;
        awaited_ = -1;
        if (timed_out && ready_[static_cast<size_t>(k)] == 0 && while_waiting_ != nullptr) {
            held.unlock();
            while_waiting_();
            held.lock();
        }
    }
    return slot(k);
}

void RowPipeline::done(int k) {
    std::lock_guard<std::mutex> held(lock_);
    consumed_ = k + 1;
    // One slot came free: one worker can take one more row.
    if (idle_ > 0) work_wanted_.notify_one();
}
