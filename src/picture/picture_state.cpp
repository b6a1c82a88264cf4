#include "picture/picture_state.h"

#include <algorithm>
#include <cstring>
#include <iterator>

#include "screen/layout.h"

namespace {

constexpr PictureState tagged(PictureState state) {
    std::copy(std::begin(picture_tag), std::end(picture_tag), state.version_tag);
    return state;
}

}  // namespace

// The tag is the one field a fresh process already holds: it never changes.
constinit PictureState picture_state = tagged({});

const char root_picture_name[] = "VORKAS";

void reset_picture_state() { picture_state = tagged({}); }

void start_picture_state() {
    picture_state = tagged({
        .seed_x = -0.75,
        .seed_y = 0.1,
        .seed_from_file = 1,
        .rows_left = top_row_counter,
    });
    std::strcpy(picture_state.name, root_picture_name);
}
