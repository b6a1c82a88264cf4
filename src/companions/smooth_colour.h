// Smooth colouring: a continuous escape value for each escaped pixel, found
// after its exact count, and the colour of that value on the ramp through
// the plain or banded scheme. For posters and movies; the explorer's own
// pictures keep their whole counts.
#pragma once
#include <cstdint>

#include "kernels/kernel.h"
#include "render/row.h"

// The continuous escape value of a pixel whose exact count j (< count) a
// kernel gave: the orbit is followed again to its escape step j, then on to
// |z| >= 256, and s = n + 1 - log2(ln |z_n| / ln 2). s lies close to
// [j, j + 1] and is continuous across the boundaries between counts.
double escape_value(const PixelStart& start, int16_t j);

// The colour of continuous value s on the ramp of the scheme (bands 0:
// plain, else banded) with limit count: at a whole s the colour ramp_rgb
// gives for that count, in between the two neighbouring palette colours
// mixed. s is held to [0, count].
uint32_t smooth_rgb(double s, int16_t count, int16_t bands);

// The smooth colours of row k of grid from the exact counts of that row;
// pixels that never escape (count reached) are palette colour 0. The ramp's
// limit is colour_count (at least the grid's count; 0: the grid's count).
void smooth_row_rgb(const RowGrid& grid, int k, const int16_t* counts, int16_t bands, uint32_t* out,
                    int16_t colour_count = 0);

// from mixed part / whole of the way to to, channel by channel, rounded to
// the nearest; 0 <= part <= whole, whole > 0.
uint32_t mix_rgb(uint32_t from, uint32_t to, int64_t part, int64_t whole);

// The palette colour of index v of the plain or banded ramp (out of range
// indexes are held to the scheme's colours, never colour 0).
uint8_t ramp_scheme_colour(int32_t v, int16_t bands);
