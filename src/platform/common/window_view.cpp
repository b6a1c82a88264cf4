/*
 * Fits the screen into a window and finds which screen pixel lies under a window point.
 * screen_rect places the picture, view_maps turns that rectangle's sizes into one axis map for
 * each direction, and scale_screen applies the two maps to a band of output rows. screen_pixel_at
 * goes the other way, from a point to a source pixel, using the same rectangle. Separately,
 * place_window chooses the opening size and position, falling back on window_size_for_desktop.
 * Nothing is kept between calls, so the caller must pass a matching rectangle and maps.
 */
#include "platform/common/window_view.h"

#include <cstring>

#include "platform/common/window_settings.h"
#include "platform/platform.h"

namespace {

constexpr int aspect_h = 480;  // the 350 lines fill a 4:3 area on the monitor

// Mixes each colour byte with w of 256 parts from b; adding 128 rounds to nearest. Bytes 0 and 255
// at w = 128 give 32768 >> 8 = 128.
uint32_t blend(uint32_t a, uint32_t b, unsigned w) {
    uint32_t out = 0;
    for (int shift = 0; shift <= 16; shift += 8) {
        const unsigned ca = a >> shift & 0xFF, cb = b >> shift & 0xFF;
        out |= ((ca * (256 - w) + cb * w + 128) >> 8) << shift;
    }
    return out;
}

}  // namespace

void window_size_for_desktop(int usable_w, int usable_h, int title_bar, int* width, int* height) {
    // On 1920 x 1080 with a 30 pixel title bar, the width allows 17280 / 6400 = 2 and the height
    // 1050 / 480 = 2, so the window is 1280 x 960.
    const long fit_x = usable_w * 9L / (10L * screen_width_px);
    const long fit_y = (static_cast<long>(usable_h) - title_bar) / aspect_h;
    long k = fit_x < fit_y ? fit_x : fit_y;
    if (k < 1) k = 1;
    *width = static_cast<int>(screen_width_px * k);
    *height = static_cast<int>(aspect_h * k);
}

WindowPlace place_window(const DisplayArea* displays, int count, const WindowGeometry* remembered,
                         int title_bar) {
    const auto fits = [title_bar](const DisplayArea& d, int x, int y, int w, int h) {
        // The title bar is added to the height because y is the frame's corner while h covers only
        // the window below the bar.
        return x >= d.x && y >= d.y && static_cast<long>(x) + w <= static_cast<long>(d.x) + d.w &&
               static_cast<long>(y) + h + title_bar <= static_cast<long>(d.y) + d.h;
    };
    int display = 0;
    if (remembered != nullptr && remembered->have_position)
        for (int d = 0; d < count; ++d) {
            const DisplayArea& a = displays[d];
            // The right and bottom edges are exclusive, so a corner on the border of two adjoining
            // displays belongs to just one. If no display holds the corner, display 0 stays
            // chosen.
            if (remembered->x >= a.x && remembered->y >= a.y && remembered->x < a.x + a.w &&
                remembered->y < a.y + a.h) {
                display = d;
                break;
            }
        }
    WindowPlace place{0, 0, true, false, display, 0, 0};
    const DisplayArea area = count > 0 ? displays[display] : DisplayArea{0, 0, 1280, 960};
    if (remembered != nullptr) {
        if (remembered->have_position &&
            fits(area, remembered->x, remembered->y, remembered->width, remembered->height)) {
            place = WindowPlace{remembered->width, remembered->height, false,        false,
                                display,           remembered->x,      remembered->y};
            return place;
        }
        // Testing at the area's own corner asks only whether the size fits; the place then stays
        // centred.
        if (fits(area, area.x, area.y, remembered->width, remembered->height)) {
            place.width = remembered->width;
            place.height = remembered->height;
            return place;
        }
    }
    window_size_for_desktop(area.w, area.h, title_bar, &place.width, &place.height);
    place.from_desktop = true;
    return place;
}

