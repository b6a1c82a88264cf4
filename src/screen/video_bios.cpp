// The BIOS video services over display_memory. The real BIOS wraps text at
// the end of a row and of the screen; here every write is clipped to the
// screen instead, so nothing lands outside the planes or the text page.
#include "screen/video_bios.h"

#include <cstring>

#include "platform/platform.h"
#include "screen/ega.h"

namespace {

constexpr int columns = 80;
constexpr int text_mode_rows = 25;
constexpr int bytes_per_row = screen_width_px / 8;
constexpr int page_count = 8;

const uint8_t adapter_palette[16] = {0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x14, 0x07,
                                     0x38, 0x39, 0x3A, 0x3B, 0x3C, 0x3D, 0x3E, 0x3F};

// The BIOS keeps one cursor per display page.
uint8_t cursor_row[page_count];
uint8_t cursor_col[page_count];

// Graphics-mode text: 25 rows of 8 x 14 cells after a mode set, 43 rows of
// 8 x 8 once the 8 x 8 font is loaded.
int graphics_rows = 25;

bool graphics_mode() { return display_memory.mode == 0x10; }

int text_rows() { return graphics_mode() ? graphics_rows : text_mode_rows; }

int cell_height() { return graphics_rows == 43 ? 8 : 14; }

const uint8_t* glyph_of(uint8_t character) {
    return graphics_rows == 43 ? rom_font_8x8[character] : rom_font_8x14[character];
}

void sync_text_cursor() {
    display_memory.text_cursor_row = cursor_row[0];
    display_memory.text_cursor_col = cursor_col[0];
}

// One character cell. Graphics mode: the glyph's pixels in the foreground
// colour and the rest colour 0 (bit 7 of the attribute XORs the glyph onto
// the cell instead). Text mode: the character and attribute bytes.
void put_cell(int row, int column, uint8_t character, uint8_t attribute) {
    if (row < 0 || row >= text_rows() || column < 0 || column >= columns) return;
    if (!graphics_mode()) {
        int offset = (row * columns + column) * 2;
        display_memory.text[offset] = character;
        display_memory.text[offset + 1] = attribute;
        return;
    }
    const int height = cell_height();
    const uint8_t* glyph = glyph_of(character);
    const bool xor_glyph = (attribute & 0x80) != 0;
    for (int line = 0; line < height; ++line) {
        int y = row * height + line;
        if (y >= screen_height_px) break;
        int offset = y * bytes_per_row + column;
        for (int plane = 0; plane < 4; ++plane) {
            uint8_t bits = (attribute >> plane) & 1 ? glyph[line] : 0;
            uint8_t& target = display_memory.planes[plane][offset];
            target = xor_glyph ? static_cast<uint8_t>(target ^ bits) : bits;
        }
    }
}

void blank_cell(int row, int column, uint8_t attribute) {
    if (row < 0 || row >= text_rows() || column < 0 || column >= columns) return;
    if (!graphics_mode()) {
        put_cell(row, column, ' ', attribute);
        return;
    }
    const int height = cell_height();
    for (int line = 0; line < height; ++line) {
        int y = row * height + line;
        if (y >= screen_height_px) break;
        int offset = y * bytes_per_row + column;
        for (int plane = 0; plane < 4; ++plane)
            display_memory.planes[plane][offset] = (attribute >> plane) & 1 ? 0xFF : 0x00;
    }
}

}  // namespace

void bios_set_mode(uint8_t mode) {
    if (mode != 0x03 && mode != 0x10) return;
    display_memory.mode = mode;
    if (mode == 0x03) {
        for (int offset = 0; offset < text_page_bytes; offset += 2) {
            display_memory.text[offset] = ' ';
            display_memory.text[offset + 1] = 0x07;
        }
        display_memory.text_cursor_visible = 1;
    } else {
        std::memset(display_memory.planes, 0, sizeof display_memory.planes);
    }
    std::memcpy(display_memory.palette, adapter_palette, sizeof adapter_palette);
    graphics_rows = 25;
    std::memset(cursor_row, 0, sizeof cursor_row);
    std::memset(cursor_col, 0, sizeof cursor_col);
    sync_text_cursor();
    set_normal_mode();
}

void bios_load_font_8x8() { graphics_rows = 43; }

void bios_set_palette_register(uint8_t reg, uint8_t value) {
    // Registers above 15 (the overscan colour) have nothing to show here.
    if (reg < 16) display_memory.palette[reg] = value & 0x3F;
}

void bios_set_cursor_shape(uint8_t start, uint8_t end) {
    (void)end;
    if (!graphics_mode()) display_memory.text_cursor_visible = (start & 0x20) ? 0 : 1;
}

void bios_set_cursor(uint8_t page, uint8_t row, uint8_t column) {
    if (page >= page_count) return;
    cursor_row[page] = row;
    cursor_col[page] = column;
    if (page == 0) sync_text_cursor();
}

void bios_blank_window(uint8_t attribute, uint8_t top, uint8_t left, uint8_t bottom,
                       uint8_t right) {
    for (int row = top; row <= bottom && row < text_rows(); ++row)
        for (int column = left; column <= right && column < columns; ++column)
            blank_cell(row, column, attribute);
}

void bios_write_char(uint8_t character, uint8_t page, uint8_t attribute, uint16_t count) {
    // Only page 0 has memory behind it in this adapter.
    if (page != 0) return;
    int row = cursor_row[0];
    int column = cursor_col[0];
    for (int i = 0; i < count && column + i < columns; ++i)
        put_cell(row, column + i, character, attribute);
}

void bios_write_string(uint8_t page, uint8_t attribute, uint8_t row, uint8_t column,
                       const char* text, uint16_t length) {
    if (page != 0 || text == nullptr) return;
    for (int i = 0; i < length && column + i < columns; ++i)
        put_cell(row, column + i, static_cast<uint8_t>(text[i]), attribute);
    // The BIOS would wrap the cursor to the next row; it stays on this one.
    int end = column + length;
    bios_set_cursor(0, row, static_cast<uint8_t>(end < columns ? end : columns - 1));
}

uint8_t bios_read_pixel(uint8_t page, int16_t x, int16_t y) {
    if (page != 0) return 0;
    return display_pixel(x, y);
}
