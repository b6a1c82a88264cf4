// What the user sees: the display memory as palette colours, and the screen
// files of the scripted driver (.png, .idx, .cells).
#pragma once
#include <cstdint>

#include "platform/platform.h"

// 0xRRGGBB of an EGA 6-bit colour value (rgbRGB).
uint32_t ega_rgb(uint8_t value);
// The screen as the monitor shows it, 640 x 350 0xRRGGBB pixels: the planes
// through the palette in graphics mode, the text page with the 8 x 14
// glyphs in text mode.
void render_screen_rgb(uint32_t* pixels);
// Colour numbers 0..15 of the graphics planes, 640 x 350, rows from the top.
void render_screen_index(uint8_t* pixels);
// The same of a copy of the display memory.
void render_screen_index(const DisplayMemory& memory, uint8_t* pixels);
// The palette registers' colour numbers of what the monitor shows, in either
// mode (render_screen_rgb is their colours), and the 16 registers' colours.
void render_screen_numbers(uint8_t* pixels);
void screen_palette_rgb(uint32_t palette[16]);

// Writes a screen file chosen by the name's ending; 1 on success.
int write_screen_file(const char* path);
// A 640 x 350 RGB PNG (libpng); 1 on success.
int write_png_rgb(const char* path, const uint32_t* pixels, int width, int height);
