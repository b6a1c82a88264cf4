// The catalogue of picture files and the Load command.
#pragma once
#include <cstdint>

constexpr int catalogue_size = 100;

int16_t load_command();
void show_catalogue();
// Fills names (catalogue_size entries, each a malloc'd copy) and returns
// how many, sorted by their full names byte by byte.
int16_t list_pictures(const char* pattern, char** names);
void show_name_grid(char** names, int16_t n);
// The sort order: unsigned bytes, a prefix first.
int compare_names(const void* a, const void* b);
