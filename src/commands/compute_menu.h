// The compute menu: the start of a computation, its keys between rows, the
// save of a finished picture, the count chooser.
#pragma once
#include <cstdint>

#include "render/renderer.h"

void start_computation();
// The finish shared by a new and a resumed computation: blank the text
// areas, save under the picture's name, redraw the status, report a failure.
void save_finished_picture();
int16_t handle_compute_key(int16_t n);
void choose_count();
int16_t key_waiting();

// Between two rows of a computation, row counter n next: the time brought
// up to date, then the compute menu's key if one is waiting. 0 when the
// computation ends here (aborted).
int16_t between_rows(int16_t n);

// The missing rows of the current picture by render (render_picture unless
// told), with between_rows before each row, while a ComputationInProgress
// is held. What render gives: 0 when aborted.
int16_t compute_picture(int16_t (*render)(BetweenRows) = render_picture);

// Held for the length of a computation, so that the ways out
// that save an unfinished picture (a hang-up, a termination, a closed
// window) know one is in progress.
struct ComputationInProgress {
    ComputationInProgress();
    ~ComputationInProgress();
    ComputationInProgress(const ComputationInProgress&) = delete;
    ComputationInProgress& operator=(const ComputationInProgress&) = delete;
};
// The row counter of the row about to be computed; -1 outside a computation.
int16_t computation_row();
// 1 while the compute menu's Quit question waits for its answer.
int16_t compute_quit_question_shown();
// The compute menu's Quit, as if Q had been pressed before the current row.
void ask_compute_quit();
// Saves the unfinished picture for later as Quit then Y does (rows left
// recorded, text areas blank); 1 when it was saved, 0 when not (or when no
// computation is in progress).
int16_t save_computation_for_later();
