#include "movie/movie_frames.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstddef>
#include <system_error>
#include <thread>

#include "companions/picture_image.h"
#include "companions/poster.h"
#include "companions/smooth_colour.h"
#include "render/row.h"
#include "render/row_pipeline.h"

FrameRenderer::FrameRenderer(int width, int height, int threads)
    : width_(width), height_(height), threads_(threads < 1 ? 1 : threads) {}

uint64_t FrameRenderer::render(const Region& region, int16_t count, const FrameStyle& style,
                               uint32_t* rgb) {
    // The poster's grid: the same pixels as its image of the region.
    const RowGrid grid = form_grid({.x = region.x,
                                    .y = region.y,
                                    .column_step = region.xside / (width_ - 1),
                                    .row_step = region.yside / (height_ - 1),
                                    .width = width_,
                                    .rows = height_,
                                    .count = count,
                                    .julia = style.julia,
                                    .seed_x = style.seed_x,
                                    .seed_y = style.seed_y});
    // The colour of every count once a frame, not once a pixel; a pixel that
    // reaches the frame's count is in the set whatever count colours it.
    const int16_t limit = style.colour_count >= count ? style.colour_count : count;
    colours_.resize(static_cast<size_t>(count) + 1);
    for (int16_t j = 0; j < count; ++j)
        colours_[static_cast<size_t>(j)] = poster_rgb(j, limit, style.bands, style.ramp);
    colours_[static_cast<size_t>(count)] = palette_rgb(0);
    RowPipeline rows(grid, threads_);
    uint64_t steps = 0;
    const size_t width = static_cast<size_t>(width_);
    // The smooth colours take longer than the counts: the rows' counts are
    // kept, and every thread colours rows of its own afterwards.
    if (style.smooth) frame_counts_.resize(width * static_cast<size_t>(height_));
    for (int k = 0; k < height_; ++k) {
        const int16_t* counts = rows.row(k);
        uint32_t* out = rgb + static_cast<size_t>(k) * width;
        for (size_t i = 0; i < width; ++i) {
            out[i] = colours_[static_cast<size_t>(counts[i])];
            steps += static_cast<uint64_t>(counts[i]);
        }
        if (style.smooth)
            std::copy(counts, counts + width,
                      frame_counts_.begin() + k * static_cast<std::ptrdiff_t>(width));
        rows.done(k);
    }
    if (!style.smooth) return steps;
    std::atomic<int> next_row{0};
    const auto colour_rows = [&] {
        for (int k = next_row++; k < height_; k = next_row++) {
            const size_t at = static_cast<size_t>(k) * width;
            smooth_row_rgb(grid, k, frame_counts_.data() + at, style.bands, rgb + at, limit);
        }
    };
    std::vector<std::thread> helpers;
    for (int t = 1; t < threads_; ++t) {
        try {
            helpers.emplace_back(colour_rows);
        } catch (const std::system_error&) {
            break;  // fewer threads: the rows still get coloured
        }
    }
    colour_rows();
    for (std::thread& t : helpers) t.join();
    return steps;
}

std::vector<double> group_costs(const Flight& flight, int64_t frames, int keyint,
                                const FrameStyle& style, int width, int height) {
    // A pixel costs about as much to colour and encode as this many steps
    // (measured on one core at 640 x 360 with H.264: 150 to 520 a pixel,
    // more where a frame has more detail).
    constexpr double steps_a_pixel = 400;
    const int small_width = 64;
    const int small_height = std::max(2, static_cast<int>(std::lround(64.0 * height / width)));
    FrameRenderer sampler(small_width, small_height, 1);
    std::vector<uint32_t> rgb(static_cast<size_t>(small_width) * static_cast<size_t>(small_height));
    FrameStyle plain = style;
    plain.smooth = false;
    std::vector<double> costs;
    for (int64_t first = 0; first < frames; first += keyint) {
        const int64_t end = std::min(frames, first + keyint);
        const FrameView view = flight_frame(flight, (first + end - 1) / 2, frames);
        const Region region = fit_region(view.region, small_width, small_height);
        const double steps =
            static_cast<double>(sampler.render(region, view.count, plain, rgb.data()));
        const double per_pixel = steps / static_cast<double>(rgb.size()) + steps_a_pixel;
        costs.push_back(per_pixel * width * height * static_cast<double>(end - first));
    }
    return costs;
}
