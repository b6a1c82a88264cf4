// compare_window [--integer KXxKY | --rows KY | --sharp | --aspect] SHOT.png EXPECTED.png
// [UNSCALED.png]
//
// SHOT is a screenshot of the whole window: the 640 x 350 screen scaled to a
// 4:3 picture, centred with black bars. Each screen pixel is sampled at the
// centre of the area it was scaled to, and the result must equal EXPECTED
// (a 640 x 350 screen file) pixel for pixel. Exit 0 when equal, 1 when not,
// 2 on bad input.
//
//   --integer KXxKY  the screen is 640 KX x 350 KY, centred: every screen pixel
//                    must be a block of exactly KX x KY window pixels of its
//                    colour, and everything around it black
//   --rows KY        the screen is 4:3 at 350 KY rows (4/3 of that across, to
//                    the nearest column), centred: every screen row exactly
//                    KY window rows of the same pixels, everything around it
//                    black, and across as --sharp
//   --sharp          also, between the centres of two neighbouring screen
//                    pixels of different colours, the window shows the one,
//                    at most one pixel blended between them, then the other
//   --aspect         SHOT is a 640 x 480 image: each row must be the screen
//                    row its centre falls in
#include <png.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

struct Image {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> rgb;
};

bool read_png(const char* path, Image* image) {
    png_image png;
    png = {};
    png.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&png, path)) {
        std::fprintf(stderr, "compare_window: cannot read %s: %s\n", path, png.message);
        return false;
    }
    png.format = PNG_FORMAT_RGB;
    image->width = static_cast<int>(png.width);
    image->height = static_cast<int>(png.height);
    image->rgb.resize(PNG_IMAGE_SIZE(png));
    if (!png_image_finish_read(&png, nullptr, image->rgb.data(), 0, nullptr)) {
        std::fprintf(stderr, "compare_window: cannot read %s: %s\n", path, png.message);
        return false;
    }
    return true;
}

bool write_png(const char* path, const Image& image) {
    png_image png;
    png = {};
    png.version = PNG_IMAGE_VERSION;
    png.width = static_cast<png_uint_32>(image.width);
    png.height = static_cast<png_uint_32>(image.height);
    png.format = PNG_FORMAT_RGB;
    return png_image_write_to_file(&png, path, 0, image.rgb.data(), 0, nullptr) != 0;
}

struct Rgb {
    uint8_t c[3];
};

Rgb at(const Image& image, int x, int y) {
    const uint8_t* p = &image.rgb[(static_cast<size_t>(y) * static_cast<size_t>(image.width) +
                                   static_cast<size_t>(x)) *
                                  3];
    return Rgb{{p[0], p[1], p[2]}};
}

bool same(const Rgb& a, const Rgb& b) {
    return a.c[0] == b.c[0] && a.c[1] == b.c[1] && a.c[2] == b.c[2];
}

bool between(const Rgb& m, const Rgb& a, const Rgb& b) {
    for (int k = 0; k < 3; ++k) {
        const int lo = a.c[k] < b.c[k] ? a.c[k] : b.c[k];
        const int hi = a.c[k] < b.c[k] ? b.c[k] : a.c[k];
        if (m.c[k] < lo || m.c[k] > hi) return false;
    }
    return true;
}

// The window pixels from one screen pixel's centre to the next one's, as
// the sharp mode must draw them: the first colour, at most one blend, the
// second. Returns false on anything else.
bool sharp_edge(const std::vector<Rgb>& run, const Rgb& a, const Rgb& b) {
    size_t i = 0;
    while (i < run.size() && same(run[i], a)) ++i;
    if (i < run.size() && !same(run[i], b)) {
        if (!between(run[i], a, b)) return false;
        ++i;
    }
    while (i < run.size() && same(run[i], b)) ++i;
    return i == run.size();
}

long report(long differences, const char* what, int x, int y) {
    if (differences < 10) std::printf("%s at screen pixel (%d, %d)\n", what, x, y);
    return differences + 1;
}

}  // namespace

