/*
 * Turns a region of the set into a frame of rgb pixels, sharing its rows among threads. The
 * constructor sizes a table with one imaginary part per row; render fills it before a worker
 * starts, and the workers then only read it, take row numbers from a shared counter and write
 * separate rows of rgb. The table belongs to the object, so one object can render only one frame
 * at a time.
 */
#include "movie/movie_frames.h"

#include <atomic>
#include <system_error>
#include <thread>

#include "companions/poster.h"
#include "render/renderer.h"

FrameRenderer::FrameRenderer(int width, int height, int threads)
    : width_(width), height_(height), threads_(threads < 1 ? 1 : threads) {
    if (threads_ > height_) threads_ = height_;
    imag_.resize(static_cast<size_t>(height_));
}

uint64_t FrameRenderer::render(const Region& region, int16_t count, const FrameStyle& style,
                               uint32_t* rgb) {
    // The poster's coordinates: the same pixels as its image of the region.
    const double row_step = height_ > 1 ? region.yside / (height_ - 1) : 0.0;
    const double column_step = width_ > 1 ? region.xside / (width_ - 1) : 0.0;
    row_imaginary_parts(region.y, row_step, height_ - 1, height_, imag_.data());
    std::atomic<int> next{0};
    std::atomic<uint64_t> steps{0};
    auto work = [&] {
        std::vector<int16_t> counts(static_cast<size_t>(width_));
        uint64_t mine = 0;
        // Each row number goes to exactly one worker, so slow rows don't hold up a fixed share.
        for (int k = next++; k < height_; k = next++) {
            fast_row_counts_width(imag_[static_cast<size_t>(k)], region.x, column_step, width_,
                                  count, style.julia, style.seed_x, style.seed_y, counts.data());
            uint32_t* out = rgb + static_cast<size_t>(k) * static_cast<size_t>(width_);
            for (int i = 0; i < width_; ++i) {
                out[i] =
                    poster_rgb(counts[static_cast<size_t>(i)], count, style.bands, style.smooth);
                mine += static_cast<uint64_t>(counts[static_cast<size_t>(i)]);
            }
        }
        steps += mine;
    };
    std::vector<std::thread> helpers;
    // Counts from 1 because the calling thread works too: threads_ of 4 starts 3 helpers.
    for (int t = 1; t < threads_; ++t) {
        try {
            helpers.emplace_back(work);
        } catch (const std::system_error&) {
            break;  // fewer threads: the rows are shared among those there are
        }
    }
    work();
    for (std::thread& t : helpers) t.join();
    return steps.load();
}
