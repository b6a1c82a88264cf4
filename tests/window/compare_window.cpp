// compare_window SHOT.png EXPECTED.png [UNSCALED.png]
//
// SHOT is a screenshot of the whole window: the 640 x 350 screen scaled to a
// 4:3 picture, centred with black bars. Each screen pixel is sampled at the
// centre of the area it was scaled to, and the result must equal EXPECTED
// (a 640 x 350 screen file) pixel for pixel. Exit 0 when equal, 1 when not,
// 2 on bad input.
#include <png.h>

#include <cstdint>
#include <cstdio>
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

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3 || argc > 4) {
        std::fprintf(stderr, "usage: compare_window SHOT.png EXPECTED.png [UNSCALED.png]\n");
        return 2;
    }
    Image shot, expected;
    if (!read_png(argv[1], &shot) || !read_png(argv[2], &expected)) return 2;
    const int width = expected.width, height = expected.height;
    if (width != 640 || height != 350) {
        std::fprintf(stderr, "compare_window: %s is %d x %d, not 640 x 350\n", argv[2], width,
                     height);
        return 2;
    }

    // The largest 4:3 rectangle in the window, centred.
    int area_w, area_h;
    if (static_cast<long>(shot.width) * 3 <= static_cast<long>(shot.height) * 4) {
        area_w = shot.width;
        area_h = shot.width * 3 / 4;
    } else {
        area_h = shot.height;
        area_w = shot.height * 4 / 3;
    }
    const int left = (shot.width - area_w) / 2, top = (shot.height - area_h) / 2;
    if (area_w < width || area_h < height) {
        std::fprintf(stderr, "compare_window: the window (%d x %d) is smaller than the screen\n",
                     shot.width, shot.height);
        return 2;
    }

    Image unscaled;
    unscaled.width = width;
    unscaled.height = height;
    unscaled.rgb.resize(static_cast<size_t>(width * height * 3));
    long differences = 0;
    for (int y = 0; y < height; ++y) {
        int sy = top + static_cast<int>((2L * y + 1) * area_h / (2L * height));
        for (int x = 0; x < width; ++x) {
            int sx = left + static_cast<int>((2L * x + 1) * area_w / (2L * width));
            const uint8_t* got = &shot.rgb[static_cast<size_t>((sy * shot.width + sx) * 3)];
            const uint8_t* want = &expected.rgb[static_cast<size_t>((y * width + x) * 3)];
            uint8_t* out = &unscaled.rgb[static_cast<size_t>((y * width + x) * 3)];
            for (int k = 0; k < 3; ++k) out[k] = got[k];
            if (got[0] != want[0] || got[1] != want[1] || got[2] != want[2]) {
                if (differences < 10)
                    std::printf("pixel (%d, %d): window #%02X%02X%02X, expected #%02X%02X%02X\n", x,
                                y, got[0], got[1], got[2], want[0], want[1], want[2]);
                ++differences;
            }
        }
    }
    if (argc == 4 && !write_png(argv[3], unscaled))
        std::fprintf(stderr, "compare_window: cannot write %s\n", argv[3]);
    std::printf(
        "compare_window: window %d x %d, picture %d x %d at (%d, %d): %ld of %d pixels differ\n",
        shot.width, shot.height, area_w, area_h, left, top, differences, width * height);
    return differences == 0 ? 0 : 1;
}
