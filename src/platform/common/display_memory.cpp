#include "platform/platform.h"

// Static storage: every plane, the text page and the registers start at zero,
// as the system's start-up assumes of all its state.
DisplayMemory display_memory;

uint8_t display_pixel(int x, int y) { return display_pixel(display_memory, x, y); }

uint8_t display_pixel(const DisplayMemory& memory, int x, int y) {
    if (x < 0 || x >= screen_width_px || y < 0 || y >= screen_height_px) return 0;
    const int offset = y * 80 + x / 8;
    const int bit = 7 - x % 8;
    uint8_t colour = 0;
    for (int plane = 0; plane < 4; ++plane)
        if ((memory.planes[plane][offset] >> bit) & 1)
            colour = static_cast<uint8_t>(colour | 1 << plane);
    return colour;
}
