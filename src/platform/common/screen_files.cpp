// The screen files of the scripted driver (.png, .idx, .cells): kept apart
// from the colours themselves so that a back end without libpng can show the
// screen.
#include <png.h>

#include <cstdio>
#include <cstring>
#include <vector>

#include "platform/common/host.h"
#include "platform/common/screen_image.h"
#include "platform/common/text_helpers.h"
#include "platform/platform.h"

namespace {

constexpr int screen_pixels = screen_width_px * screen_height_px;

// A failed write leaves the file that was there, never none.
int write_bytes(const char* path, const void* data, size_t size) {
    return replace_file(path, static_cast<const uint8_t*>(data), size);
}

}  // namespace

int write_png_rgb(const char* path, const uint32_t* pixels, int width, int height) {
    if (!path || !pixels || width <= 0 || height <= 0) return 0;
    std::vector<uint8_t> rgb(static_cast<size_t>(width) * static_cast<size_t>(height) * 3);
    for (size_t i = 0; i < rgb.size() / 3; ++i) {
        rgb[i * 3] = static_cast<uint8_t>(pixels[i] >> 16);
        rgb[i * 3 + 1] = static_cast<uint8_t>(pixels[i] >> 8);
        rgb[i * 3 + 2] = static_cast<uint8_t>(pixels[i]);
    }
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    image.width = static_cast<png_uint_32>(width);
    image.height = static_cast<png_uint_32>(height);
    image.format = PNG_FORMAT_RGB;
    // Made in memory first, then written as any other screen file.
    png_alloc_size_t size = 0;
    if (!png_image_write_to_memory(&image, nullptr, &size, 0, rgb.data(), 0, nullptr)) {
        png_image_free(&image);
        return 0;
    }
    std::vector<uint8_t> bytes(size);
    const int made =
        png_image_write_to_memory(&image, bytes.data(), &size, 0, rgb.data(), 0, nullptr);
    png_image_free(&image);
    return made ? write_bytes(path, bytes.data(), size) : 0;
}

int write_screen_file(const char* path) {
    if (!path) return 0;
    if (ends_with_ignoring_case(path, ".png")) {
        std::vector<uint32_t> pixels(screen_pixels);
        render_screen_rgb(pixels.data());
        return write_png_rgb(path, pixels.data(), screen_width_px, screen_height_px);
    }
    if (ends_with_ignoring_case(path, ".idx")) {
        std::vector<uint8_t> pixels(screen_pixels);
        render_screen_index(pixels.data());
        return write_bytes(path, pixels.data(), pixels.size());
    }
    if (ends_with_ignoring_case(path, ".cells"))
        return write_bytes(path, display_memory.text, sizeof display_memory.text);
    return 0;
}
