// Build-time tool: draws the desktop icon at one size, an RGBA PNG.
//
//   make_icon SIZE OUT.png
//
// The shape is the Mandelbrot set's, from the explorer's own counts: the
// points that have not escaped after a few iterations (a level curve that
// follows the set's outline without its filaments), computed at several
// samples a pixel each way so that coverage gives the edge its alpha. It is
// framed with a margin and centred on its bounding box. A red rim of even
// width goes round it, which reads against light and dark panels alike.
// Inside, the small sizes (up to 32 pixels) are black alone, with what is
// thinner than a pixel and a half cut away, so they read as one flat
// silhouette of two colours; from 48 pixels on the rim encloses the set
// itself in black, ringed by a few of the program's plain bands.
#include <png.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <string>
#include <vector>

#include "companions/picture_image.h"
#include "render/renderer.h"
#include "render/row.h"

namespace {

// Cell (x, y) of a square grid across cells wide, row 0 at the top.
size_t cell(int x, int y, int across) {
    return static_cast<size_t>(y) * static_cast<size_t>(across) + static_cast<size_t>(x);
}

// What the size asks for.
struct Design {
    int samples;       // per pixel each way
    int16_t level;     // the outline: points that survive this many iterations
    int16_t count;     // the iteration limit: what survives it is the set
    double margin_px;  // ground left free on each side
    double rim_px;     // the rim's width
    double open_px;    // what is thinner than twice this is left out
    bool bands;        // the program's bands between rim and set, or black
};

Design design_for(int size) {
    if (size <= 32) {
        // One flat silhouette: the rim and black, nothing a pixel and a half thin.
        return {.samples = 8,
                .level = 12,
                .count = 12,
                .margin_px = std::max(1.0, size / 16.0),
                .rim_px = std::max(1.25, size / 16.0),
                .open_px = 0.75,
                .bands = false};
    }
    return {.samples = size <= 128 ? 8 : 4,
            .level = 6,
            .count = 60,
            .margin_px = size / 16.0,
            .rim_px = std::max(1.5, size / 40.0),
            .open_px = 0,
            .bands = true};
}

// A square of samples: the counts of the points of side side centred on
// (cx, cy), across x across of them, row 0 at the top.
std::vector<int16_t> counts_of(double cx, double cy, double side, int across, int16_t count) {
    const double step = side / across;
    RowRegion region;
    region.x = cx - side / 2 + step / 2;
    region.y = cy - side / 2 + step / 2;
    region.column_step = step;
    region.row_step = step;
    region.width = across;
    region.rows = across;
    region.count = count;
    const RowGrid grid = form_grid(region);
    std::vector<int16_t> counts(cell(0, across, across));
    for (int k = 0; k < across; ++k)
        row_counts(grid, k, 0, across, counts.data() + cell(0, k, across));
    return counts;
}

// The squared distance transform along a line: d[q] is the least of
// (q - p)^2 + f[p], from the lower envelope of those parabolas.
void squared_distances_1d(const std::vector<double>& f, std::vector<double>* d) {
    const int n = static_cast<int>(f.size());
    std::vector<int> v(static_cast<size_t>(n));
    std::vector<double> z(static_cast<size_t>(n) + 1);
    const double inf = std::numeric_limits<double>::infinity();
    const auto parabola_meet = [&](int q, int p) {
        return ((f[static_cast<size_t>(q)] + q * q) - (f[static_cast<size_t>(p)] + p * p)) /
               (2.0 * (q - p));
    };
    int k = 0;
    v[0] = 0;
    z[0] = -inf;
    z[1] = inf;
    for (int q = 1; q < n; ++q) {
        double s = parabola_meet(q, v[static_cast<size_t>(k)]);
        while (s <= z[static_cast<size_t>(k)]) {
            --k;
            s = parabola_meet(q, v[static_cast<size_t>(k)]);
        }
        ++k;
        v[static_cast<size_t>(k)] = q;
        z[static_cast<size_t>(k)] = s;
        z[static_cast<size_t>(k) + 1] = inf;
    }
    k = 0;
    for (int q = 0; q < n; ++q) {
        while (z[static_cast<size_t>(k) + 1] < q) ++k;
        const int p = v[static_cast<size_t>(k)];
        (*d)[static_cast<size_t>(q)] = (q - p) * (q - p) + f[static_cast<size_t>(p)];
    }
}

// The squared distance of each cell where inside is true to the nearest
// cell where it is false, in cells; beyond the grid's edge counts as false
// when edge_is_false.
std::vector<double> squared_distances(const std::vector<uint8_t>& inside, int across,
                                      bool edge_is_false) {
    const double far = 1e12;
    // A frame one cell wide round the grid stands for what lies beyond it.
    const int n = across + 2;
    std::vector<double> grid(cell(0, n, n), edge_is_false ? 0.0 : far);
    for (int y = 0; y < across; ++y)
        for (int x = 0; x < across; ++x)
            grid[cell(x + 1, y + 1, n)] = inside[cell(x, y, across)] != 0 ? far : 0.0;
    std::vector<double> f(static_cast<size_t>(n)), d(static_cast<size_t>(n));
    for (int x = 0; x < n; ++x) {
        for (int y = 0; y < n; ++y) f[static_cast<size_t>(y)] = grid[cell(x, y, n)];
        squared_distances_1d(f, &d);
        for (int y = 0; y < n; ++y) grid[cell(x, y, n)] = d[static_cast<size_t>(y)];
    }
    for (int y = 0; y < n; ++y) {
        for (int x = 0; x < n; ++x) f[static_cast<size_t>(x)] = grid[cell(x, y, n)];
        squared_distances_1d(f, &d);
        for (int x = 0; x < n; ++x) grid[cell(x, y, n)] = d[static_cast<size_t>(x)];
    }
    std::vector<double> out(cell(0, across, across));
    for (int y = 0; y < across; ++y)
        for (int x = 0; x < across; ++x) out[cell(x, y, across)] = grid[cell(x + 1, y + 1, n)];
    return out;
}

// The points that survive d.level iterations, less what is narrower than
// twice d.open_px (a pixel's worth of filament would only be a faint smear).
std::vector<uint8_t> silhouette(const std::vector<int16_t>& counts, int across, const Design& d) {
    std::vector<uint8_t> inside(counts.size());
    for (size_t i = 0; i < counts.size(); ++i) inside[i] = counts[i] >= d.level ? 1 : 0;
    if (d.open_px <= 0) return inside;
    const double r = d.open_px * d.samples;
    const std::vector<double> to_ground = squared_distances(inside, across, true);
    std::vector<uint8_t> outside_core(counts.size());
    for (size_t i = 0; i < counts.size(); ++i) outside_core[i] = to_ground[i] > r * r ? 0 : 1;
    const std::vector<double> to_core = squared_distances(outside_core, across, false);
    for (size_t i = 0; i < counts.size(); ++i) inside[i] = to_core[i] <= r * r ? 1 : 0;
    return inside;
}

// The palette's colour 1, which the plain colouring gives the points that
// come nearest the set: a contrast of 3.5:1 or more with light and dark
// panels.
constexpr uint8_t rim_colour = 1;
constexpr uint8_t set_colour = 0;  // the explorer's black

// The icon's pixels, 0xAARRGGBB.
std::vector<uint32_t> draw_icon(int size) {
    const Design d = design_for(size);
    const int across = size * d.samples;

    // First the shape's bounding box, from a square that holds the whole
    // level curve (from two iterations on it lies within the circle of
    // radius 2 and left of 1), then again in the frame it gives: what is cut
    // away depends on the scale.
    double cx = -0.5, cy = 0.0, side = 4.5;
    for (int pass = 0; pass < 3; ++pass) {
        const std::vector<uint8_t> inside =
            silhouette(counts_of(cx, cy, side, across, d.level), across, d);
        int left = across, right = -1, top = across, bottom = -1;
        for (int y = 0; y < across; ++y)
            for (int x = 0; x < across; ++x)
                if (inside[cell(x, y, across)] != 0) {
                    left = std::min(left, x);
                    right = std::max(right, x);
                    top = std::min(top, y);
                    bottom = std::max(bottom, y);
                }
        const double step = side / across;
        const double x0 = cx - side / 2, y_top = cy + side / 2;
        const double wide = (right - left + 1) * step, high = (bottom - top + 1) * step;
        cx = x0 + (left + right + 1) * step / 2;
        cy = y_top - (top + bottom + 1) * step / 2;
        // Half a pixel to spare, as the cut moves a little with the frame.
        side = std::max(wide, high) * size / (size - 2 * d.margin_px - 0.5);
    }

    const std::vector<int16_t> counts = counts_of(cx, cy, side, across, d.count);
    const std::vector<uint8_t> inside = silhouette(counts, across, d);
    const std::vector<double> ground = squared_distances(inside, across, true);
    const double rim = d.rim_px * d.samples;

    std::vector<uint32_t> pixels(cell(0, size, size));
    for (int py = 0; py < size; ++py)
        for (int px = 0; px < size; ++px) {
            uint32_t sum[3] = {0, 0, 0};
            int covered = 0, rim_samples = 0;
            for (int sy = 0; sy < d.samples; ++sy)
                for (int sx = 0; sx < d.samples; ++sx) {
                    const size_t i = cell(px * d.samples + sx, py * d.samples + sy, across);
                    if (inside[i] == 0) continue;
                    ++covered;
                    uint8_t colour = set_colour;
                    if (ground[i] <= rim * rim) {
                        colour = rim_colour;
                        ++rim_samples;
                    } else if (d.bands) {
                        colour = static_cast<uint8_t>(colour_of(counts[i], d.count, 0));
                    }
                    const uint32_t rgb = palette_rgb(colour);
                    for (int c = 0; c < 3; ++c) sum[c] += rgb >> (16 - 8 * c) & 0xFF;
                }
            if (covered == 0) continue;
            uint32_t rgb = 0;
            if (d.bands) {
                for (int c = 0; c < 3; ++c)
                    rgb |= (sum[c] + static_cast<uint32_t>(covered) / 2) /
                               static_cast<uint32_t>(covered)
                           << (16 - 8 * c);
            } else {
                // Two colours and nothing between: the pixel takes its majority.
                rgb = palette_rgb(2 * rim_samples >= covered ? rim_colour : set_colour);
            }
            const int all = d.samples * d.samples;
            const auto alpha = static_cast<uint32_t>((covered * 255 + all / 2) / all);
            pixels[cell(px, py, size)] = alpha << 24 | rgb;
        }
    return pixels;
}

bool write_png(const std::string& path, int size, const std::vector<uint32_t>& pixels) {
    std::vector<uint8_t> bytes(pixels.size() * 4);
    for (size_t i = 0; i < pixels.size(); ++i) {
        bytes[4 * i] = pixels[i] >> 16 & 0xFF;
        bytes[4 * i + 1] = pixels[i] >> 8 & 0xFF;
        bytes[4 * i + 2] = pixels[i] & 0xFF;
        bytes[4 * i + 3] = pixels[i] >> 24 & 0xFF;
    }
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = static_cast<png_uint_32>(size);
    image.height = static_cast<png_uint_32>(size);
    image.format = PNG_FORMAT_RGBA;
    return png_image_write_to_file(&image, path.c_str(), 0, bytes.data(), 0, nullptr) != 0;
}

}  // namespace

int main(int argc, char** argv) {
    const int size = argc == 3 ? std::atoi(argv[1]) : 0;
    if (size < 16 || size > 1024) {
        std::fprintf(stderr, "usage: make_icon SIZE OUT.png (SIZE 16..1024)\n");
        return 2;
    }
    if (!write_png(argv[2], size, draw_icon(size))) {
        std::fprintf(stderr, "make_icon: %s could not be written\n", argv[2]);
        return 1;
    }
    return 0;
}
