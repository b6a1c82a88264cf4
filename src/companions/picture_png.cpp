/*
 * Turns a decoded picture into 0xRRGGBB pixels, at full size in one of three layouts or as a
 * thumbnail, and its trailer into PNG text entries. Colour numbers become RGB through palette_rgb,
 * while aspect_pixels takes a screen that is already coloured. Both 4:3 paths choose their rows
 * with aspect_source_row, so they repeat the same screen rows. Each function returns its own
 * buffer and keeps nothing between calls.
 */
#include "companions/picture_png.h"

#include <algorithm>

#include "platform/common/screen_image.h"
#include "render/renderer.h"

// Doubling both sides puts the half-row centre into whole numbers: (2y + 1) * 350 / 960. Rows 0,
// 1, 2 and 3 give 0, 1, 1 and 2, and the last, 479, gives 349, so the result stays on the screen.
int aspect_source_row(int y) { return (2 * y + 1) * screen_height_px / (2 * aspect_height); }

std::vector<uint32_t> aspect_pixels(const uint32_t* screen) {
    std::vector<uint32_t> pixels(static_cast<size_t>(screen_width_px) * aspect_height);
    for (int y = 0; y < aspect_height; ++y)
        std::copy_n(screen + static_cast<size_t>(aspect_source_row(y)) * screen_width_px,
                    screen_width_px, &pixels[static_cast<size_t>(y) * screen_width_px]);
    return pixels;
}

std::vector<uint32_t> picture_pixels(const PictureImage& picture, PngLayout layout, int* width,
                                     int* height) {
    int left = 0, top = 0, w = screen_width_px, h = screen_height_px;
    if (layout == PngLayout::picture_area) {
        left = picture_left;
        top = picture_top;
        w = picture_columns;
        h = picture_rows;
    }
    // Only the 4:3 layout changes the number of rows; the other two copy row for row.
    const int out_h = layout == PngLayout::screen_4_3 ? aspect_height : h;
    std::vector<uint32_t> pixels(static_cast<size_t>(w) * static_cast<size_t>(out_h));
    for (int y = 0; y < out_h; ++y) {
        // Nearest source row: the centre of output row y falls in it.
        const int sy = top + (layout == PngLayout::screen_4_3 ? aspect_source_row(y) : y);
        for (int x = 0; x < w; ++x)
            pixels[static_cast<size_t>(y * w + x)] =
                palette_rgb(picture.colour[static_cast<size_t>(sy * screen_width_px + left + x)]);
    }
    *width = w;
    *height = out_h;
    return pixels;
}

// Half of 541 rounds down to 270, so the area's last column is not used.
static_assert(thumbnail_width == picture_columns / 2);
// The height rounds up: 281 * 480 / 700 is 192.7, which gives 193, so the last area row still has
// a thumbnail row to fall in.
static_assert(thumbnail_height ==
              (picture_rows * aspect_height + 2 * screen_height_px - 1) / (2 * screen_height_px));

std::vector<uint32_t> thumbnail_pixels(const PictureImage& picture, int* width, int* height) {
    // Half the width, and half the height the area has on the monitor, whose
    // 4:3 face makes every screen row aspect_height / screen_height_px tall.
    const int w = thumbnail_width;
    const int h = thumbnail_height;
    std::vector<uint32_t> pixels(static_cast<size_t>(w) * static_cast<size_t>(h));
    for (int y = 0; y < h; ++y) {
        // Thumbnail row y spans monitor rows [2y, 2y + 2); it averages the
        // area rows whose centres fall in that span (one or two of them).
        std::vector<int> rows;
        for (int r = 0; r < picture_rows; ++r) {
            // In these units thumbnail row y spans 1400y up to 1400y + 1400. Area row 0 has its
            // centre at 480 and is alone in row 0; rows 1 and 2, at 1440 and 2400, share row 1.
            const int centre = aspect_height * (2 * r + 1);  // in units of 1 / (2 * 350)
            if (centre >= 2 * screen_height_px * 2 * y &&
                centre < 2 * screen_height_px * (2 * y + 2))
                rows.push_back(r);
        }
        for (int x = 0; x < w; ++x) {
            unsigned sum[3] = {0, 0, 0};
            for (const int r : rows)
                for (int dx = 0; dx < 2; ++dx) {
                    const int sx = picture_left + 2 * x + dx;
                    const int sy = picture_top + r;
                    const uint32_t c =
                        palette_rgb(picture.colour[static_cast<size_t>(sy * screen_width_px + sx)]);
                    sum[0] += c >> 16 & 0xFF;
                    sum[1] += c >> 8 & 0xFF;
                    sum[2] += c & 0xFF;
                }
            // Centres are 960 units apart and a span is 1400 long, so rows is not empty and n is 2
            // or 4. Adding n / 2 rounds to the nearest value: a sum of 10 over 4 gives 3.
            const unsigned n = 2 * static_cast<unsigned>(rows.size());
            pixels[static_cast<size_t>(y * w + x)] =
                (sum[0] + n / 2) / n << 16 | (sum[1] + n / 2) / n << 8 | (sum[2] + n / 2) / n;
        }
    }
    *width = w;
    *height = h;
    return pixels;
}

std::vector<PngText> picture_text_entries(const PictureImage& picture, const char* software) {
    const PictureTrailer& t = picture.trailer;
    std::vector<PngText> texts = {
        {"Title", picture.name},
        {"Software", software},
        {"vorkas.name", picture.name},
        {"vorkas.x", shortest_decimal(t.x)},
        {"vorkas.y", shortest_decimal(t.y)},
        {"vorkas.xside", shortest_decimal(t.xside)},
        {"vorkas.yside", shortest_decimal(t.yside)},
        {"vorkas.count", std::to_string(t.count)},
        {"vorkas.colouring", colouring_word(t)},
        {"vorkas.kind", kind_word(t)},
    };
    if (t.julia != 0) {
        texts.push_back({"vorkas.seed_x", shortest_decimal(t.seed_x)});
        texts.push_back({"vorkas.seed_y", shortest_decimal(t.seed_y)});
    }
    // The parent's bytes are the file's: only printable ASCII goes into a
    // text entry, anything else is shown as '?'.
    std::string parent = trailer_parent(t);
    // Where char is signed, bytes from 80h are negative and fail the first test; where it is
    // unsigned, they fail the second.
    for (char& c : parent)
        if (c < 0x20 || c > 0x7E) c = '?';
    texts.push_back({"vorkas.parent", parent});
    texts.push_back({"vorkas.elapsed_seconds", std::to_string(t.elapsed_seconds)});
    texts.push_back({"vorkas.finished", trailer_finished(t) ? "yes" : "no"});
    texts.push_back({"vorkas.rows_left", std::to_string(t.rows_left)});
    // Rows are counted up from picture_bottom, so rows_left 0 names picture_bottom itself.
    if (!trailer_finished(t))
        texts.push_back(
            {"vorkas.stopped_at_screen_row", std::to_string(picture_bottom - t.rows_left)});
    return texts;
}
