// Computation control: start, clock, compute-menu keys, save, count chooser.
#pragma once
#include <cstdint>

void start_computation();
int16_t handle_compute_key(int16_t n);
void elapsed_clock(int16_t mode);
void show_time(int16_t update);
void choose_count();
void show_file_count();
int16_t key_waiting();

// The clock's own state (program-wide); tests reset it.
extern int32_t clock_start;
extern int32_t clock_offset;
