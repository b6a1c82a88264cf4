// The icon set as a desktop shows it: every size of the theme, a shape on a
// transparent ground that fills its square, anti-aliased, readable on light
// and dark panels; at the small sizes one flat silhouette, from 48 pixels
// on some of the program's bands.
#include <gtest/gtest.h>
#include <png.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <set>
#include <string>
#include <vector>

#ifndef VORKAS_ICONS_DIR
#error "VORKAS_ICONS_DIR must name the build's icons/hicolor folder"
#endif

namespace {

struct Icon {
    int size = 0;
    bool has_alpha = false;
    std::vector<uint8_t> rgba;  // size x size, rows from the top

    uint8_t alpha(int x, int y) const {
        return rgba[4 * (static_cast<size_t>(y) * static_cast<size_t>(size) +
                         static_cast<size_t>(x)) +
                    3];
    }
    uint32_t rgb(int x, int y) const {
        const uint8_t* p = &rgba[4 * (static_cast<size_t>(y) * static_cast<size_t>(size) +
                                      static_cast<size_t>(x))];
        return static_cast<uint32_t>(p[0]) << 16 | static_cast<uint32_t>(p[1]) << 8 | p[2];
    }
    bool opaque(int x, int y) const { return alpha(x, y) >= 128; }
    bool inside(int x, int y) const { return x >= 0 && y >= 0 && x < size && y < size; }
};

// The PNG of path as 8-bit RGBA, and whether the file itself has alpha.
bool read_icon(const std::string& path, Icon* icon, int* width, int* height) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (png_image_begin_read_from_file(&image, path.c_str()) == 0) return false;
    *width = static_cast<int>(image.width);
    *height = static_cast<int>(image.height);
    icon->has_alpha = (image.format & PNG_FORMAT_FLAG_ALPHA) != 0;
    image.format = PNG_FORMAT_RGBA;
    icon->rgba.resize(PNG_IMAGE_SIZE(image));
    if (png_image_finish_read(&image, nullptr, icon->rgba.data(), 0, nullptr) == 0) return false;
    icon->size = *width;
    return *width == *height;
}

