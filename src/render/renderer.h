// The escape-time renderer: rows of the current picture into the picture area.
#pragma once
#include <cstdint>

#include "kernels/kernel.h"
#include "render/row.h"
#include "screen/ega.h"
#include "screen/layout.h"

// The colour of count j: 1..15, or 0 when no pixel is drawn.
int16_t colour_of(int16_t j, int16_t count, int16_t bands);

// Colours one row of counts with the given scheme and plots it at screen
// row picture_bottom - n; pixels without a colour are left as they are.
void plot_row_counts(int16_t n, const int16_t* counts, int16_t count, int16_t bands);

// Called by a renderer before each row, with the row's counter n (the
// compute menu's step between rows): 0 ends the computation there.
using BetweenRows = int16_t (*)(int16_t n);

// Computes the missing rows of the current picture: the counts of rows
// ahead on worker threads, each row committed in order by the calling
// thread (between_rows, then colours with the scheme of that moment).
int16_t render_picture(BetweenRows between_rows);
// The same picture, row by row on the calling thread alone: the plain loop
// the fast renderer must equal pixel for pixel.
int16_t render_picture_reference(BetweenRows between_rows);
// Worker threads for render_picture; 0 (the default) is one per core.
void set_render_threads(int threads);
int render_threads();
void plane_to_screen(double px, double py, PixelPoint* point);
// The same mapping in the software model of the x87's arithmetic, operation
// for operation: plane_to_screen itself where long double is not the x87's
// format.
void plane_to_screen_in_software(double px, double py, PixelPoint* point);
