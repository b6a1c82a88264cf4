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

// The mask keeps the index within the 16 registers, whatever number is passed.
uint32_t register_rgb(int reg) { return ega_rgb(display_memory.palette[reg & 15]); }

}  // namespace

// Each channel adds 0x55 for its low bit and 0xAA for its high bit, so both together give 0xFF.
// For 0x14, bit 2 makes red 0xAA and bit 4 makes green 0x55: 0xAA5500. Bits 6 and 7 are ignored.
uint32_t ega_rgb(uint8_t value) {
    auto channel = [value](int low_bit, int high_bit) -> uint32_t {
        return ((value >> low_bit) & 1 ? 0x55u : 0u) + ((value >> high_bit) & 1 ? 0xAAu : 0u);
    };
    return channel(5, 2) << 16 | channel(4, 1) << 8 | channel(3, 0);
}

void render_screen_index(uint8_t* pixels) { render_screen_index(display_memory, pixels); }

void render_screen_index(const DisplayMemory& memory, uint8_t* pixels) {
    for (int y = 0; y < screen_height_px; ++y)
        for (int x = 0; x < screen_width_px; ++x)
            pixels[y * screen_width_px + x] = display_pixel(memory, x, y);
}

// Any mode other than 0x10 is drawn as the text page.
void render_screen_numbers(uint8_t* pixels) {
    if (display_memory.mode == 0x10) {
        render_screen_index(pixels);
        return;
    }
    // Colour text mode: 80 x 25 cells of 8 x 14 dots; attribute bits 0-3 the
    // foreground, bits 4-7 the background (no blinking).
    for (int row = 0; row < text_rows; ++row) {
        for (int col = 0; col < text_columns; ++col) {
            // A cell is two bytes, character then attribute: row 1, column 2 starts at byte 164.
            const uint8_t* cell = &display_memory.text[(row * text_columns + col) * 2];
            const uint8_t fg = cell[1] & 15, bg = static_cast<uint8_t>(cell[1] >> 4);
            for (int line = 0; line < text_cell_height; ++line) {
                const uint8_t bits = rom_font_8x14[cell[0]][line];
                uint8_t* out = &pixels[(row * text_cell_height + line) * screen_width_px + col * 8];
                // Bit 7 of a glyph row is its leftmost dot.
                for (int dot = 0; dot < 8; ++dot) out[dot] = (bits >> (7 - dot)) & 1 ? fg : bg;
            }
        }
    }
}

void screen_palette_rgb(uint32_t palette[16]) {
    for (int reg = 0; reg < 16; ++reg) palette[reg] = register_rgb(reg);
}

// The caller provides room for 640 x 350 pixels. Both modes yield numbers 0..15, so the palette
// lookup stays in range.
void render_screen_rgb(uint32_t* pixels) {
    std::vector<uint8_t> numbers(static_cast<size_t>(screen_width_px) * screen_height_px);
    render_screen_numbers(numbers.data());
    uint32_t palette[16];
    screen_palette_rgb(palette);
    for (size_t i = 0; i < numbers.size(); ++i) pixels[i] = palette[numbers[i]];
}
