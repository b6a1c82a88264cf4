// The explorer's own renderer on a movie's regions, timed, for the movie's
// summary: the iterations per second it computes the same regions with.
#pragma once
#include <vector>

#include "movie/movie_frames.h"
#include "movie/movie_path.h"

// Computes a picture of each view's region and count (541 x 281, kind and
// seed of style) with the explorer's render_picture on the headless screen
// and threads workers, the whole list again until about half a second has
// passed; their iteration steps per second.
double explorer_iterations_per_second(const std::vector<FrameView>& views, const FrameStyle& style,
                                      int threads);
