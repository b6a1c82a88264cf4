#include "picture/picture_state.h"

#include <cstring>

// The tag is the one field a fresh process already holds: it never changes.
PictureState picture_state = {{}, {}, 0.0, 0.0, 0.0, 0.0, 0, 0,
                              0,  0,  0.0, 0.0, 0,   0,   0, "version3"};

const char root_picture_name[] = "VORKAS";

void reset_picture_state() {
    std::memset(&picture_state, 0, sizeof picture_state);
    std::memcpy(picture_state.version_tag, "version3", sizeof picture_state.version_tag);
}
