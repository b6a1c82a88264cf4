// Find: marks where the current picture lies in another picture, which then
// becomes the current one.
#include "commands/find.h"

#include <cstdio>
#include <cstring>

#include "picture/picture_file.h"
#include "picture/picture_state.h"
#include "picture/text_areas.h"
#include "platform/platform.h"
#include "render/renderer.h"
#include "screen/cursor.h"
#include "screen/ega.h"
#include "screen/keyboard.h"
#include "screen/layout.h"
#include "screen/text.h"

namespace {

// Shows where the current region lies inside another picture. find_command settles the other
// picture's name, checks that it exists and contains the region, then loads it over picture_state
// and draws the region on it. The cursor is toggled on entry, so every way out has to toggle it
// once more.
void copy_name(char* to, size_t size, const char* from) { std::snprintf(to, size, "%s", from); }

}  // namespace

void find_command() {
    cursor_toggle();

    char default_name[sizeof picture_state.parent_name];
    if (picture_state.parent_name[0] != '\0')
        copy_name(default_name, sizeof default_name, picture_state.parent_name);
    else if (picture_state.picture_is_julia != 0)
        copy_name(default_name, sizeof default_name, "JULIA");
    else
        copy_name(default_name, sizeof default_name, root_picture_name);

    char prompt[message_buffer_size];
    // format_message works in the shared message_buffer; the prompt gets its own copy so that
    // later messages cannot overwrite it.
    copy_name(prompt, sizeof prompt,
              format_message("Picture to look in? [RETURN for %s]: ", default_name));
    char typed[9] = "";
    char other[sizeof picture_state.name];
    if (prompt_line(typed, sizeof typed, prompt, 0) != 0)
        copy_name(other, sizeof other, typed);
    else
        copy_name(other, sizeof other, default_name);

    // A parent name read from a file may hold anything; only a picture name
    // is ever looked up as a file.
    char file_name[sizeof other + 4];
    // The 4 extra bytes take ".pic"; sizeof other already counts the terminating null.
    std::snprintf(file_name, sizeof file_name, "%s.pic", other);
    if (is_picture_name(other) == 0 || plat_file_exists(file_name) == 0) {
        show_message(format_message("Can't look in %s - no such picture.", other), text_colour);
        beep();
        cursor_toggle();
        return;
    }

    // Tested before the load, while picture_state still describes the region being looked for.
    if (picture_contains_region(other) == 0) {
        show_message(format_message("%s does not lie within %s.", picture_state.name, other),
                     text_colour);
        beep();
        cursor_toggle();
        return;
    }

    // load_picture puts the other picture's region in picture_state, so these copies are all that
    // is left of the one to mark.
    const double x = picture_state.x, y = picture_state.y;
    const double xside = picture_state.xside, yside = picture_state.yside;

    if (load_picture(other) == 0) {
        // The file changed under us; load_picture has said why.
        cursor_toggle();
        return;
    }

    // The middle of the region: x = -1 with xside = 0.5 gives -0.75.
    const double cx = xside / 2.0 + x;
    const double cy = yside / 2.0 + y;
    PixelPoint centre;
    plane_to_screen(cx, cy, &centre);
    // The cross spans the whole picture, so the place can be found even when the box below shrinks
    // to a dot.
    draw_line(PixelPoint{centre.x, picture_top}, PixelPoint{centre.x, picture_bottom}, 1);
    draw_line(PixelPoint{picture_left, centre.y}, PixelPoint{picture_right, centre.y}, 1);

    PixelPoint p1, p2;
    plane_to_screen(x, y, &p1);
    plane_to_screen(x + xside, y + yside, &p2);
    draw_rect(p1, p2, 1);

    // The name is still that of the picture looked for; it must be shown before the next statement
    // replaces it.
    show_message(format_message("Shown:  %s's location in %s.", picture_state.name, other),
                 text_colour);
    copy_name(picture_state.name, sizeof picture_state.name, other);

    show_main_menu();
    show_coordinates();
    cursor_toggle();
}
