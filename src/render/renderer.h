// The escape-time renderer: rows of the current picture into the picture area.
#pragma once
#include <cstdint>
#include "screen/ega.h"

// Iteration count j of one pixel, 0..count, in x87 extended precision.
int16_t iterate_pixel(double cr, double ci, double zr, double zi, int16_t count);
// The colour of count j: 1..15, or 0 when no pixel is drawn.
int16_t colour_of(int16_t j, int16_t count, int16_t bands);

int16_t render_picture();
void plane_to_screen(double px, double py, PixelPoint* point);
