// Text on the graphics screen: the 43 x 80 grid, the message line, menu
// words and the blanking of the fixed areas.
#pragma once
#include <cstdint>

// The fixed lines of the text grid and where their texts start.
constexpr int16_t text_columns = 80;
constexpr int16_t coordinate_row = 2;   // x, y, Xside and Yside of the picture
constexpr int16_t message_row = 42;     // messages and prompts, the time, the count
constexpr int16_t message_column = 10;  // a message or a prompt
constexpr int16_t notice_column = 6;    // the start-up notice
constexpr int16_t time_column = 54;     // the time of a computation
constexpr int16_t count_column = 68;    // the count being chosen
// The colour of the fixed lines' texts and of what is typed at a prompt.
constexpr int16_t text_colour = 9;

constexpr int message_buffer_size = 100;
extern char message_buffer[message_buffer_size];

// Formats into message_buffer, never past its end; returns it.
const char* format_message(const char* format, ...) __attribute__((format(printf, 1, 2)));
// "%.4le" with an exponent of a sign and three digits: 2.5000e+000.
void format_exponent3(char* out, int size, double value, int decimals);

void draw_text(int16_t row, int16_t column, int16_t foreground, int16_t background,
               const char* text);
void set_text_cursor(int16_t row, int16_t column);
void write_char(int16_t foreground, int16_t background, int16_t character, int16_t count);
void clear_window(int16_t top, int16_t left, int16_t bottom, int16_t right);
void show_message(const char* text, int16_t colour);
void clear_message();
void clear_status_row();
void clear_menu_column();
void clear_picture_area();
void draw_menu_item(int16_t row, int16_t column, const char* word, int16_t initial_colour,
                    int16_t rest_colour);
