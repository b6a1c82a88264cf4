// The selection cursor (an X of two diagonals) and the mark, drawn by XOR.
#pragma once
#include <cstdint>

struct CursorState {
    int16_t cursor_x, cursor_y;
    int16_t mark_x, mark_y;
    int16_t step_x, step_y;
    int16_t arm_x, arm_y;
    int16_t box_mode;
    int16_t xmin, ymin, xmax, ymax;
};

extern CursorState cursor_state;

void cursor_init(int16_t xmin, int16_t xmax, int16_t ymin, int16_t ymax, int16_t box_mode);
void cursor_move(int16_t dx, int16_t dy);
void set_step(int16_t fine);
void set_mark();
void cursor_toggle();
void cursor_fraction(double* fx, double* fy, int16_t pixels);
void mark_fraction(double* fx, double* fy, int16_t pixels);
void draw_cursor_figure();
// The direction of a cursor key's scan code; 0 when it is not one.
int16_t cursor_key_direction(uint16_t scan, int16_t* dx, int16_t* dy);
// One keystroke of a loop that moves the cursor: read it, take the step from
// the Shift keys, and move when it is a cursor key. 1 when it moved the
// cursor; otherwise 0 with the key's scan code in *scan for the caller.
int16_t read_cursor_key(uint16_t* scan);
// Moves the cursor to the pixel (x, y), clamped to the bounds as the cursor
// keys clamp it; the figure must be on the screen, and is again after.
void cursor_to(int16_t x, int16_t y);
// read_cursor_key for the command loop, where the pointer works too: a click
// or a move puts the cursor at its pixel; a drag sets the mark at the press
// (as M does) and moves the cursor to the release, at once or as it goes.
// 1 when the pointer acted.
int16_t read_cursor_key_or_pointer(uint16_t* scan);
