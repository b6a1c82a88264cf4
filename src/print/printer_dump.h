#pragma once
#include <cstdint>
// The screen as an Epson ESC/P bit image, two tones by a 2 x 2 dither.
extern const int16_t dither_matrix[4];
void print_screen();
// Hands a byte to the printer; 0 when the printer cannot take it at all.
int16_t print_byte(uint8_t byte);
int16_t dither_dot(int16_t x, int16_t y, uint8_t colour);