// WCAG's relative luminance and contrast ratio.
double luminance(uint32_t rgb) {
    const auto linear = [](uint32_t c) {
        const double s = c / 255.0;
        return s <= 0.04045 ? s / 12.92 : std::pow((s + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * linear(rgb >> 16 & 0xFF) + 0.7152 * linear(rgb >> 8 & 0xFF) +
           0.0722 * linear(rgb & 0xFF);
}
double contrast(uint32_t a, uint32_t b) {
    const double la = luminance(a), lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}
// The panels of the common desktop themes, light and dark.
constexpr uint32_t light_panel = 0xF6F5F4;
constexpr uint32_t dark_panel = 0x242424;

struct IconCase {
    int size;
    bool small;  // one flat silhouette rather than bands
};

std::ostream& operator<<(std::ostream& out, const IconCase& c) { return out << c.size << " px"; }

class IconSize : public testing::TestWithParam<IconCase> {
protected:
    void SetUp() override {
        const int size = GetParam().size;
        path = std::string(VORKAS_ICONS_DIR) + "/" + std::to_string(size) + "x" +
               std::to_string(size) + "/apps/vorkas.png";
        int width = 0, height = 0;
        ASSERT_TRUE(read_icon(path, &icon, &width, &height)) << path << " is no square PNG";
        ASSERT_EQ(width, size) << path;
        ASSERT_EQ(height, size) << path;
    }
    std::string path;
    Icon icon;
};

TEST_P(IconSize, HasTransparentGroundAndCorners) {
    const int n = icon.size;
    EXPECT_TRUE(icon.has_alpha) << path << " has no alpha channel";
    for (const auto& [x, y] : {std::pair{0, 0}, {n - 1, 0}, {0, n - 1}, {n - 1, n - 1}})
        EXPECT_EQ(icon.alpha(x, y), 0) << "corner " << x << "," << y;
    int clear = 0;
    for (int y = 0; y < n; ++y)
        for (int x = 0; x < n; ++x) clear += icon.alpha(x, y) == 0;
    EXPECT_GE(clear, n * n / 4) << "fully transparent pixels";
}

TEST_P(IconSize, ShapeFillsTheSquareWithinAMarginAndIsCentred) {
    const int n = icon.size;
    int left = n, right = -1, top = n, bottom = -1;  // of every visible pixel
    int opaque_left = n, opaque_right = -1, opaque_top = n, opaque_bottom = -1;
    for (int y = 0; y < n; ++y)
        for (int x = 0; x < n; ++x) {
            if (icon.alpha(x, y) != 0) {
                left = std::min(left, x), right = std::max(right, x);
                top = std::min(top, y), bottom = std::max(bottom, y);
            }
            if (icon.opaque(x, y)) {
                opaque_left = std::min(opaque_left, x), opaque_right = std::max(opaque_right, x);
                opaque_top = std::min(opaque_top, y), opaque_bottom = std::max(opaque_bottom, y);
            }
        }
    ASSERT_GE(opaque_right, 0) << "no opaque pixel";
    // A margin of ground all round, of about a sixteenth of the side.
    const int margin = std::max(1, n / 32);
    EXPECT_GE(left, margin);
    EXPECT_GE(top, margin);
    EXPECT_LE(right, n - 1 - margin);
    EXPECT_LE(bottom, n - 1 - margin);
    // The shape's longer side spans most of the square.
    const int wide = opaque_right - opaque_left + 1, high = opaque_bottom - opaque_top + 1;
    EXPECT_GE(std::max(wide, high), n * 3 / 4) << wide << " x " << high;
    // Centred to within a pixel (or 2 % of the side) each way.
    const double tolerance = std::max(1.0, n / 50.0);
    EXPECT_NEAR((opaque_left + opaque_right + 1) / 2.0, n / 2.0, tolerance);
    EXPECT_NEAR((opaque_top + opaque_bottom + 1) / 2.0, n / 2.0, tolerance);
}

TEST_P(IconSize, EdgesAreAntiAliased) {
    const int n = icon.size;
    int partial = 0, edge = 0;
    for (int y = 0; y < n; ++y)
        for (int x = 0; x < n; ++x) {
            const uint8_t a = icon.alpha(x, y);
            partial += a > 0 && a < 255;
            // An opaque pixel beside ground (or the image's edge).
            if (a != 255) continue;
            bool beside_ground = false;
            for (const auto& [dx, dy] : {std::pair{1, 0}, {-1, 0}, {0, 1}, {0, -1}})
                beside_ground |= !icon.inside(x + dx, y + dy) || icon.alpha(x + dx, y + dy) == 0;
            edge += beside_ground;
        }
    // Partial alpha along the outline: a fully opaque pixel straight beside
    // the ground is a jagged step, rare where the outline runs at a slant.
    EXPECT_GE(partial, 2 * n) << "pixels of partial alpha";
    EXPECT_LE(4 * edge, partial) << "opaque pixels straight beside transparent ones";
}

TEST_P(IconSize, OutlineReadsOnLightAndDarkPanels) {
    const int n = icon.size;
    // The outline's colour: the first ring of fully opaque pixels, those
    // beside (8-neighbours) a pixel less than half opaque or the image's edge.
    std::vector<uint32_t> outline;
    for (int y = 0; y < n; ++y)
        for (int x = 0; x < n; ++x) {
            if (icon.alpha(x, y) != 255) continue;
            bool beside_ground = false;
            for (int dy = -1; dy <= 1; ++dy)
                for (int dx = -1; dx <= 1; ++dx)
                    beside_ground |= !icon.inside(x + dx, y + dy) || !icon.opaque(x + dx, y + dy);
            if (beside_ground) outline.push_back(icon.rgb(x, y));
        }
    ASSERT_FALSE(outline.empty());
    // WCAG's 3:1 for graphics, for nine in ten outline pixels on each panel.
    for (const uint32_t panel : {light_panel, dark_panel}) {
        size_t readable = 0;
        for (const uint32_t rgb : outline) readable += contrast(rgb, panel) >= 3.0;
        EXPECT_GE(readable * 10, outline.size() * 9)
            << readable << " of " << outline.size() << " outline pixels reach 3:1 on panel "
            << std::hex << panel;
    }
}

TEST_P(IconSize, SmallSizesAreOneFlatSilhouetteLargeOnesShowBands) {
    const int n = icon.size;
    std::set<uint32_t> colours;
    for (int y = 0; y < n; ++y)
        for (int x = 0; x < n; ++x)
            if (icon.alpha(x, y) == 255) colours.insert(icon.rgb(x, y));
    if (!GetParam().small) {
        EXPECT_GE(colours.size(), 5u) << "a few bands besides the outline and the set";
        return;
    }
    EXPECT_LE(colours.size(), 3u) << "colours of the opaque pixels";
    // The opaque pixels form one shape (4-neighbours), every visible pixel
    // touches it (8-neighbours): no specks, no broken filaments.
    std::vector<uint8_t> seen(static_cast<size_t>(n) * static_cast<size_t>(n), 0);
    const auto at = [n](int x, int y) {
        return static_cast<size_t>(y) * static_cast<size_t>(n) + static_cast<size_t>(x);
    };
    int shapes = 0;
    for (int y = 0; y < n; ++y)
        for (int x = 0; x < n; ++x) {
            if (!icon.opaque(x, y) || seen[at(x, y)] != 0) continue;
            ++shapes;
            std::vector<std::pair<int, int>> todo{{x, y}};
            seen[at(x, y)] = 1;
            while (!todo.empty()) {
                const auto [px, py] = todo.back();
                todo.pop_back();
                for (const auto& [dx, dy] : {std::pair{1, 0}, {-1, 0}, {0, 1}, {0, -1}}) {
                    const int qx = px + dx, qy = py + dy;
                    if (!icon.inside(qx, qy) || !icon.opaque(qx, qy) || seen[at(qx, qy)] != 0)
                        continue;
                    seen[at(qx, qy)] = 1;
                    todo.emplace_back(qx, qy);
                }
            }
        }
    EXPECT_EQ(shapes, 1) << "separate opaque shapes";
    int specks = 0;
    for (int y = 0; y < n; ++y)
        for (int x = 0; x < n; ++x) {
            if (icon.alpha(x, y) == 0 || icon.opaque(x, y)) continue;
            bool touches = false;
            for (int dy = -1; dy <= 1; ++dy)
                for (int dx = -1; dx <= 1; ++dx)
                    touches |= icon.inside(x + dx, y + dy) && icon.opaque(x + dx, y + dy);
            specks += !touches;
        }
    EXPECT_EQ(specks, 0) << "visible pixels away from the shape";
}

INSTANTIATE_TEST_SUITE_P(EveryThemeSize, IconSize,
                         testing::Values(IconCase{16, true}, IconCase{22, true}, IconCase{24, true},
                                         IconCase{32, true}, IconCase{48, false},
                                         IconCase{64, false}, IconCase{128, false},
                                         IconCase{256, false}, IconCase{512, false}),
                         [](const testing::TestParamInfo<IconCase>& row) {
                             return std::to_string(row.param.size) + "px";
                         });

}  // namespace
