/*
 * Turns a picture, stored as one palette index per screen pixel, into packed RGB pixels and into
 * the text entries of a PNG. The two pixel functions read the same colour array, whose rows are
 * screen_width_px apart even when only the picture area is wanted, and return rows from the top
 * without padding. The text entries come from the name and trailer alone. No state is shared, so
 * the functions can be called in any order.
 */
#include "companions/picture_png.h"

#include "platform/common/screen_image.h"
#include "render/renderer.h"

// Both width and height are written without a check, so neither may be null.
std::vector<uint32_t> picture_pixels(const PictureImage& picture, PngLayout layout, int* width,
                                     int* height) {
    int left = 0, top = 0, w = screen_width_px, h = screen_height_px;
    if (layout == PngLayout::picture_area) {
        left = area_left;
        top = area_top;
        w = picture_columns;
        h = picture_rows;
    }
    // Only the 4:3 layout changes the row count: with 350 rows stretched to 480, output rows 1 and
    // 2 both read row 1 (1050 / 960 and 1750 / 960), and row 479 reads row 349.
    const int out_h = layout == PngLayout::screen_4_3 ? aspect_height : h;
    std::vector<uint32_t> pixels(static_cast<size_t>(w) * static_cast<size_t>(out_h));
    for (int y = 0; y < out_h; ++y) {
        // Nearest source row: the centre of output row y falls in it.
        const int sy = top + (layout == PngLayout::screen_4_3 ? (2 * y + 1) * h / (2 * out_h) : y);
        for (int x = 0; x < w; ++x)
            pixels[static_cast<size_t>(y * w + x)] =
                palette_rgb(picture.colour[static_cast<size_t>(sy * screen_width_px + left + x)]);
    }
    *width = w;
    *height = out_h;
    return pixels;
}

// Averages each 2 x 2 block of the picture area; an odd last column or row would be dropped by the
// halving.
std::vector<uint32_t> thumbnail_pixels(const PictureImage& picture, int* width, int* height) {
    const int w = picture_columns / 2;
    const int h = picture_rows / 2;
    std::vector<uint32_t> pixels(static_cast<size_t>(w) * static_cast<size_t>(h));
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            unsigned sum[3] = {0, 0, 0};
            for (int dy = 0; dy < 2; ++dy)
                for (int dx = 0; dx < 2; ++dx) {
                    const int sx = area_left + 2 * x + dx;
                    const int sy = area_top + 2 * y + dy;
                    const uint32_t c =
                        palette_rgb(picture.colour[static_cast<size_t>(sy * screen_width_px + sx)]);
                    sum[0] += c >> 16 & 0xFF;
                    sum[1] += c >> 8 & 0xFF;
                    sum[2] += c & 0xFF;
                }
            // Adding 2 rounds to nearest: a sum of 5 gives 1, 6 gives 2. The largest sum, 1020,
            // gives 255, so no channel spills into the next.
            pixels[static_cast<size_t>(y * w + x)] =
                (sum[0] + 2) / 4 << 16 | (sum[1] + 2) / 4 << 8 | (sum[2] + 2) / 4;
        }
    }
    *width = w;
    *height = h;
    return pixels;
}

std::vector<PngText> picture_text_entries(const PictureImage& picture) {
    const PictureTrailer& t = picture.trailer;
    std::vector<PngText> texts = {
        {"Title", picture.name},
        {"Software", "vorkas-png"},
        {"vorkas.name", picture.name},
        {"vorkas.x", exact_decimal(t.x)},
        {"vorkas.y", exact_decimal(t.y)},
        {"vorkas.xside", exact_decimal(t.xside)},
        {"vorkas.yside", exact_decimal(t.yside)},
        {"vorkas.count", std::to_string(t.count)},
        {"vorkas.colouring", colouring_word(t)},
        {"vorkas.kind", kind_word(t)},
    };
    if (t.julia != 0) {
        texts.push_back({"vorkas.seed_x", exact_decimal(t.seed_x)});
        texts.push_back({"vorkas.seed_y", exact_decimal(t.seed_y)});
    }
    // The parent's bytes are the file's: only printable ASCII goes into a
    // text entry, anything else is shown as '?'.
    std::string parent = trailer_parent(t);
    // Where char is signed, bytes from 0x80 up are negative and caught by the first test; where
    // unsigned, by the second.
    for (char& c : parent)
        if (c < 0x20 || c > 0x7E) c = '?';
    texts.push_back({"vorkas.parent", parent});
    texts.push_back({"vorkas.elapsed_seconds", std::to_string(t.elapsed_seconds)});
    texts.push_back({"vorkas.finished", trailer_finished(t) ? "yes" : "no"});
    texts.push_back({"vorkas.rows_left", std::to_string(t.rows_left)});
    // Counted back from 315: 15 rows left gives 300.
    if (!trailer_finished(t))
        texts.push_back({"vorkas.stopped_at_screen_row", std::to_string(315 - t.rows_left)});
    return texts;
}
