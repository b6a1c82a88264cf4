/*
 * Times the explorer's renderer over a list of views. An untimed first pass runs row_counts over
 * each view's rows and adds up the counts, which gives the steps of one pass. The same regions
 * then go through compute_picture, pass after pass, and only the seconds it reports are added up.
 * The rate is the steps of one pass times the passes, over those seconds.
 */
#include "movie/movie_compare.h"

#include <cstdint>

#include "app/make_picture.h"
#include "platform/headless/headless.h"
#include "render/renderer.h"
#include "render/row.h"

double explorer_iterations_per_second(const std::vector<FrameView>& views, const FrameStyle& style,
                                      int threads) {
    headless_reset();
    set_render_threads(threads);
    std::vector<PictureRequest> requests;
    uint64_t steps = 0;  // of one pass, counted apart from the timing
    std::vector<int16_t> counts(picture_columns);
    for (const FrameView& v : views) {
        const Region& r = v.region;
        requests.push_back({.name = "MOVIE",
                            .parent_name = "",
                            .x = r.x,
                            .y = r.y,
                            .xside = r.xside,
                            .yside = r.yside,
                            .count = v.count,
                            .bands = style.bands,
                            .julia = style.julia,
                            .seed_x = style.seed_x,
                            .seed_y = style.seed_y});
        RowRegion region = picture_region(r.x, r.y, r.xside, r.yside);
        region.count = v.count;
        region.julia = style.julia;
        region.seed_x = style.seed_x;
        region.seed_y = style.seed_y;
        const RowGrid grid = form_grid(region);
        for (int k = 0; k < picture_rows; ++k) {
            row_counts(grid, k, 0, picture_columns, counts.data());
            for (int16_t j : counts) steps += static_cast<uint64_t>(j);
        }
    }
    double spent = 0;
    uint64_t passes = 0;
    // The time is checked only after a whole list, so steps * passes matches the work done; three
    // passes of 2,000,000 steps in 0.6 s give 10,000,000 a second.
    do {
        for (const PictureRequest& request : requests) {
            double seconds = 0;
            compute_picture(request, &seconds);
            spent += seconds;
        }
        ++passes;
    } while (spent < 0.5);
    return spent > 0 ? static_cast<double>(steps * passes) / spent : 0.0;
}
