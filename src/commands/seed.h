#pragma once
#include <cstdint>
// The Julia seed commands, shown and chosen on the root picture.
void seed_command();
int16_t show_seed(int16_t restore);
void set_seed();
void select_seed();
void show_seed_menu();
