// Start-up, the ways out of the program, and control-break.
#include "app/startup.h"

#include <csignal>
#include <cstring>

#include "app/command_loop.h"
#include "app/title.h"
#include "commands/compute_menu.h"
#include "kernels/kernel.h"
#include "picture/picture_file.h"
#include "picture/picture_state.h"
#include "picture/text_areas.h"
#include "platform/platform.h"
#include "screen/ega.h"
#include "screen/ega_palette.h"
#include "screen/text.h"
#include "screen/video_bios.h"

const char startup_notice[] = "Vorkas - arrows move, M marks, G zooms, L loads, Q quits.";

namespace {

void write_text(const char* text) { plat_write_stdout(text, std::strlen(text)); }

}  // namespace

void check_video_equipment() {
    switch ((plat_equipment_list() >> 4) & 0x03) {
        case 2:
            return;
        case 3:
            write_text("\nYou must have an EGA to run this program.\n");
            plat_exit(1);
        default:
            write_text("Unknown video type\n");
            plat_exit(1);
    }
}

void init_program() {
    start_picture_state();

    plat_set_break_handler(on_control_break);
    plat_set_end_handler(on_end_signal);
    plat_set_close_handler(on_window_close);
    set_video_mode(16);
    load_graphics_font();
    // After the last mode set: a mode set restores the adapter's own palette.
    set_palette();
}

void set_video_mode(int16_t mode) {
    if (mode == 16) {
        video_state.page = 0;
        video_state.screen_width = screen_width_px;
        video_state.screen_height = screen_height_px;
    }
    enter_video_mode(mode);
}

void enter_video_mode(int16_t mode) { bios_set_mode(static_cast<uint8_t>(mode)); }

void load_graphics_font() {
    enter_video_mode(0x10);
    bios_load_font_8x8();
}

void set_palette() {
    for (const PaletteEntry& entry : default_palette)
        set_palette_register(entry.register_number, entry.value);
}

void set_palette_register(uint8_t reg, uint8_t value) { bios_set_palette_register(reg, value); }

void on_control_break(int signal_number) {
    (void)signal_number;
    // Installed again first, so a second break in what follows ends the same way.
    plat_set_break_handler(on_control_break);
    enter_video_mode(3);
    write_text("\n\nVorkas killed by control-break.\n\n\n");
    plat_exit(1);
}

void on_end_signal(int signal_number) {
    // A second signal while the first is acted on changes nothing.
    static bool ending = false;
    if (ending) return;
    ending = true;
    // The work of an unfinished computation is kept, as Quit then Y keeps it.
    save_computation_for_later();
    enter_video_mode(3);
    plat_exit(128 + signal_number);
}

void on_window_close() {
    if (compute_quit_question_shown() != 0) on_control_break(SIGINT);
    if (computation_row() < 0) quit_program();
    // Ends the program, or goes on computing when the save failed.
    ask_compute_quit();
}

void quit_program() {
    enter_video_mode(3);
    plat_exit(0);
}

void vorkas_main() {
    // A kernel the environment names but this machine lacks is refused
    // before the screen opens.
    chosen_kernel();
    check_video_equipment();
    show_title();
    init_program();
    char root[sizeof picture_state.name];
    std::strcpy(root, root_picture_name);
    load_picture(root);
    show_status();
    clear_message();
    draw_text(message_row, notice_column, text_colour, 0, startup_notice);
    command_loop();
}
