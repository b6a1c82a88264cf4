// Keyboard primitives and the two dialogues of the message line.
#include "screen/keyboard.h"

#include <cstring>
#include <string>

#include "platform/platform.h"
#include "screen/scan_codes.h"
#include "screen/text.h"

namespace {

// Reads keys through the platform layer and builds a line editor and a yes/no question on them.
// Both dialogues loop on read_key, answer unusable keys with a beep, and return only on a deciding
// key: Enter for the line, Y or N for the question.
bool is_digit(uint16_t c) { return c >= '0' && c <= '9'; }
bool is_upper(uint16_t c) { return c >= 'A' && c <= 'Z'; }

// Filters single characters, not their order: in numeric mode "1E+5" passes, but so does "+-E".
bool acceptable(uint16_t c, int16_t numeric) {
    if (numeric != 0) return is_digit(c) || c == '+' || c == '-' || c == '.' || c == 'E';
    return is_upper(c) || is_digit(c) || c == '_';
}

}  // namespace

void read_key(uint16_t* ascii, uint16_t* scan) {
    uint8_t a = 0;
    uint8_t s = 0;
    plat_read_key(&a, &s);
    *ascii = a;
    *scan = s;
}

int16_t shift_held() { return (plat_shift_flags() & 0x03) ? 1 : 0; }

void wait_key() {
    uint16_t ascii;
    uint16_t scan;
    read_key(&ascii, &scan);
}

void beep() { plat_write_stdout("\a", 1); }

int16_t prompt_line(char* buffer, int16_t size, const char* prompt, int16_t numeric) {
    clear_message();
    draw_text(message_row, message_column, text_colour, 0, prompt);
    const int field = message_column + static_cast<int>(std::strlen(prompt));
    // One byte is kept for the terminator: a size of 9 allows 8 characters.
    const int maximum = size - 1;
    // Collected apart from the caller's buffer, which must stay as it was
    // when the entry ends empty.
    std::string entry;
    for (;;) {
        uint16_t c;
        uint16_t scan;
        read_key(&c, &scan);
        // Folding to capitals comes before the filter, which accepts no small letters; a typed 'e'
        // thus serves as the exponent's 'E'.
        if (c >= 'a' && c <= 'z') c = static_cast<uint16_t>(c - 32);
        const int i = static_cast<int>(entry.size());
        if (c == 13) {
            if (i == 0) return 0;
            std::memcpy(buffer, entry.data(), entry.size());
            buffer[i] = '\0';
            return 1;
        }
        if (acceptable(c, numeric) && i < maximum) {
            set_text_cursor(message_row, static_cast<int16_t>(field + i));
            write_char(text_colour, 0, static_cast<int16_t>(c), 1);
            entry.push_back(static_cast<char>(c));
        } else if (c == 8 && i > 0) {
            // i is still the length before the removal, so with i = 3 the blank goes to field + 2,
            // the last character's cell.
            entry.pop_back();
            set_text_cursor(message_row, static_cast<int16_t>(field + i - 1));
            write_char(1, 0, ' ', 1);
        } else {
            beep();
        }
    }
}

int16_t ask_yes_no(const char* question) {
    beep();
    show_message(question, text_colour);
    for (;;) {
        uint16_t ascii;
        uint16_t scan;
        read_key(&ascii, &scan);
        if (scan == scan_y) {
            clear_message();
            return 1;
        }
        // Any other key beeps and leaves the question standing.
        if (scan == scan_n) {
            clear_message();
            return 0;
        }
        beep();
    }
}