bool limit_to_display(int* width, int* height, int display_w, int display_h) {
    bool cut = false;
    // A display side of 0 or less sets no limit.
    if (display_w > 0 && *width > display_w) *width = display_w, cut = true;
    if (display_h > 0 && *height > display_h) *height = display_h, cut = true;
    return cut;
}

int integer_row_factor(int width, int height) {
    // 350 k rows and 1400 k / 3 columns (4:3) within the drawable.
    const long by_height = height / screen_height_px;
    // From 1400 k / 3 <= width. A drawable of 1280 x 960 gives 960 / 350 = 2 and 3840 / 1400 = 2.
    const long by_width = 3L * width / (4L * screen_height_px);
    const long k = by_height < by_width ? by_height : by_width;
    return k > 0 ? static_cast<int>(k) : 0;
}

int square_factor(int width, int height) {
    const int by_width = width / screen_width_px, by_height = height / screen_height_px;
    return by_width < by_height ? by_width : by_height;
}

ViewRect screen_rect(Scaling scaling, int width, int height) {
    ViewRect rect{};
    const int rows = scaling == Scaling::integer ? integer_row_factor(width, height) : 0;
    const int square = scaling == Scaling::square ? square_factor(width, height) : 0;
    if (rows > 0) {
        rect.h = screen_height_px * rows;
        // Two rows per screen row give 700 rows and 2801 / 3 = 933 columns.
        rect.w = static_cast<int>((4L * rect.h + 1) / 3);  // 4:3, to the nearest column
        if (rect.w > width) rect.w = width;
    } else if (square > 0) {
        rect.w = screen_width_px * square;
        rect.h = screen_height_px * square;
    } else if (static_cast<long>(width) * 3 <= static_cast<long>(height) * 4) {
        // Width is the tighter side: 800 x 800 gives 800 x 600, with 100 rows of border above and
        // below.
        rect.w = width;
        rect.h = width * 3 / 4;
    } else {
        // Height is the tighter side: 1920 x 1080 gives 1440 x 1080, with 240 columns on each
        // side.
        rect.h = height;
        rect.w = height * 4 / 3;
    }
    rect.x = (width - rect.w) / 2;
    rect.y = (height - rect.h) / 2;
    return rect;
}

AxisMap axis_map(Scaling scaling, int in, int out) {
    AxisMap map;
    const size_t n = out > 0 ? static_cast<size_t>(out) : 0;
    map.source.resize(n);
    map.weight.assign(n, 0);
    const long long s = in, d = out;
    if (scaling != Scaling::sharp || d < 2 * s) {
        for (size_t q = 0; q < n; ++q) {
            const long long centre = 2 * static_cast<long long>(q) + 1;
            // The centre lies at (q + 1/2) s / d, doubled to stay in integers. It is below s for
            // the last q too, so the source index is always valid.
            map.source[q] = static_cast<int>(centre * s / (2 * d));
        }
        return map;
    }
    // Rounded up: 350 rows shown on 960 give k = 3, a virtual 1050 rows that are then sampled down
    // to 960.
    const long long k = (d + s - 1) / s;  // repetitions before the linear step
    for (size_t q = 0; q < n; ++q) {
        // Output centre q + 1/2 in repeated-texel units, less the half texel
        // of the texel centres: ((2q + 1) k s - d) / 2d.
        const long long num = (2 * static_cast<long long>(q) + 1) * k * s - d;
        const long long den = 2 * d;
        const long long texel = num < 0 ? 0 : num / den;
        const long long frac = num < 0 ? 0 : num % den;
        const long long here = texel / k;
        const long long next = (texel + 1) / k;
        map.source[q] = static_cast<int>(here);
        // Only a sample between repeats of two different source pixels blends. With 350 to 960, q
        // = 2 has texel 2 and remainder 450, so row 0 takes 60/256 of row 1; q = 3 is pure row 1.
        // The test against s keeps source + 1 inside the picture, which scale_screen relies on.
        if (next != here && next < s) map.weight[q] = static_cast<uint16_t>((frac * 256 + d) / den);
    }
    return map;
}

