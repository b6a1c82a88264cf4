// Text on the graphics screen through the BIOS text services, and the one
// shared message buffer. Formatting is always bounded by the buffer.
#include "screen/text.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "screen/ega.h"
#include "screen/layout.h"
#include "screen/video_bios.h"

char message_buffer[message_buffer_size];

namespace {

constexpr int screen_columns = 80;

uint8_t attribute_of(int16_t foreground, int16_t background) {
    return static_cast<uint8_t>(static_cast<uint8_t>(background) * 16 +
                                static_cast<uint8_t>(foreground));
}

// Copies as much of text as fits, always terminated.
void copy_bounded(char* out, int size, const char* text) {
    if (size <= 0) return;
    size_t length = std::strlen(text);
    if (length > static_cast<size_t>(size - 1)) length = static_cast<size_t>(size - 1);
    std::memcpy(out, text, length);
    out[length] = '\0';
}

}  // namespace

const char* format_message(const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    int written = std::vsnprintf(message_buffer, sizeof message_buffer, format, arguments);
    va_end(arguments);
    if (written < 0) message_buffer[0] = '\0';
    return message_buffer;
}

void format_exponent3(char* out, int size, double value, int decimals) {
    if (out == nullptr || size <= 0) return;
    if (decimals < 0) decimals = 0;
    if (decimals > 40) decimals = 40;
    // The host prints at least two exponent digits; the form shown has at
    // least three, so the exponent is rebuilt from the host's.
    char plain[96];
    std::snprintf(plain, sizeof plain, "%.*e", decimals, value);
    char* e = std::strchr(plain, 'e');
    if (e == nullptr) {  // inf, nan
        copy_bounded(out, size, plain);
        return;
    }
    char sign = '+';
    const char* digits = e + 1;
    if (*digits == '+' || *digits == '-') sign = *digits++;
    int exponent = std::atoi(digits);
    char rebuilt[128];
    *e = '\0';
    std::snprintf(rebuilt, sizeof rebuilt, "%se%c%03d", plain, sign, exponent);
    copy_bounded(out, size, rebuilt);
}

void draw_text(int16_t row, int16_t column, int16_t foreground, int16_t background,
               const char* text) {
    // No text can be longer than a row; the rest would be clipped anyway.
    size_t length = std::strlen(text);
    if (length > screen_columns) length = screen_columns;
    bios_write_string(0, attribute_of(foreground, background), static_cast<uint8_t>(row),
                      static_cast<uint8_t>(column), text, static_cast<uint16_t>(length));
}

void set_text_cursor(int16_t row, int16_t column) {
    bios_set_cursor(static_cast<uint8_t>(video_state.page), static_cast<uint8_t>(row),
                    static_cast<uint8_t>(column));
}

void write_char(int16_t foreground, int16_t background, int16_t character, int16_t count) {
    bios_write_char(static_cast<uint8_t>(character), static_cast<uint8_t>(video_state.page),
                    attribute_of(foreground, background), static_cast<uint16_t>(count));
}

void clear_window(int16_t top, int16_t left, int16_t bottom, int16_t right) {
    bios_blank_window(0, static_cast<uint8_t>(top), static_cast<uint8_t>(left),
                      static_cast<uint8_t>(bottom), static_cast<uint8_t>(right));
}

void show_message(const char* text, int16_t colour) {
    clear_message();
    draw_text(message_row, message_column, colour, 0, text);
}

void clear_message() {
    set_text_cursor(message_row, 0);
    write_char(1, 0, ' ', text_columns);
}

void clear_status_row() {
    set_text_cursor(coordinate_row, 0);
    write_char(1, 0, ' ', text_columns);
}

void clear_menu_column() {
    clear_window(0, 0, text_row_of(picture_bottom),
                 static_cast<int16_t>(text_column_of(picture_left) - 1));
}

void clear_picture_area() {
    clear_window(
        text_row_of(picture_top), text_column_of(picture_left),
        static_cast<int16_t>(
            text_row_of(static_cast<int16_t>(video_state.screen_height - picture_top)) + 1),
        79);
}

void draw_menu_item(int16_t row, int16_t column, const char* word, int16_t initial_colour,
                    int16_t rest_colour) {
    // An empty word has no initial and no rest to read.
    if (word[0] == '\0') return;
    set_text_cursor(row, column);
    write_char(initial_colour, 0, static_cast<uint8_t>(word[0]), 1);
    draw_text(row, static_cast<int16_t>(column + 1), rest_colour, 0, word + 1);
}
