// The explorer's own renderer on a picture, timed, for the movie's summary:
// the iterations per second the explorer computes that picture with.
#pragma once
#include "picture/picture_file.h"

// Computes the picture of trailer t (its region, count, kind and seed) with
// render_picture on the headless screen and threads workers, again until
// about half a second has passed; its iteration steps per second.
double explorer_iterations_per_second(const PictureTrailer& t, int threads);
