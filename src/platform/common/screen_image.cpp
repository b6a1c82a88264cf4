// The screen as the monitor shows it: palette colours and colour numbers.
#include "platform/common/screen_image.h"

#include <cstdio>
#include <cstring>
#include <vector>

#include "platform/platform.h"

namespace {

constexpr int text_columns = 80;
constexpr int text_rows = 25;
constexpr int text_cell_height = 14;

uint32_t register_rgb(int reg) { return ega_rgb(display_memory.palette[reg & 15]); }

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
