/*
 * Measures how fast the explorer computes one picture. The iteration steps are first summed in an
 * untimed pass over the picture's rows, then the same picture is computed repeatedly under the
 * clock. Steps times runs over the time spent gives the rate, so both passes must describe the
 * same region, count, kind and seed.
 */
#include "movie/movie_compare.h"

#include <cstdint>
#include <vector>

#include "app/make_picture.h"
#include "platform/headless/headless.h"
#include "render/renderer.h"
#include "render/row.h"

double explorer_iterations_per_second(const PictureTrailer& t, int threads) {
    headless_reset();
    set_render_threads(threads);
    const PictureRequest request = {.name = "MOVIE",
                                    .parent_name = "",
                                    .x = t.x,
                                    .y = t.y,
                                    .xside = t.xside,
                                    .yside = t.yside,
                                    .count = usable_count(t.count),
                                    .bands = t.bands != 0 ? int16_t{1} : int16_t{0},
                                    .julia = t.julia != 0 ? int16_t{1} : int16_t{0},
                                    .seed_x = t.seed_x,
                                    .seed_y = t.seed_y};

    // The steps of one picture, counted apart from the timing.
    const RowGrid grid = form_grid({.x = t.x,
                                    .y = t.y,
                                    .column_step = t.xside / 540.0,
                                    .row_step = t.yside / 280.0,
                                    .width = picture_columns,
                                    .rows = picture_rows,
                                    .count = request.count,
                                    .julia = request.julia,
                                    .seed_x = t.seed_x,
                                    .seed_y = t.seed_y});
    // Needs 64 bits: 541 x 281 points at 32767 steps each come to about 4.98 billion, beyond 32
    // bits.
    uint64_t steps = 0;
    std::vector<int16_t> counts(picture_columns);
    for (int k = 0; k < picture_rows; ++k) {
        row_counts(grid, k, 0, picture_columns, counts.data());
        for (int16_t j : counts) steps += static_cast<uint64_t>(j);
    }

    // The explorer's own computation, again until about half a second has gone.
    double spent = 0;
    uint64_t runs = 0;
    // Runs at least once, and ends with spent at 0.5 or more, so the division below never meets
    // zero. At 0.2 seconds a picture it makes three runs.
    do {
        double seconds = 0;
        compute_picture(request, &seconds);
        spent += seconds;
        ++runs;
    } while (spent < 0.5);
    return static_cast<double>(steps * runs) / spent;
}
