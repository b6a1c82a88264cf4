// Go: the box between the mark and the cursor becomes the next picture.
#include "commands/zoom.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "commands/compute_menu.h"
#include "picture/picture_state.h"
#include "picture/text_areas.h"
#include "screen/cursor.h"
#include "screen/ega.h"
#include "screen/keyboard.h"
#include "screen/text.h"

// Turns the box spanned by the cursor and the mark into the region of a new picture and computes
// it. Both corners are read as fractions of the current region and scaled into the plane. The new
// region is in picture_state before the name is asked for, so cancelling there has to put the old
// one back.
void zoom_command() {
    int16_t parent = 1;
    cursor_toggle();
    clear_message();

    const double old_x = picture_state.x, old_y = picture_state.y;
    const double old_xside = picture_state.xside, old_yside = picture_state.yside;

    double fcx, fcy, fmx, fmy;
    cursor_fraction(&fcx, &fcy, 0);
    mark_fraction(&fmx, &fmy, 0);
    // Screen fractions grow downwards; the plane's y grows upwards.
    fcy = 1.0 - fcy;
    fmy = 1.0 - fmy;

    // Taking max and min lets the two corners lie either way round. With old_x = -2, old_xside = 4
    // and fractions 0.75 and 0.25, right is 1, x is -1 and xside is 2.
    double right = std::max(fcx, fmx) * old_xside + old_x;
    double top = std::max(fcy, fmy) * old_yside + old_y;
    picture_state.x = std::min(fcx, fmx) * old_xside + picture_state.x;
    picture_state.y = std::min(fcy, fmy) * old_yside + picture_state.y;
    picture_state.xside = right - picture_state.x;
    picture_state.yside = top - picture_state.y;

    // A box over the whole picture gives the same region again, so the recorded parent is kept.
    if (picture_state.x == old_x && picture_state.y == old_y && picture_state.xside == old_xside &&
        picture_state.yside == old_yside)
        parent = 0;

    double cx, cy, mx, my;
    cursor_fraction(&cx, &cy, 1);
    mark_fraction(&mx, &my, 1);
    PixelPoint cursor_point{static_cast<int16_t>(cx), static_cast<int16_t>(cy)};
    PixelPoint mark_point{static_cast<int16_t>(mx), static_cast<int16_t>(my)};
    draw_rect(cursor_point, mark_point, 1);

    show_coordinates();
    clear_menu_column();
    choose_count();

    // Must come before the prompt below, which overwrites the name.
    if (parent == 1) {
        std::snprintf(picture_state.parent_name, sizeof picture_state.parent_name, "%s",
                      picture_state.name);
    }

    if (prompt_line(picture_state.name, 9, "Save in file: ", 0) != 0) {
        show_compute_menu();
        start_computation();
        cursor_toggle();
        return;
    }

    clear_message();
    picture_state.x = old_x;
    picture_state.y = old_y;
    picture_state.xside = old_xside;
    picture_state.yside = old_yside;
    show_coordinates();
    show_main_menu();
    cursor_toggle();
}
