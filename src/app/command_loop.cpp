// The command loop: one keystroke, one command, back for the next.
#include "app/command_loop.h"

#include "app/startup.h"
#include "commands/compute_menu.h"
#include "commands/coords.h"
#include "commands/find.h"
#include "commands/seed.h"
#include "commands/zoom.h"
#include "picture/ancestors.h"
#include "picture/catalogue.h"
#include "picture/picture_file.h"
#include "picture/picture_state.h"
#include "picture/text_areas.h"
#include "platform/platform.h"
#include "print/printer_dump.h"
#include "render/renderer.h"
#include "screen/cursor.h"
#include "screen/keyboard.h"
#include "screen/layout.h"
#include "screen/scan_codes.h"
#include "screen/text.h"

namespace {

// Load, and the offer to complete an unfinished picture. 1 when a resumed
// computation finished, so the loop starts again from the top.
int16_t load_follow_up() {
    // Each toggle is paired with another on the ways out that leave the cursor where it was. After
    // a load that went through there is no second toggle, because cursor_init sets the cursor up
    // anew.
    cursor_toggle();
    if (load_command() == 0) {
        cursor_toggle();
        return 0;
    }
    cursor_init(picture_left, picture_right, picture_top, picture_bottom, 1);
    // Only a negative rows_left means finished; zero still leads to the question.
    if (picture_state.rows_left < 0) {
        show_status();
        return 0;
    }
    if (ask_yes_no("This picture not finished.  Complete it? (Y/N)") == 0) {
        show_main_menu();
        return 0;
    }
    show_status();
    show_compute_menu();
    cursor_toggle();
    // A zero return leaves the picture unfinished and keeps the inner loop running, so the toggle
    // is undone here. Otherwise the picture is saved and the 1 sends command_loop back to
    // cursor_init.
    if (compute_picture() == 0) {
        cursor_toggle();
        return 0;
    }
    save_finished_picture();
    return 1;
}

}  // namespace

void command_loop() {
    for (;;) {
        cursor_init(picture_left, picture_right, picture_top, picture_bottom, 1);
        bool restart = false;
        while (!restart) {
            uint16_t scan;
            // Told again before each key is read, since the command just run may have changed the
            // picture's name.
            plat_show_picture(picture_state.name, 0, 0);
            // True means there is no command to run; scan is looked at only after a false return.
            if (read_cursor_key_or_pointer(&scan)) continue;
            switch (scan) {
                case scan_q:
                    // This call does not return, so control cannot fall through into Load.
                    quit_program();
                case scan_l:
                    restart = load_follow_up() != 0;
                    break;
                case scan_m:
                    set_mark();
                    break;
                case scan_c:
                    coords_command();
                    break;
                case scan_f:
                    find_command();
                    break;
                case scan_a:
                    ancestors_command();
                    break;
                case scan_p:
                    cursor_toggle();
                    print_screen();
                    cursor_toggle();
                    break;
                case scan_b:
                    // Only the flag and the menu change here; no picture is computed. Any nonzero
                    // value becomes 0.
                    picture_state.bands = picture_state.bands == 0 ? 1 : 0;
                    show_main_menu();
                    break;
                case scan_j:
                    // This flag is separate from picture_is_julia, which the web page reads for
                    // the picture on show.
                    picture_state.julia = picture_state.julia == 0 ? 1 : 0;
                    show_main_menu();
                    break;
                case scan_s:
                    seed_command();
                    break;
                case scan_g:
                    zoom_command();
                    break;
                default:
                    beep();
                    break;
            }
        }
    }
}