int main(int argc, char** argv) {
    int kx = 0, ky = 0, rows = 0;
    bool sharp = false, aspect = false;
    int first = 1;
    if (argc > 2 && std::strcmp(argv[1], "--integer") == 0) {
        if (std::sscanf(argv[2], "%dx%d", &kx, &ky) != 2 || kx < 1 || ky < 1) {
            std::fprintf(stderr, "compare_window: --integer wants KXxKY\n");
            return 2;
        }
        first = 3;
    } else if (argc > 2 && std::strcmp(argv[1], "--rows") == 0) {
        if (std::sscanf(argv[2], "%d", &rows) != 1 || rows < 1) {
            std::fprintf(stderr, "compare_window: --rows wants KY\n");
            return 2;
        }
        sharp = true;
        first = 3;
    } else if (argc > 1 && std::strcmp(argv[1], "--sharp") == 0) {
        sharp = true;
        first = 2;
    } else if (argc > 1 && std::strcmp(argv[1], "--aspect") == 0) {
        aspect = true;
        first = 2;
    }
    if (argc - first < 2 || argc - first > 3) {
        std::fprintf(stderr,
                     "usage: compare_window [--integer KXxKY | --rows KY | --sharp | --aspect] "
                     "SHOT.png "
                     "EXPECTED.png [UNSCALED.png]\n");
        return 2;
    }
    Image shot, expected;
    if (!read_png(argv[first], &shot) || !read_png(argv[first + 1], &expected)) return 2;
    const int width = expected.width, height = expected.height;
    if (width != 640 || height != 350) {
        std::fprintf(stderr, "compare_window: %s is %d x %d, not 640 x 350\n", argv[first + 1],
                     width, height);
        return 2;
    }
    if (aspect) {
        if (shot.width != 640 || shot.height != 480) {
            std::fprintf(stderr, "compare_window: %s is %d x %d, not 640 x 480\n", argv[first],
                         shot.width, shot.height);
            return 2;
        }
        long differences = 0;
        for (int y = 0; y < 480; ++y) {
            const int sy = (2 * y + 1) * 350 / 960;
            for (int x = 0; x < 640; ++x)
                if (!same(at(shot, x, y), at(expected, x, sy)))
                    differences = report(differences, "aspect image differs", x, sy);
        }
        std::printf("compare_window: 640 x 480 image, %ld pixels differ\n", differences);
        return differences == 0 ? 0 : 1;
    }

    // The largest 4:3 rectangle in the window, centred, or the integer area.
    int area_w, area_h;
    if (kx > 0) {
        area_w = width * kx;
        area_h = height * ky;
    } else if (rows > 0) {
        area_h = height * rows;
        area_w = static_cast<int>((4L * area_h + 1) / 3);
    } else if (static_cast<long>(shot.width) * 3 <= static_cast<long>(shot.height) * 4) {
        area_w = shot.width;
        area_h = shot.width * 3 / 4;
    } else {
        area_h = shot.height;
        area_w = shot.height * 4 / 3;
    }
    const int left = (shot.width - area_w) / 2, top = (shot.height - area_h) / 2;
    if (area_w < width || area_h < height || area_w > shot.width || area_h > shot.height) {
        std::fprintf(stderr, "compare_window: the window (%d x %d) does not fit %d x %d\n",
                     shot.width, shot.height, area_w, area_h);
        return 2;
    }
    auto centre_x = [&](int x) {
        return left + static_cast<int>((2L * x + 1) * area_w / (2L * width));
    };
    auto centre_y = [&](int y) {
        return top + static_cast<int>((2L * y + 1) * area_h / (2L * height));
    };

    Image unscaled;
    unscaled.width = width;
    unscaled.height = height;
    unscaled.rgb.resize(static_cast<size_t>(width) * static_cast<size_t>(height) * 3);
    long differences = 0;
    for (int y = 0; y < height; ++y) {
        const int sy = centre_y(y);
        for (int x = 0; x < width; ++x) {
            const int sx = centre_x(x);
            const Rgb got = at(shot, sx, sy);
            const Rgb want = at(expected, x, y);
            uint8_t* out = &unscaled.rgb[(static_cast<size_t>(y) * static_cast<size_t>(width) +
                                          static_cast<size_t>(x)) *
                                         3];
            for (int k = 0; k < 3; ++k) out[k] = got.c[k];
            if (!same(got, want)) {
                if (differences < 10)
                    std::printf("pixel (%d, %d): window #%02X%02X%02X, expected #%02X%02X%02X\n", x,
                                y, got.c[0], got.c[1], got.c[2], want.c[0], want.c[1], want.c[2]);
                ++differences;
            }
        }
    }
    if (kx > 0) {
        // Every block whole, and nothing but black around the area.
        for (int y = 0; y < shot.height; ++y)
            for (int x = 0; x < shot.width; ++x) {
                const bool inside = x >= left && x < left + area_w && y >= top && y < top + area_h;
                const Rgb want =
                    inside ? at(expected, (x - left) / kx, (y - top) / ky) : Rgb{{0, 0, 0}};
                if (!same(at(shot, x, y), want))
                    differences =
                        report(differences, inside ? "block not whole" : "not black around", x, y);
            }
    }
    if (rows > 0) {
        // Each window row the first one of its screen row, and black around.
        for (int y = 0; y < shot.height; ++y)
            for (int x = 0; x < shot.width; ++x) {
                const bool inside = x >= left && x < left + area_w && y >= top && y < top + area_h;
                const Rgb want =
                    inside ? at(shot, x, top + (y - top) / rows * rows) : Rgb{{0, 0, 0}};
                if (!same(at(shot, x, y), want))
                    differences =
                        report(differences,
                               inside ? "screen row not of one height" : "not black around", x, y);
            }
    }
    if (sharp) {
        long edges = 0;
        for (int y = 0; y < height; ++y)
            for (int x = 0; x + 1 < width; ++x) {
                const Rgb a = at(expected, x, y), b = at(expected, x + 1, y);
                if (same(a, b)) continue;
                ++edges;
                std::vector<Rgb> run;
                for (int sx = centre_x(x); sx <= centre_x(x + 1); ++sx)
                    run.push_back(at(shot, sx, centre_y(y)));
                if (!sharp_edge(run, a, b))
                    differences = report(differences, "edge across not sharp", x, y);
            }
        for (int y = 0; y + 1 < height; ++y)
            for (int x = 0; x < width; ++x) {
                const Rgb a = at(expected, x, y), b = at(expected, x, y + 1);
                if (same(a, b)) continue;
                ++edges;
                std::vector<Rgb> run;
                for (int sy = centre_y(y); sy <= centre_y(y + 1); ++sy)
                    run.push_back(at(shot, centre_x(x), sy));
                if (!sharp_edge(run, a, b))
                    differences = report(differences, "edge down not sharp", x, y);
            }
        std::printf("compare_window: %ld edges between screen pixels checked\n", edges);
    }
    if (argc - first == 3 && !write_png(argv[first + 2], unscaled))
        std::fprintf(stderr, "compare_window: cannot write %s\n", argv[first + 2]);
    std::printf(
        "compare_window: window %d x %d, picture %d x %d at (%d, %d): %ld differences in %d "
        "pixels\n",
        shot.width, shot.height, area_w, area_h, left, top, differences, width * height);
    return differences == 0 ? 0 : 1;
}
