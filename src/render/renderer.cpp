// The escape-time renderer. The arithmetic follows a fixed order so that a
// picture computed in several sessions equals one computed in one go: the
// steps are divided out once, columns advance by addition, rows by
// subtraction after one multiplication, and each pixel's orbit stays in x87
// extended precision from its first step to its last.

#include "render/renderer.h"

#include <cstdint>
#include <thread>

#include "kernels/soft_extended.h"
#include "kernels/soft_kernel.h"
#include "kernels/target.h"
#include "picture/picture_state.h"
#include "picture/text_areas.h"
#include "platform/platform.h"
#include "render/row.h"
#include "render/row_pipeline.h"
#include "screen/ega.h"

int16_t colour_of(int16_t j, int16_t count, int16_t bands) {
    const int32_t limit = usable_count(count);
    if (bands == 0) return static_cast<int16_t>(15 - (15 * static_cast<int32_t>(j)) / limit);
    const int32_t v = 255 - (255 * static_cast<int32_t>(j)) / limit;
    if (v == 0) return 0;
    const int32_t colour = v & 15;
    return static_cast<int16_t>(colour == 0 ? 1 : colour);
}

void plot_row_counts(int16_t n, const int16_t* counts, int16_t count, int16_t bands) {
    const int16_t screen_y = static_cast<int16_t>(picture_bottom - n);
    for (int i = 0; i < picture_columns; ++i) {
        const int16_t colour = colour_of(counts[i], count, bands);
        if (colour != 0)
            plot_pixel_colour(static_cast<int16_t>(picture_left + i), screen_y,
                              static_cast<uint8_t>(colour));
    }
}

// The window's title follows the computation: rows done before row n.
static void show_progress(int16_t n) {
    const int done = n > picture_rows - 1 ? 0 : picture_rows - 1 - n;
    plat_show_picture(picture_state.name, done, picture_rows);
}

// The start both renderers share: the clock started, and the counter of
// the first row to compute (negative when the picture is finished).
static int16_t begin_render() {
    elapsed_clock(0);
    return picture_state.rows_left;
}

// The title names the picture again once its computation has stopped.
static int16_t shown_stopped(int16_t result) {
    plat_show_picture(picture_state.name, 0, 0);
    return result;
}

// The current picture's rows still to compute, the first at row counter n.
static RowGrid picture_grid(int16_t n, const RenderKernel* kernel) {
    RowRegion region = picture_region(picture_state.x, picture_state.y, picture_state.xside,
                                      picture_state.yside, n + 1);
    region.count = picture_state.count;
    region.julia = picture_state.julia;
    region.seed_x = picture_state.seed_x;
    region.seed_y = picture_state.seed_y;
    region.kernel = kernel;
    return form_grid(region);
}

int16_t render_picture_reference(BetweenRows between_rows) {
    int16_t n = begin_render();
    if (n < 0) return 1;
    const RowGrid grid = picture_grid(n, &plain_kernel);
    int16_t counts[picture_columns];
    for (int k = 0; n >= 0; ++k, --n) {
        show_progress(n);
        if (between_rows(n) == 0) return shown_stopped(0);
        row_counts(grid, k, 0, picture_columns, counts);
        // The scheme as it is now: B in the compute menu acts from this row on.
        plot_row_counts(n, counts, grid.region.count, picture_state.bands);
    }
    picture_state.rows_left = -1;
    return shown_stopped(1);
}

namespace {
int threads_setting = 0;
}  // namespace

void set_render_threads(int threads) { threads_setting = threads < 0 ? 0 : threads; }

int render_threads() {
    if (threads_setting > 0) return threads_setting;
    const unsigned cores = std::thread::hardware_concurrency();
    return cores == 0 ? 1 : static_cast<int>(cores);
}

int16_t render_picture(BetweenRows between_rows) {
    int16_t n = begin_render();
    if (n < 0) return 1;
    const RowGrid grid = picture_grid(n, nullptr);
    // While a long row is under way the window is presented now and then.
    RowPipeline pipeline(grid, render_threads(), plat_present);
    for (int k = 0; n >= 0; ++k, --n) {
        show_progress(n);
        if (between_rows(n) == 0) return shown_stopped(0);
        const int16_t* counts = pipeline.row(k);
        // The scheme as it is now: B in the compute menu acts from this row on.
        plot_row_counts(n, counts, grid.region.count, picture_state.bands);
        pipeline.done(k);
    }
    picture_state.rows_left = -1;
    return shown_stopped(1);
}

// Truncation toward zero to a pixel coordinate. A value that does not fit
// in 16 bits saturates, and NaN becomes the lowest value, so a point with no
// sensible pixel always lands off the screen instead of wrapping onto it.
static int16_t pixel_coordinate(long double value) {
    if (value != value) return INT16_MIN;
    if (value >= 32768.0L) return INT16_MAX;
    if (value <= -32769.0L) return INT16_MIN;
    return static_cast<int16_t>(static_cast<int32_t>(value));
}

static int16_t soft_pixel_coordinate(SoftExtended value) {
    if (soft_compare(value, value) == SoftOrder::unordered) return INT16_MIN;
    if (soft_greater_equal(value, soft_from_double(32768.0))) return INT16_MAX;
    if (soft_greater_equal(soft_from_double(-32769.0), value)) return INT16_MIN;
    return static_cast<int16_t>(soft_truncate(value));
}

void plane_to_screen_in_software(double px, double py, PixelPoint* point) {
    auto widened = [](double v) { return soft_from_double(v); };
    if (picture_state.xside == 0.0) {
        point->x = INT16_MIN;
    } else {
        const SoftExtended offset = soft_subtract(widened(px), widened(picture_state.x));
        const SoftExtended scaled = soft_multiply(offset, widened(picture_columns - 1));
        point->x = soft_pixel_coordinate(
            soft_add(soft_divide(scaled, widened(picture_state.xside)), widened(picture_left)));
    }
    if (picture_state.yside == 0.0) {
        point->y = INT16_MIN;
    } else {
        const SoftExtended offset = soft_subtract(widened(py), widened(picture_state.y));
        const SoftExtended scaled = soft_multiply(offset, widened(top_row_counter));
        point->y = soft_pixel_coordinate(soft_subtract(
            widened(picture_bottom), soft_divide(scaled, widened(picture_state.yside))));
    }
}

void plane_to_screen(double px, double py, PixelPoint* point) {
    if constexpr (!long_double_is_x87) {
        plane_to_screen_in_software(px, py, point);
        return;
    }
    const long double x = picture_state.x;
    const long double y = picture_state.y;
    const long double xside = picture_state.xside;
    const long double yside = picture_state.yside;
    // A region of zero width or height has no mapping: its pixels are off
    // the screen.
    if (xside == 0.0L)
        point->x = INT16_MIN;
    else
        point->x = pixel_coordinate(((px - x) * (picture_columns - 1)) / xside + picture_left);
    if (yside == 0.0L)
        point->y = INT16_MIN;
    else
        point->y = pixel_coordinate(picture_bottom - ((py - y) * top_row_counter) / yside);
}
