// Computation control: start, compute-menu keys, save, count chooser.
#pragma once
#include <cstdint>

void start_computation();
// The finish shared by a new and a resumed computation: blank the text
// areas, save under the picture's name, redraw the status, report a failure.
void save_finished_picture();
int16_t handle_compute_key(int16_t n);
void choose_count();
int16_t key_waiting();
