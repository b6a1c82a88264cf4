// The keyboard buffer of the window back ends: keystrokes and the pointer's
// actions in the order they came, 16 entries for both together as in the
// BIOS's buffer. A full buffer loses what comes, as a PC does; only a
// drag's moves, which come faster than they are taken, replace the move
// before them. And the one rule for what a press, a motion and a release
// of the pointer make: a click, or a drag shown as it goes.
#pragma once

#include "platform/common/keymap.h"
#include "platform/platform.h"

constexpr int input_queue_size = 16;

struct Input {
    bool pointer;
    BiosKey key;
    PointerAction action;
};

void input_put_key(BiosKey key);
bool input_empty();
// The first input, taken out of the queue; the queue must not be empty.
Input input_take();
// Pointer actions only count where the caller takes them: elsewhere they go.
void input_drop_leading_pointer_actions();
void input_clear();

// A press of the pointer's button at (px, py) in the back end's own units
// (drawable or CSS pixels): on the screen at screen pixel (x, y), or off it,
// where it does nothing.
void pointer_press(double px, double py, bool on_screen, int x, int y);
// The held pointer at (px, py), at screen pixel (x, y) (beyond the screen's
// edge, at the edge). Past a few units from the press a click becomes a
// drag: the mark at the press, then the cursor with the pointer.
void pointer_motion(double px, double py, int x, int y);
// The release at screen pixel (x, y), at the edge beyond it.
void pointer_release(int x, int y);
bool pointer_held();
