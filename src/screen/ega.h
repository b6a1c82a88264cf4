// The screen model: four planes of 640 x 350 pixels, replace or XOR writes,
// lines, rectangles, the picture frame, and pixel-to-text conversions.
#pragma once
#include <cstdint>

struct VideoState {
    int16_t screen_width;
    int16_t screen_height;
    uint16_t page;
    uint8_t colour;
};

struct PixelPoint {
    int16_t x;
    int16_t y;
};

extern VideoState video_state;

void set_colour(uint8_t colour);
void plot_pixel(int16_t x, int16_t y);
void plot_pixel_colour(int16_t x, int16_t y, uint8_t colour);
void set_xor_mode();
void set_normal_mode();
void draw_line(const PixelPoint& from, const PixelPoint& to, uint8_t colour);
void draw_rect(const PixelPoint& corner1, const PixelPoint& corner2, uint8_t colour);
void draw_picture_frame(uint8_t colour);
uint8_t read_pixel(int16_t x, int16_t y);
int16_t text_row_of(int16_t y);
int16_t text_column_of(int16_t x);
