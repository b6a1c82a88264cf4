/*
 * A ring of fixed size holds keys and pointer actions in arrival order, and a small state machine
 * turns presses, motions and releases into those actions. A press only records its place; motion
 * past the slop queues a mark and then moves, and a release queues a click or a last move. The
 * state is file-wide and has no lock, so calls must not overlap.
 */
#include "platform/common/input_queue.h"

namespace {

constexpr double drag_slop = 4;  // units a click may wander

Input queue[input_queue_size];
int head = 0;
int count = 0;

bool held = false;
bool dragging = false;
double press_px = 0, press_py = 0;
int press_x = 0, press_y = 0;

void put(const Input& input) {
    if (count == input_queue_size) return;  // full: the input is lost, as on a PC
    // The slot wraps round: with head 14 and count 3 the input lands in slot 17 % 16 = 1.
    queue[(head + count) % input_queue_size] = input;
    ++count;
}

void put_pointer(PointerAction::Kind kind, int x, int y) {
    Input input{true, BiosKey{}, PointerAction{}};
    input.action.kind = kind;
    input.action.x0 = input.action.x1 = static_cast<int16_t>(x);
    input.action.y0 = input.action.y1 = static_cast<int16_t>(y);
    if (kind == PointerAction::move && count > 0) {
        // Only the newest entry may be replaced, so a key queued between two moves keeps its place
        // in the order.
        Input& last = queue[(head + count - 1) % input_queue_size];
        if (last.pointer && last.action.kind == PointerAction::move) {
            last = input;
            return;
        }
    }
    put(input);
}

}  // namespace

void input_put_key(BiosKey key) { put(Input{false, key, PointerAction{}}); }

bool input_empty() { return count == 0; }

Input input_take() {
    const Input input = queue[head];
    head = (head + 1) % input_queue_size;
    --count;
    return input;
}

void input_drop_leading_pointer_actions() {
    while (count > 0 && queue[head].pointer) input_take();
}

void input_clear() {
    head = count = 0;
    held = dragging = false;
}

void pointer_press(double px, double py, bool on_screen, int x, int y) {
    held = on_screen;
    dragging = false;
    press_px = px;
    press_py = py;
    press_x = x;
    press_y = y;
}

void pointer_motion(double px, double py, int x, int y) {
    if (!held) return;
    if (!dragging) {
        const double moved_x = px - press_px, moved_y = py - press_py;
        // Squares spare the root: 3 by 2 units gives 13, below 16 and still a click; 4 by 0 gives
        // 16 and starts a drag.
        if (moved_x * moved_x + moved_y * moved_y < drag_slop * drag_slop) return;
        dragging = true;
        put_pointer(PointerAction::mark, press_x, press_y);
    }
    put_pointer(PointerAction::move, x, y);
}

void pointer_release(int x, int y) {
    if (!held) return;
    held = false;
    if (!dragging) {
        put_pointer(PointerAction::click, press_x, press_y);
        return;
    }
    dragging = false;
    put_pointer(PointerAction::move, x, y);
}

bool pointer_held() { return held; }
