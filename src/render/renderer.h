// The escape-time renderer: rows of the current picture into the picture area.
#pragma once
#include <cstdint>

#include "screen/ega.h"
#include "screen/layout.h"

// Iteration count j of one pixel, 0..count, in x87 extended precision.
int16_t iterate_pixel(double cr, double ci, double zr, double zi, int16_t count);
// The colour of count j: 1..15, or 0 when no pixel is drawn.
int16_t colour_of(int16_t j, int16_t count, int16_t bands);

// The count a picture is computed and coloured with: a count below 1 (only
// a damaged file holds one) is taken as 1, so nothing ever divides by zero.
int16_t usable_count(int16_t count);

// The 541 iteration counts of one row at imaginary part imag; the column
// coordinate starts at x and advances by column_step, by addition.
void compute_row_counts(double imag, double x, double column_step, int16_t count, int16_t julia,
                        double seed_x, double seed_y, int16_t* counts);
// The same for a row of any width (at least 0): the picture's rows and
// larger images of a region share these coordinates. The fast variant gives
// the same counts through the fast kernel.
void compute_row_counts_width(double imag, double x, double column_step, int width, int16_t count,
                              int16_t julia, double seed_x, double seed_y, int16_t* counts);
void fast_row_counts_width(double imag, double x, double column_step, int width, int16_t count,
                           int16_t julia, double seed_x, double seed_y, int16_t* counts);
// The imaginary parts of rows top_row down to top_row - rows + 1 at the
// bottom edge y: one multiplication for the top row, then one subtraction
// of row_step per row, as a picture computed in one go forms them.
void row_imaginary_parts(double y, double row_step, int top_row, int rows, double* imag);
// Colours one row of counts with the given scheme and plots it at screen
// row picture_bottom - n; pixels without a colour are left as they are.
void plot_row_counts(int16_t n, const int16_t* counts, int16_t count, int16_t bands);

// Computes the missing rows of the current picture: the counts of rows
// ahead on worker threads, each row committed in order by the calling
// thread (time, key test, colours with the scheme of that moment).
int16_t render_picture();
// The same picture, row by row on the calling thread alone: the plain loop
// the fast renderer must equal pixel for pixel.
int16_t render_picture_reference();
// Worker threads for render_picture; 0 (the default) is one per core.
void set_render_threads(int threads);
int render_threads();
void plane_to_screen(double px, double py, PixelPoint* point);
