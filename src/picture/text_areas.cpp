// The fixed text areas: the menus, the coordinate line, the File/Count
// line, the time and the clock behind it.
#include "picture/text_areas.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "picture/picture_state.h"
#include "platform/platform.h"
#include "screen/ega.h"
#include "screen/layout.h"
#include "screen/text.h"

int32_t clock_start = 0;
int32_t clock_offset = 0;

namespace {

constexpr int32_t one_day = 86400;

// Signed 32-bit sums that wrap as the machine's registers do, without
// undefined behaviour when a clock reading is far off.
int32_t wrap_add(int32_t a, int32_t b) {
    return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}

int32_t wrap_sub(int32_t a, int32_t b) {
    return static_cast<int32_t>(static_cast<uint32_t>(a) - static_cast<uint32_t>(b));
}

struct MenuItem {
    int16_t row;
    const char* word;
    const int16_t* highlight;  // the flag that turns the whole word to colour 9
};

const MenuItem main_menu[] = {
    {8, "Quit", nullptr},
    {12, "Load", nullptr},
    {14, "Mark", nullptr},
    {16, "Coords", nullptr},
    {18, "Find", nullptr},
    {20, "Ancest", nullptr},
    {22, "Print", nullptr},
    {26, "Bands", &picture_state.bands},
    {30, "Julia", &picture_state.julia},
    {32, "Seed", nullptr},
    {36, "Go", nullptr},
};

const MenuItem compute_menu[] = {
    {17, "Quit", nullptr},
    {19, "Dos", nullptr},
    {21, "Abort", nullptr},
    {23, "Bands", &picture_state.bands},
};

template <std::size_t N>
void draw_menu(const MenuItem (&items)[N]) {
    clear_menu_column();
    for (const MenuItem& item : items) {
        int16_t rest = (item.highlight != nullptr && *item.highlight != 0) ? 9 : 2;
        draw_menu_item(item.row, 0, item.word, 9, rest);
    }
}

}  // namespace

void show_main_menu() { draw_menu(main_menu); }

void show_compute_menu() { draw_menu(compute_menu); }

void show_status() {
    show_file_count();
    show_time(0);
    show_coordinates();
    show_main_menu();
}

void clear_text_areas() {
    clear_status_row();
    clear_menu_column();
    clear_message();
}

void show_coordinates() {
    const int16_t c = static_cast<int16_t>(text_column_of(picture_left) + 1);
    set_text_cursor(coordinate_row, c);
    write_char(1, 0, ' ', static_cast<int16_t>(text_columns - c));
    // Each field is bounded on its own, so a huge or NaN value cannot push
    // the others out of the buffer; draw_text clips the line to the row.
    char x_text[48];
    char y_text[48];
    char xside_text[48];
    char yside_text[48];
    std::snprintf(x_text, sizeof x_text, "%+.4lf", picture_state.x);
    std::snprintf(y_text, sizeof y_text, "%+.4lf", picture_state.y);
    format_exponent3(xside_text, sizeof xside_text, picture_state.xside, 4);
    format_exponent3(yside_text, sizeof yside_text, picture_state.yside, 4);
    format_message("x = %s  y = %s  Xside = %s  Yside = %s", x_text, y_text, xside_text,
                   yside_text);
    draw_text(coordinate_row, c, text_colour, 0, message_buffer);
}

void show_file_count() {
    format_message("File: %12s       Count: %4d", picture_state.name, picture_state.count);
    show_message(message_buffer, text_colour);
}

void elapsed_clock(int16_t mode) {
    if (mode == 0) {
        clock_offset = picture_state.elapsed_seconds;
        picture_state.elapsed_seconds = 0;
        clock_start = plat_clock_seconds();
    } else if (mode == 1) {
        const int32_t reading = plat_clock_seconds();
        if (reading < clock_start) {
            // The clock went back (midnight on the old machines): one day.
            clock_offset = wrap_sub(wrap_add(clock_offset, one_day), clock_start);
            clock_start = 0;
        }
        picture_state.elapsed_seconds = wrap_add(wrap_sub(reading, clock_start), clock_offset);
    }
}

void show_time(int16_t update) {
    if (update == 1) elapsed_clock(1);
    const int32_t elapsed = picture_state.elapsed_seconds;
    const int hours = static_cast<int>(elapsed / 3600);
    const int minutes = static_cast<int>((elapsed / 60) % 60);
    const int seconds = static_cast<int>(elapsed % 60);
    format_message("Time:   %02d:%02d:%02d", hours, minutes, seconds);
    draw_text(message_row, time_column, text_colour, 0, message_buffer);
}
