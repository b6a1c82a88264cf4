// The screen as the monitor shows it, and the screen files of the scripted
// driver.
#include "platform/common/screen_image.h"

#include <png.h>

#include <cstdio>
#include <cstring>
#include <vector>

#include "platform/platform.h"

namespace {

constexpr int text_columns = 80;
constexpr int text_rows = 25;
constexpr int text_cell_height = 14;
constexpr int screen_pixels = screen_width_px * screen_height_px;

uint32_t register_rgb(int reg) { return ega_rgb(display_memory.palette[reg & 15]); }

bool ends_with(const char* path, const char* ending) {
    size_t n = std::strlen(path), m = std::strlen(ending);
    if (n <= m) return false;
    for (size_t i = 0; i < m; ++i) {
        char c = path[n - m + i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != ending[i]) return false;
    }
    return true;
}

int write_bytes(const char* path, const void* data, size_t size) {
    std::FILE* f = std::fopen(path, "wb");
    if (!f) return 0;
    bool ok = std::fwrite(data, 1, size, f) == size;
    if (std::fclose(f) != 0) ok = false;
    if (!ok) std::remove(path);
    return ok ? 1 : 0;
}

}  // namespace

uint32_t ega_rgb(uint8_t value) {
    auto channel = [value](int low_bit, int high_bit) -> uint32_t {
        return ((value >> low_bit) & 1 ? 0x55u : 0u) + ((value >> high_bit) & 1 ? 0xAAu : 0u);
    };
    return channel(5, 2) << 16 | channel(4, 1) << 8 | channel(3, 0);
}

void render_screen_index(uint8_t* pixels) {
    for (int y = 0; y < screen_height_px; ++y)
        for (int x = 0; x < screen_width_px; ++x)
            pixels[y * screen_width_px + x] = display_pixel(x, y);
}

void render_screen_rgb(uint32_t* pixels) {
    if (display_memory.mode == 0x10) {
        for (int y = 0; y < screen_height_px; ++y)
            for (int x = 0; x < screen_width_px; ++x)
                pixels[y * screen_width_px + x] = register_rgb(display_pixel(x, y));
        return;
    }
    // Colour text mode: 80 x 25 cells of 8 x 14 dots; attribute bits 0-3 the
    // foreground, bits 4-7 the background (no blinking).
    for (int row = 0; row < text_rows; ++row) {
        for (int col = 0; col < text_columns; ++col) {
            const uint8_t* cell = &display_memory.text[(row * text_columns + col) * 2];
            const uint32_t fg = register_rgb(cell[1] & 15);
            const uint32_t bg = register_rgb(cell[1] >> 4);
            for (int line = 0; line < text_cell_height; ++line) {
                const uint8_t bits = rom_font_8x14[cell[0]][line];
                uint32_t* out =
                    &pixels[(row * text_cell_height + line) * screen_width_px + col * 8];
                for (int dot = 0; dot < 8; ++dot) out[dot] = (bits >> (7 - dot)) & 1 ? fg : bg;
            }
        }
    }
}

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
    int ok = png_image_write_to_file(&image, path, 0, rgb.data(), 0, nullptr);
    png_image_free(&image);
    if (!ok) std::remove(path);
    return ok ? 1 : 0;
}

int write_screen_file(const char* path) {
    if (!path) return 0;
    if (ends_with(path, ".png")) {
        std::vector<uint32_t> pixels(screen_pixels);
        render_screen_rgb(pixels.data());
        return write_png_rgb(path, pixels.data(), screen_width_px, screen_height_px);
    }
    if (ends_with(path, ".idx")) {
        std::vector<uint8_t> pixels(screen_pixels);
        render_screen_index(pixels.data());
        return write_bytes(path, pixels.data(), pixels.size());
    }
    if (ends_with(path, ".cells"))
        return write_bytes(path, display_memory.text, sizeof display_memory.text);
    return 0;
}
