// Coords: a new picture from four typed numbers; it is its own parent.
#include "commands/coords.h"

#include <cstdio>
#include <cstring>

#include "commands/compute_menu.h"
#include "picture/picture_state.h"
#include "picture/text_areas.h"
#include "screen/cursor.h"
#include "screen/keyboard.h"
#include "screen/text.h"

namespace {

// Asks for the four numbers of a region and computes it as a new picture. Each table row ties a
// prompt to the picture_state field it fills, so answers go straight into the live state.
// coords_command therefore keeps the old region and puts it back if a prompt is cancelled.
struct CoordPrompt {
    const char* prompt;
    double* field;
};

const CoordPrompt coord_prompts[4] = {
    {"Enter x: ", &picture_state.x},
    {"Enter y: ", &picture_state.y},
    {"Enter Xside: ", &picture_state.xside},
    {"Enter Yside: ", &picture_state.yside},
};

}  // namespace

void coords_command() {
    const double old_x = picture_state.x, old_y = picture_state.y;
    const double old_xside = picture_state.xside, old_yside = picture_state.yside;
    auto restore = [&] {
        picture_state.x = old_x;
        picture_state.y = old_y;
        picture_state.xside = old_xside;
        picture_state.yside = old_yside;
    };

    for (const CoordPrompt& row : coord_prompts) {
        char buffer[20] = "";
        if (prompt_line(buffer, sizeof buffer, row.prompt, 1) == 0) {
            // Earlier prompts may already have changed their fields, so all four go back.
            restore();
            show_message("Cancelled.  Hit any key.", text_colour);
            wait_key();
            clear_message();
            return;
        }
        // Text that is not a number leaves the field as it was.
        std::sscanf(buffer, "%lf", row.field);
    }

    choose_count();

    if (prompt_line(picture_state.name, 9, "Save in file:", 0) == 0) {
        restore();
        clear_message();
        return;
    }

    // Copied only after the new name is typed, which makes the picture its own parent.
    std::snprintf(picture_state.parent_name, sizeof picture_state.parent_name, "%s",
                  picture_state.name);
    show_compute_menu();
    clear_message();
    show_coordinates();
    cursor_toggle();
    start_computation();
    cursor_toggle();
}
