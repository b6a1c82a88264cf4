// The one record of the current picture, read and written by every subsystem.
#pragma once
#include <cstdint>

struct PictureState {
    char name[26];
    char parent_name[26];
    double x, y, xside, yside;
    int16_t count;
    int16_t bands;
    int16_t julia;
    int16_t picture_is_julia;
    double seed_x, seed_y;
    int16_t seed_from_file;
    int16_t rows_left;
    int32_t elapsed_seconds;
    char version_tag[9];
};

extern PictureState picture_state;

// The root picture, VORKAS.PIC: loaded at start-up, the plane of the seeds.
extern const char root_picture_name[];

// Puts every field back to zero (the state of a fresh process). Tests use it.
void reset_picture_state();
