// The flight of a movie: the chain of pictures from an ancestor down to a
// picture, and the region and count of every frame along it.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "picture/picture_file.h"

struct Region {
    double x, y, xside, yside;  // lower-left corner, width, height
};

struct ChainPicture {
    std::string name;  // picture name, upper case
    std::string path;  // the file it was read from
    PictureTrailer trailer;
};

struct Chain {
    std::vector<ChainPicture> pictures;  // oldest first, the picture last
    std::vector<std::string> notes;      // why the walk stopped early, if it did
};

// Reads picture_path and walks its parent names in its folder, as Ancest
// does, the whole chain however long: the walk ends at an empty parent or a
// picture that is its own parent. A parent already on the chain (a circle),
// or an ancestor that cannot be read, has no area, or is of another kind or
// seed, ends the flight below it with a note. from_path, when not empty,
// names the picture to start from; it must be on the chain. False with
// error (and status 1 for a file, 2 for a --from not on the chain).
bool read_chain(const std::string& picture_path, const std::string& from_path, Chain* chain,
                std::string* error, int* status);

// The fields of the chain's pictures that decide a movie's frames (names,
// regions, counts, colourings, kinds and seeds), exactly, as text.
std::string chain_fields(const Chain& chain);

// The region widened or heightened about its centre as the poster keeps a
// region's shape: a frame of width x height pixels has square pixels in the
// plane. Unchanged when it already has that shape exactly.
Region fit_region(const Region& region, int width, int height);

struct Flight {
    std::vector<Region> keys;     // the pictures' fitted regions, oldest first
    std::vector<int16_t> counts;  // their counts
    std::vector<double> starts;   // where each key lies on the flight, 0 .. total
    double total = 0;
};

// Constant zoom speed: each step between two pictures takes a share of the
// flight in proportion to its zoom (the logarithm of the size ratio); a step
// without zoom takes its pan measured in widths.
Flight plan_flight(const std::vector<Region>& keys, const std::vector<int16_t>& counts);

struct FrameView {
    Region region;
    int16_t count;
};

// Frame `frame` of `frames`: the first is the first key's region, the last
// the last key's, exactly. Between two keys the size shrinks geometrically
// and the centre moves so the zoom's fixed point stays put on the screen,
// which keeps the next picture in view; about each key between two steps
// the centre eases from one step's path onto the next, so it turns at the
// picture without a jerk.
FrameView flight_frame(const Flight& flight, int64_t frame, int64_t frames);

// Where N parts of a movie of groups (runs of key-frame groups, one after
// another) begin so each costs about the same: cost[g] is group g's
// estimated cost. The first group of each part, then the number of groups;
// every part holds at least one group (parts <= groups).
std::vector<int64_t> split_groups(const std::vector<double>& costs, int parts);
