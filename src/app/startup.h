// Start-up, the ways out, and control-break.
#pragma once
#include <cstdint>

struct PaletteEntry {
    uint8_t register_number;
    uint8_t value;
};
extern const PaletteEntry default_palette[16];

// The one-line notice at row 42, column 6.
extern const char startup_notice[];

void check_video_equipment();
void init_program();
void set_video_mode(int16_t mode);
void enter_video_mode(int16_t mode);
void load_graphics_font();
void set_palette();
void set_palette_register(uint8_t reg, uint8_t value);
void on_control_break(int signal_number);

// Ends the program the way Quit does: text mode, status 0.
[[noreturn]] void quit_program();

// The whole program, from the display check to the command loop; both
// executables call it. Never returns.
[[noreturn]] void vorkas_main();
