// One picture computed and saved without the explorer: vorkas-render's
// work, and the root picture the window program makes on a first start.
#pragma once
#include <cstdint>

struct PictureRequest {
    const char* name;         // a picture name, upper case
    const char* parent_name;  // "" for none
    double x, y, xside, yside;
    int16_t count;
    int16_t bands;
    int16_t julia;
    double seed_x, seed_y;
};

// The root picture a front end makes where a pictures folder has none: the
// whole set at count 100, with the seed a fresh start has. The region has
// the shape the picture area has on the monitor (3.5 x 2.5, 1.40 to 1: 541
// x 281 pixels of 350/480 the width of their height), so the set is not
// stretched.
extern const PictureRequest root_picture_request;

// Sets up graphics mode and PictureState for the request, computes every row
// with compute_picture and saves NAME.PIC with save_picture. Returns what
// save_picture returns; *seconds is the wall time of the computation, which
// the file records.
int16_t make_picture(const PictureRequest& request, double* seconds);
// The same without saving: the picture is on the screen and in PictureState.
void compute_picture(const PictureRequest& request, double* seconds);
