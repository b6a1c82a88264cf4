// The fixed text areas around the picture: the menu column, the coordinate
// line, the File/Count line and the time on the message line, and the clock
// the time is read from. They show the current picture, so they sit beside
// its state, below every command that redraws them.
#pragma once
#include <cstdint>

void show_main_menu();
void show_compute_menu();
// The File/Count line, the time, the coordinate line and the main menu.
void show_status();
// Blanks the coordinate line, the menu column and the message line, so that
// a save holds the picture and its frame only.
void clear_text_areas();
void show_coordinates();
void show_file_count();
// Draws the elapsed time; update 1 first brings it up to date (mode 1 below).
void show_time(int16_t update);
// Mode 0 starts the clock from the stored elapsed time, mode 1 brings the
// stored time up to date; any other mode does nothing.
void elapsed_clock(int16_t mode);

// The clock's own state (program-wide); tests reset it.
extern int32_t clock_start;
extern int32_t clock_offset;
