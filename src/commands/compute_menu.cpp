// The compute menu: the start of a new picture, the keys between rows, the
// save of a finished picture and the count chooser.

#include "commands/compute_menu.h"

#include <cstdint>
#include <cstdio>

#include "picture/picture_file.h"
#include "picture/picture_state.h"
#include "picture/text_areas.h"
#include "platform/platform.h"
#include "render/renderer.h"
#include "screen/ega.h"
#include "screen/keyboard.h"
#include "screen/layout.h"
#include "screen/scan_codes.h"
#include "screen/text.h"
#include "screen/video_bios.h"

namespace {

// Runs a picture's computation from a blank screen to the saved file, and answers the keys pressed
// meanwhile. start_computation resets the picture's progress and calls compute_picture, which
// hands between_rows to the renderer. Before a row, between_rows notes its counter in
// row_in_progress and passes a waiting key to handle_compute_key; a 0 from there goes back to the
// renderer as an abort. The quit and save entry points used from elsewhere rely on the same
// counter to know whether there is work to save.
void show_not_saved() {
    format_message("File %s not saved.", picture_state.name);
    show_message(message_buffer, text_colour);
}

// BIOS mode 3 is the 80x25 colour text mode, set before leaving so that the user does not get the
// prompt back in a graphics mode.
[[noreturn]] void end_in_text_mode() {
    bios_set_mode(3);
    plat_exit(0);
}

// The row counter of the row about to be computed; -1 outside a computation.
int16_t row_in_progress = -1;
bool quit_question_shown = false;

int16_t save_for_later(int16_t n) {
    picture_state.rows_left = n;
    clear_text_areas();
    return save_picture(picture_state.name);
}

int16_t quit_key(int16_t n) {
    quit_question_shown = true;
    const int16_t save = ask_yes_no("Picture not finished.  Save it for later? (Y/N)");
    quit_question_shown = false;
    if (save == 0) end_in_text_mode();
    // save_for_later overwrites rows_left with n, so the old value is kept for the case where the
    // save fails.
    const int16_t rows_before = picture_state.rows_left;
    if (save_for_later(n) != 0) end_in_text_mode();
    // Not saved: keep computing so the work is not lost. The picture still
    // counts as begun where it began, should it be aborted later.
    picture_state.rows_left = rows_before;
    // save_for_later blanked the text areas. They are redrawn first and the failure is reported
    // last.
    show_coordinates();
    show_compute_menu();
    show_not_saved();
    return 1;
}

int16_t shell_key() {
    show_message("Shell running - type exit to return.", text_colour);
    if (plat_run_shell() == 0) beep();
    show_file_count();
    return 1;
}

int16_t abort_key() {
    if (ask_yes_no("Abort this picture? (Y/N)") != 0) {
        show_message("This picture aborted.", text_colour);
        show_main_menu();
        return 0;
    }
    show_file_count();
    return 1;
}

}  // namespace

// Cleared at both ends, so a save asked for before the first row, or after the last, finds nothing
// in progress.
ComputationInProgress::ComputationInProgress() { row_in_progress = -1; }
ComputationInProgress::~ComputationInProgress() { row_in_progress = -1; }

int16_t between_rows(int16_t n) {
    row_in_progress = n;
    show_time(1);
    if (key_waiting() != 0 && handle_compute_key(n) == 0) return 0;
    return 1;
}

int16_t compute_picture(int16_t (*render)(BetweenRows)) {
    const ComputationInProgress computing;
    return render(between_rows);
}

int16_t computation_row() { return row_in_progress; }

int16_t compute_quit_question_shown() { return quit_question_shown ? 1 : 0; }

void ask_compute_quit() {
    // Comes back only if the save failed; the computation then simply goes on.
    if (row_in_progress >= 0) quit_key(row_in_progress);
}

int16_t save_computation_for_later() {
    // Counter 0 is still a row in progress; only a negative one means none.
    return row_in_progress >= 0 ? save_for_later(row_in_progress) : 0;
}

void start_computation() {
    clear_picture_area();
    draw_picture_frame(2);
    show_file_count();
    picture_state.rows_left = top_row_counter;
    picture_state.elapsed_seconds = 0;
    // An aborted picture returns here and is never saved.
    if (compute_picture() == 0) return;
    save_finished_picture();
}

void save_finished_picture() {
    clear_text_areas();
    const int16_t saved = save_picture(picture_state.name);
    show_status();
    if (saved == 0) show_not_saved();
}

int16_t handle_compute_key(int16_t n) {
    uint16_t ascii = 0;
    uint16_t scan = 0;
    read_key(&ascii, &scan);
    switch (scan) {
        case scan_q:
            return quit_key(n);
        case scan_d:
            return shell_key();
        case scan_a:
            return abort_key();
        case scan_b:
            picture_state.bands = picture_state.bands == 0 ? 1 : 0;
            show_compute_menu();
            return 1;
        default:
            beep();
            return 1;
    }
}

void choose_count() {
    char text[16];
    picture_state.count = 30;
    uint16_t scan = 0;
    uint16_t ascii = 0;
    show_message("Choose count with up-down arrows - RETURN to accept.", text_colour);
    for (;;) {
        // Up stops at the last step that still fits in a signed 16-bit count.
        if (scan == scan_up && picture_state.count <= INT16_MAX - 10)
            picture_state.count = static_cast<int16_t>(picture_state.count + 10);
        // Down from 40 gives 30, the lowest count; at 30 the key does nothing. Up ends at 32760,
        // since 32750 passes its test and 32760 does not.
        if (scan == scan_down && picture_state.count >= 40)
            picture_state.count = static_cast<int16_t>(picture_state.count - 10);
        // text still holds the count drawn on the pass before, so it can be put back after the
        // message is cleared.
        if (scan == scan_enter) {
            clear_message();
            draw_text(message_row, count_column, text_colour, 0, text);
            return;
        }
        std::snprintf(text, sizeof text, "COUNT:%4d", picture_state.count);
        draw_text(message_row, count_column, text_colour, 0, text);
        read_key(&ascii, &scan);
    }
}

int16_t key_waiting() { return plat_key_waiting() != 0 ? 1 : 0; }
