// The Julia seed commands: the seed is shown, and chosen, on the root
// picture, whose region is the plane of the seeds.
#include "commands/seed.h"

#include "picture/picture_file.h"
#include "picture/picture_state.h"
#include "picture/text_areas.h"
#include "render/renderer.h"
#include "screen/cursor.h"
#include "screen/ega.h"
#include "screen/keyboard.h"
#include "screen/layout.h"
#include "screen/scan_codes.h"
#include "screen/text.h"

namespace {

// Loads a picture keeping the seed in memory; seed_from_file is 1 again
// afterwards whatever the load did.
int16_t load_keeping_seed(const char* name) {
    picture_state.seed_from_file = 0;
    int16_t loaded = load_picture(name);
    picture_state.seed_from_file = 1;
    return loaded;
}

// The seed is a point in the root picture's plane, so that picture has to be loaded before this is
// called.
void draw_seed_lines(uint8_t colour) {
    PixelPoint s;
    plane_to_screen(picture_state.seed_x, picture_state.seed_y, &s);
    draw_line(PixelPoint{picture_left, s.y}, PixelPoint{picture_right, s.y}, colour);
    draw_line(PixelPoint{s.x, picture_top}, PixelPoint{s.x, picture_bottom}, colour);
}

}  // namespace

// Only draws the items; set_seed reads the keys for them.
void show_seed_menu() {
    clear_menu_column();
    draw_menu_item(20, 0, "Change", 9, 2);
    draw_menu_item(22, 0, "Abort", 9, 2);
}

void seed_command() {
    clear_menu_column();
    draw_menu_item(20, 0, "Find", 9, 2);
    draw_menu_item(22, 0, "Set", 9, 2);

    uint16_t ascii, scan;
    read_key(&ascii, &scan);
    switch (scan) {
        case scan_f:
            if (picture_state.picture_is_julia == 0) {
                format_message("Picture %s is not a Julia set - it doesn't have a seed.",
                               picture_state.name);
                beep();
                show_message(message_buffer, text_colour);
                wait_key();
                show_status();
            } else {
                show_seed(1);
            }
            break;
        case scan_s:
            set_seed();
            break;
        // A wrong key ends the command after the beep, whereas set_seed keeps asking.
        default:
            beep();
            break;
    }
    show_main_menu();
}

// Loads the root picture and draws a cross through the seed. With restore 1 it waits for a key and
// brings the current picture back; otherwise the root picture stays loaded for set_seed to work
// on. Returns 0, with nothing loaded, when the seed lies outside the root picture.
int16_t show_seed(int16_t restore) {
    if (picture_contains_point(picture_state.seed_x, picture_state.seed_y, root_picture_name) ==
        0) {
        show_message(
            format_message("Error - seed point lies outside %s - hit any key.", root_picture_name),
            text_colour);
        beep();
        wait_key();
        clear_message();
        return 0;
    }

    // An ordinary load could replace the very seed about to be drawn.
    load_keeping_seed(root_picture_name);
    draw_seed_lines(1);

    if (restore == 1) {
        show_message(
            format_message("This seed was used to create %s.  Hit any key.", picture_state.name),
            text_colour);
        wait_key();
        picture_state.seed_from_file = 1;
        // Loading the root picture left picture_state.name alone, so it still names the picture to
        // go back to.
        load_picture(picture_state.name);
        show_status();
        cursor_init(picture_left, picture_right, picture_top, picture_bottom, 1);
        return 1;
    }

    show_message(format_message("%s's seed value is shown.", picture_state.name), text_colour);
    return 1;
}

void set_seed() {
    if (show_seed(0) == 0) return;
    show_seed_menu();

    for (;;) {
        uint16_t ascii, scan;
        read_key(&ascii, &scan);
        if (scan == scan_a) {
            // Nothing has been chosen yet, so the reload may take the seed from the file.
            picture_state.seed_from_file = 1;
            load_picture(picture_state.name);
            break;
        }
        if (scan == scan_c) {
            clear_menu_column();
            show_message("Select new seed using arrow keys.  Hit ENTER to accept", text_colour);
            select_seed();
            show_message(format_message("New Julia seed set - now select a zoom area in %s",
                                        picture_state.name),
                         text_colour);
            wait_key();
            // The seed is kept out of this load, or the file's own would replace the one just
            // chosen.
            load_keeping_seed(picture_state.name);
            break;
        }
        beep();
    }

    cursor_init(picture_left, picture_right, picture_top, picture_bottom, 1);
    show_status();
    show_main_menu();
}

// Needs the root picture's region in picture_state, as show_seed(0) leaves it, because the
// cursor's place is scaled by that region. Enter is the only way out.
void select_seed() {
    cursor_init(picture_left, picture_right, picture_top, picture_bottom, 0);
    for (;;) {
        uint16_t scan;
        if (read_cursor_key(&scan)) continue;
        if (scan == scan_enter) {
            double fx, fy;
            cursor_fraction(&fx, &fy, 0);
            // The fraction is measured down from the top, while the plane's y grows upwards. A
            // quarter of the way down, 0.25 becomes 0.75; with y = -1.5 and yside = 3 the seed's y
            // is 0.75.
            fy = 1.0 - fy;
            picture_state.seed_x = fx * picture_state.xside + picture_state.x;
            picture_state.seed_y = fy * picture_state.yside + picture_state.y;
            // Colour 2 sets the new cross apart from the old seed's, drawn in colour 1.
            draw_seed_lines(2);
            return;
        }
        beep();
    }
}
