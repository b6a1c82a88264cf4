// The poster mode of vorkas-render: a region computed at any size with the
// explorer's own iteration and colouring, written to a PNG row by row.
#pragma once
#include <cstdint>

// The smooth colour of count j: the colour index of the plain (bands 0) or
// banded scheme taken with its fraction, the neighbouring palette colours
// mixed in RGB. Where the index is whole it is the scheme's own colour;
// j = count (no escape) is palette colour 0, the cleared background.
uint32_t ramp_rgb(int16_t j, int16_t count, int16_t bands);

// The poster's colour of count j: the scheme's palette colour (colour 0 where
// the scheme draws nothing), or with ramp the smooth ramp above.
uint32_t poster_rgb(int16_t j, int16_t count, int16_t bands, bool ramp);

// The region widened or heightened about its centre so that samples across
// steps wide and down steps high lie as far apart across as down: a poster
// (and a movie's frame) keeps the region's shape at any size. Unchanged for
// an empty region or fewer than one step either way.
void keep_region_shape(double* x, double* y, double* xside, double* yside, int across, int down);

// vorkas-render --poster ...: the whole command; returns the exit status.
int poster_main(int argc, char** argv);
