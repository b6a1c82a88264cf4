// The screen model: four bit planes, pixel (x, y) at bit 7 - (x mod 8) of
// byte 80 y + x div 8 in each. Pixels off the 640 x 350 screen are dropped,
// so no coordinates can reach memory outside the planes.
#include "screen/ega.h"

#include "platform/platform.h"
#include "screen/layout.h"
#include "screen/video_bios.h"

VideoState video_state;

namespace {

constexpr int bytes_per_row = screen_width_px / 8;

const uint8_t bit_mask[8] = {0x80, 0x40, 0x20, 0x10, 0x08, 0x04, 0x02, 0x01};

// The graphics controller's function select: replace or XOR.
bool xor_writes = false;

int sign_of(int value) { return (value > 0) - (value < 0); }

}  // namespace

void set_colour(uint8_t colour) { video_state.colour = colour; }

void plot_pixel(int16_t x, int16_t y) { plot_pixel_colour(x, y, video_state.colour); }

void plot_pixel_colour(int16_t x, int16_t y, uint8_t colour) {
    if (static_cast<uint16_t>(x) >= screen_width_px || static_cast<uint16_t>(y) >= screen_height_px)
        return;
    const int offset = y * bytes_per_row + (x >> 3);
    const uint8_t mask = bit_mask[x & 7];
    // Only the pixel's own bit changes; its seven neighbours keep theirs.
    for (int plane = 0; plane < 4; ++plane) {
        uint8_t& byte = display_memory.planes[plane][offset];
        const uint8_t on = static_cast<uint8_t>(-((colour >> plane) & 1)) & mask;
        byte = xor_writes ? static_cast<uint8_t>(byte ^ on)
                          : static_cast<uint8_t>((byte & ~mask) | on);
    }
}

void set_xor_mode() { xor_writes = true; }

void set_normal_mode() { xor_writes = false; }

void draw_line(const PixelPoint& from, const PixelPoint& to, uint8_t colour) {
    video_state.colour = colour;
    // Worked in int so that end points at opposite ends of the 16-bit range
    // cannot overflow the differences.
    const int dx = to.x - from.x;
    const int dy = to.y - from.y;
    const int adx = dx < 0 ? -dx : dx;
    const int ady = dy < 0 ? -dy : dy;
    const int n = adx >= ady ? adx : ady;
    const int step_x = sign_of(dx);
    const int step_y = sign_of(dy);
    int ex = 0;
    int ey = 0;
    int x = from.x;
    int y = from.y;
    plot_pixel(static_cast<int16_t>(x), static_cast<int16_t>(y));
    for (int i = 0; i <= n; ++i) {
        ex += adx;
        ey += ady;
        bool moved = false;
        if (ey > n) {
            ey -= n;
            y += step_y;
            moved = true;
        }
        if (ex > n) {
            ex -= n;
            x += step_x;
            moved = true;
        }
        if (moved) plot_pixel(static_cast<int16_t>(x), static_cast<int16_t>(y));
    }
}

void draw_rect(const PixelPoint& corner1, const PixelPoint& corner2, uint8_t colour) {
    const PixelPoint a{corner2.x, corner1.y};
    const PixelPoint b{corner1.x, corner2.y};
    draw_line(corner1, a, colour);
    draw_line(a, corner2, colour);
    draw_line(corner2, b, colour);
    draw_line(b, corner1, colour);
}

void draw_picture_frame(uint8_t colour) {
    // One pixel outside the area, as far in from the right and bottom edges
    // as from the left and top.
    constexpr int16_t left = picture_left - 1;
    constexpr int16_t top = picture_top - 1;
    const PixelPoint top_left{left, top};
    const PixelPoint bottom_right{static_cast<int16_t>(video_state.screen_width - left),
                                  static_cast<int16_t>(video_state.screen_height - top)};
    draw_rect(top_left, bottom_right, colour);
}

uint8_t read_pixel(int16_t x, int16_t y) { return bios_read_pixel(0, x, y); }

int16_t text_row_of(int16_t y) {
    // Before a mode set the height is 0; a row of 0 beats a division fault.
    if (video_state.screen_height == 0) return 0;
    const int16_t product = static_cast<int16_t>(y * 43);
    return static_cast<int16_t>(product / video_state.screen_height);
}

int16_t text_column_of(int16_t x) {
    if (video_state.screen_width == 0) return 0;
    const double column = static_cast<double>(x) * 80.0 / video_state.screen_width;
    return static_cast<int16_t>(column);
}