// In integer mode the columns may still blend: three rows per screen row make the picture 1400
// wide, over twice 640. At two, 933 columns are too few and axis_map picks the nearest.
void view_maps(Scaling scaling, const ViewRect& rect, AxisMap* columns, AxisMap* rows) {
    *columns =
        axis_map(scaling == Scaling::integer ? Scaling::sharp : scaling, screen_width_px, rect.w);
    *rows = axis_map(scaling, screen_height_px, rect.h);
}

// dst is the start of the whole output rectangle, not of the band: row q is written at q * out_w.
void scale_screen(const uint32_t* src, int in_w, int in_h, const AxisMap& columns,
                  const AxisMap& rows, uint32_t* dst, int first_row, int last_row) {
    const size_t out_w = columns.source.size();
    const size_t width = static_cast<size_t>(in_w);
    if (first_row < 0) first_row = 0;
    if (last_row >= static_cast<int>(rows.source.size()))
        last_row = static_cast<int>(rows.source.size()) - 1;
    if (first_row > last_row || out_w == 0) return;
    const size_t first = static_cast<size_t>(first_row), last = static_cast<size_t>(last_row);
    // Each needed source row once across, then the output rows from those.
    const int low = rows.source[first];
    // One extra source row is prepared because the last output row may blend with the one below
    // it. Taking the range from the band's two ends needs source indices that never decrease, as
    // axis_map makes them.
    const int high = rows.source[last] + 1 < in_h ? rows.source[last] + 1 : in_h - 1;
    std::vector<uint32_t> across(static_cast<size_t>(high - low + 1) * out_w);
    for (int y = low; y <= high; ++y) {
        const uint32_t* line = src + static_cast<size_t>(y) * width;
        uint32_t* out = &across[static_cast<size_t>(y - low) * out_w];
        for (size_t q = 0; q < out_w; ++q) {
            const size_t i = static_cast<size_t>(columns.source[q]);
            const unsigned w = columns.weight[q];
            // The right-hand neighbour is read only for a nonzero weight, since the last column
            // has none.
            out[q] = w == 0 ? line[i] : blend(line[i], line[i + 1], w);
        }
    }
    for (size_t q = first; q <= last; ++q) {
        const uint32_t* a = &across[static_cast<size_t>(rows.source[q] - low) * out_w];
        uint32_t* out = dst + q * out_w;
        const unsigned w = rows.weight[q];
        if (w == 0) {
            std::memcpy(out, a, sizeof(uint32_t) * out_w);
            continue;
        }
        const uint32_t* b = a + out_w;
        // Equal pixels would blend to themselves, so the arithmetic is skipped for them.
        for (size_t x = 0; x < out_w; ++x) out[x] = a[x] == b[x] ? a[x] : blend(a[x], b[x], w);
    }
}

bool screen_pixel_at(const ViewRect& rect, int in_w, int in_h, int px, int py, int* x, int* y) {
    const long long dx = px - rect.x, dy = py - rect.y;
    // This also rejects every point of an empty rectangle before its sides are used as divisors.
    if (dx < 0 || dy < 0 || dx >= rect.w || dy >= rect.h) return false;
    *x = static_cast<int>((2 * dx + 1) * in_w / (2LL * rect.w));
    *y = static_cast<int>((2 * dy + 1) * in_h / (2LL * rect.h));
    return true;
}

// The row count is added only for a positive total; name must not be null.
std::string window_title(const char* name, int rows_done, int rows_total) {
    std::string title = "Vorkas \u2014 ";
    title += name;
    if (rows_total > 0)
        title += " \u2014 " + std::to_string(rows_done) + "/" + std::to_string(rows_total);
    return title;
}
