// The one record of the current picture, read and written by every subsystem.
#pragma once
#include <cstdint>

// The tag that marks a picture file of this format: 8 characters in a file,
// with a terminator in the record.
inline constexpr char picture_tag[] = "version3";
constexpr int picture_tag_length = sizeof picture_tag - 1;

// Every field starts at zero, so a record names only what differs.
struct PictureState {
    char name[26] = {};
    char parent_name[26] = {};
    double x = 0.0, y = 0.0, xside = 0.0, yside = 0.0;
    int16_t count = 0;
    int16_t bands = 0;
    int16_t julia = 0;
    int16_t picture_is_julia = 0;
    double seed_x = 0.0, seed_y = 0.0;
    int16_t seed_from_file = 0;
    int16_t rows_left = 0;
    int32_t elapsed_seconds = 0;
    char version_tag[sizeof picture_tag] = {};
};

extern PictureState picture_state;

// The root picture, VORKAS.PIC: loaded at start-up, the plane of the seeds.
extern const char root_picture_name[];

// The state of a fresh process: every field zero but the tag. Tests use it.
void reset_picture_state();
// The state start-up gives the picture before the root picture is loaded:
// the root's name, the default seed (as from a file), every row still to
// compute, no time, plain colours, the parameter plane. Every program that
// sets up a picture of its own starts from here.
void start_picture_state();
