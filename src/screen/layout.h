// Where the picture stands on the 640 x 350 screen. Row counter n of a
// picture (top_row_counter at the top, 0 at the bottom) is screen row
// picture_bottom - n; column i is screen column picture_left + i.
#pragma once
#include <cstdint>

constexpr int16_t picture_left = 50;
constexpr int16_t picture_right = 590;
constexpr int16_t picture_top = 35;
constexpr int16_t picture_bottom = 315;

constexpr int picture_columns = picture_right - picture_left + 1;  // 541
constexpr int picture_rows = picture_bottom - picture_top + 1;     // 281
constexpr int16_t top_row_counter = picture_rows - 1;              // 280
