// The colour text-mode title screen with its random dissolve.
#pragma once
#include <cstdint>

extern const char* const title_rows[24];
extern const char title_version_line[];
extern const char title_date_line[];

void show_title();
void select_text_page(uint8_t* page);
void put_text(int16_t row, int16_t column, int16_t foreground, int16_t background,
              const char* text);
void copy_page_to_screen(const uint8_t* page);
void dissolve(const uint8_t* page);
