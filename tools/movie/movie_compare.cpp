#include "movie/movie_compare.h"

#include <chrono>
#include <cstdint>
#include <vector>

#include "app/startup.h"
#include "picture/picture_state.h"
#include "platform/headless/headless.h"
#include "render/renderer.h"
#include "render/row.h"
#include "screen/ega.h"
#include "screen/text.h"

double explorer_iterations_per_second(const PictureTrailer& t, int threads) {
    headless_reset();
    set_video_mode(16);
    load_graphics_font();
    set_palette();
    start_picture_state();
    picture_state.x = t.x;
    picture_state.y = t.y;
    picture_state.xside = t.xside;
    picture_state.yside = t.yside;
    picture_state.count = usable_count(t.count);
    picture_state.bands = t.bands != 0 ? 1 : 0;
    picture_state.julia = t.julia != 0 ? 1 : 0;
    picture_state.seed_x = t.seed_x;
    picture_state.seed_y = t.seed_y;
    set_render_threads(threads);

    // The steps of one picture, counted apart from the timing.
    const RowGrid grid = form_grid({.x = t.x,
                                    .y = t.y,
                                    .column_step = t.xside / 540.0,
                                    .row_step = t.yside / 280.0,
                                    .width = picture_columns,
                                    .rows = picture_rows,
                                    .count = picture_state.count,
                                    .julia = picture_state.julia,
                                    .seed_x = t.seed_x,
                                    .seed_y = t.seed_y});
    uint64_t steps = 0;
    std::vector<int16_t> counts(picture_columns);
    for (int k = 0; k < picture_rows; ++k) {
        row_counts(grid, k, 0, picture_columns, counts.data());
        for (int16_t j : counts) steps += static_cast<uint64_t>(j);
    }

    using Clock = std::chrono::steady_clock;
    const Clock::time_point start = Clock::now();
    double spent = 0;
    uint64_t runs = 0;
    do {
        picture_state.rows_left = 280;
        clear_picture_area();
        draw_picture_frame(2);
        render_picture();  // no keys: the key test always says none
        ++runs;
        spent = std::chrono::duration<double>(Clock::now() - start).count();
    } while (spent < 0.5);
    return static_cast<double>(steps * runs) / spent;
}
