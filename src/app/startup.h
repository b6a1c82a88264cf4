// Start-up, the ways out, and control-break.
#pragma once
#include <cstdint>

// The one-line notice on the message row, at notice_column.
extern const char startup_notice[];

void check_video_equipment();
void init_program();
void set_video_mode(int16_t mode);
void enter_video_mode(int16_t mode);
void load_graphics_font();
void set_palette();
void set_palette_register(uint8_t reg, uint8_t value);
void on_control_break(int signal_number);
// SIGHUP or SIGTERM: an unfinished computation is saved for later, then the
// program ends with 128 + the signal.
void on_end_signal(int signal_number);
// Closing the window is Quit: the program ends with status 0, or during a
// computation the compute menu asks its Quit question; a close while that
// question is shown ends the program as Ctrl-Break does.
void on_window_close();

// Ends the program the way Quit does: text mode, status 0.
[[noreturn]] void quit_program();

// The whole program, from the display check to the command loop; the
// window, vorkas-script and the web page call it. Never returns.
[[noreturn]] void vorkas_main();
