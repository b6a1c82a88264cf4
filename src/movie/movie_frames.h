// One frame of a movie: a region computed at the movie's size with the
// explorer's exact iteration and coloured as the poster colours.
#pragma once
#include <cstdint>
#include <vector>

#include "movie/movie_path.h"

struct FrameStyle {
    int16_t bands = 0;
    // The count the colours are taken at, the same for every frame (at least
    // every frame's count), so a band keeps its colour while the count of
    // the frames moves; 0: each frame's own count.
    int16_t colour_count = 0;
    bool ramp = false;    // the poster's ramp along the counts
    bool smooth = false;  // the poster's continuous escape value
    int16_t julia = 0;
    double seed_x = -0.75, seed_y = 0.1;
};

// An estimate of what each group of keyint frames of a flight costs to make
// at width x height: the iteration steps of the group's middle frame at a
// small size, scaled up, plus the colouring and encoding every pixel costs.
// Exact counts, so every part of a movie gets the same estimate.
std::vector<double> group_costs(const Flight& flight, int64_t frames, int keyint,
                                const FrameStyle& style, int width, int height);

// Computes frames of width x height through the renderers' row pipeline;
// the pixels do not depend on the number of threads.
class FrameRenderer {
public:
    FrameRenderer(int width, int height, int threads);
    // 0xRRGGBB pixels, rows from the top, in rgb (width * height); returns
    // the number of iteration steps the frame took.
    uint64_t render(const Region& region, int16_t count, const FrameStyle& style, uint32_t* rgb);
    int threads() const { return threads_; }

private:
    int width_, height_, threads_;
    std::vector<uint32_t> colours_;      // by count, 0..count
    std::vector<int16_t> frame_counts_;  // a smooth frame's counts, rows from the top
};
