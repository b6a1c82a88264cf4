// The command loop: one keystroke, one command, back for the next.
#include "app/command_loop.h"

#include <cstddef>

#include "app/startup.h"
#include "commands/coords.h"
#include "commands/find.h"
#include "commands/seed.h"
#include "commands/zoom.h"
#include "picture/ancestors.h"
#include "picture/catalogue.h"
#include "picture/picture_file.h"
#include "picture/picture_state.h"
#include "platform/platform.h"
#include "print/printer_dump.h"
#include "render/compute_control.h"
#include "render/renderer.h"
#include "screen/cursor.h"
#include "screen/keyboard.h"
#include "screen/text.h"

namespace {

struct MenuItem {
    int16_t row;
    const char* word;
    const int16_t* highlight;  // the flag that turns the whole word to colour 9
};

const MenuItem main_menu[] = {
    {8, "Quit", nullptr},
    {12, "Load", nullptr},
    {14, "Mark", nullptr},
    {16, "Coords", nullptr},
    {18, "Find", nullptr},
    {20, "Ancest", nullptr},
    {22, "Print", nullptr},
    {26, "Bands", &picture_state.bands},
    {30, "Julia", &picture_state.julia},
    {32, "Seed", nullptr},
    {36, "Go", nullptr},
};

const MenuItem compute_menu[] = {
    {17, "Quit", nullptr},
    {19, "Dos", nullptr},
    {21, "Abort", nullptr},
    {23, "Bands", &picture_state.bands},
};

template <std::size_t N>
void draw_menu(const MenuItem (&items)[N]) {
    clear_menu_column();
    for (const MenuItem& item : items) {
        int16_t rest = (item.highlight != nullptr && *item.highlight != 0) ? 9 : 2;
        draw_menu_item(item.row, 0, item.word, 9, rest);
    }
}

// Load, and the offer to complete an unfinished picture. 1 when a resumed
// computation finished, so the loop starts again from the top.
int16_t load_follow_up() {
    cursor_toggle();
    if (load_command() == 0) {
        cursor_toggle();
        return 0;
    }
    cursor_init(50, 590, 35, 315, 1);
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
    if (render_picture() == 0) {
        cursor_toggle();
        return 0;
    }
    save_finished_picture();
    return 1;
}

}  // namespace

void show_main_menu() { draw_menu(main_menu); }

void show_compute_menu() { draw_menu(compute_menu); }

void show_status() {
    show_file_count();
    show_time(0);
    show_coordinates();
    show_main_menu();
}

void clear_text_areas() {
    clear_status_row();
    clear_menu_column();
    clear_message();
}

void save_finished_picture() {
    clear_text_areas();
    int16_t saved = save_picture(picture_state.name);
    show_status();
    if (saved == 0) show_message(format_message("File %s not saved.", picture_state.name), 9);
}

void command_loop() {
    for (;;) {
        cursor_init(50, 590, 35, 315, 1);
        bool restart = false;
        while (!restart) {
            uint16_t scan;
            plat_show_picture(picture_state.name, 0, 0);
            if (read_cursor_key_or_pointer(&scan)) continue;
            switch (scan) {
                case 0x10:
                    quit_program();
                case 0x26:
                    restart = load_follow_up() != 0;
                    break;
                case 0x32:
                    set_mark();
                    break;
                case 0x2E:
                    coords_command();
                    break;
                case 0x21:
                    find_command();
                    break;
                case 0x1E:
                    ancestors_command();
                    break;
                case 0x19:
                    cursor_toggle();
                    print_screen();
                    cursor_toggle();
                    break;
                case 0x30:
                    picture_state.bands = picture_state.bands == 0 ? 1 : 0;
                    show_main_menu();
                    break;
                case 0x24:
                    picture_state.julia = picture_state.julia == 0 ? 1 : 0;
                    show_main_menu();
                    break;
                case 0x1F:
                    seed_command();
                    break;
                case 0x22:
                    zoom_command();
                    break;
                default:
                    beep();
                    break;
            }
        }
    }
}
