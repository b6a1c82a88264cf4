// Keyboard primitives and the message-line dialogues, driven by scripted
// keystrokes; the bell is counted in the captured standard output.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/common/keymap.h"
#include "platform/headless/headless.h"
#include "platform/platform.h"
#include "screen/ega.h"
#include "screen/keyboard.h"
#include "screen/scan_codes.h"
#include "screen/text.h"
#include "screen/video_bios.h"
#include "support/headless_machine.h"

namespace {

// Every test starts in graphics mode with a fresh headless machine. Keys must be pushed before the
// call that reads them, since nothing is typed while it runs.
class KeyboardTest : public ::testing::Test {
protected:
    void SetUp() override { start_headless_graphics(); }
};

// One scripted keystroke. The ASCII byte is 0 for keys that type no character, such as the arrows,
// so only the scan code identifies them.
struct Key {
    uint8_t ascii, scan;
    bool shift;
};

const Key enter{13, scan_enter, false};
const Key backspace{8, 0x0E, false};
const Key escape{27, 0x01, false};
const Key tab{9, 0x0F, false};
const Key up_arrow{0, scan_up, false};
const Key f1{0, 0x3B, false};
const Key high_code{0xE1, 0x1F, false};

// A printable character as typed on a US keyboard.
Key typed(char c) {
    // The character goes through the platform's own key tables, so the scan code and Shift agree
    // with real typing. A character without a key throws, which fails the test instead of queueing
    // a wrong key.
    char key_char = 0;
    uint8_t modifiers = 0;
    BiosKey bios{};
    if (!host_key_of_char(c, &key_char, &modifiers) ||
        !bios_key_of(HostKey::character, key_char, modifiers, &bios))
        throw std::logic_error(std::string("no key types ") + c);
    return {bios.ascii, bios.scan, (modifiers & mod_shift) != 0};
}

std::vector<Key> keys_of(const char* text) {
    std::vector<Key> keys;
    for (const char* p = text; *p; ++p) keys.push_back(typed(*p));
    return keys;
}

void push(const std::vector<Key>& keys) {
    for (const Key& k : keys) headless_push_key(k.ascii, k.scan, k.shift);
}

// Lets a case join typed text and named keys in one expression. The first list is taken by value,
// so the caller's list is not changed.
std::vector<Key> operator+(std::vector<Key> a, const std::vector<Key>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Counts over everything captured so far, so loops reset the machine and start capturing again
// before each case.
std::ptrdiff_t bells() {
    const std::string& out = headless_stdout();
    return std::count(out.begin(), out.end(), '\a');
}

// The character shown in a cell of the graphics text grid, ' ' when blank.
char cell_character(int row, int column) {
    // Rebuilds the cell's eight font bytes from the screen, counting any colour but 0 as a dot,
    // and looks for the same bytes in the 8x8 font. A cell that matches no printable character
    // gives '?', which a real question mark gives too.
    uint8_t lines[8] = {};
    for (int line = 0; line < 8; ++line)
        for (int bit = 0; bit < 8; ++bit)
            if (display_pixel(column * 8 + bit, row * 8 + line))
                lines[line] |= static_cast<uint8_t>(0x80 >> bit);
    for (int ch = 32; ch < 127; ++ch)
        if (std::memcmp(rom_font_8x8[ch], lines, 8) == 0) return static_cast<char>(ch);
    return '?';
}

// Both columns are included, so 0 to 79 yields 80 characters.
std::string row_text(int row, int first, int last) {
    std::string text;
    for (int column = first; column <= last; ++column) text += cell_character(row, column);
    return text;
}

TEST_F(KeyboardTest, ReadKeyZeroExtendsAndWaitKeyConsumesOne) {
    headless_push_key(0xE0, 0x85, false);
    headless_push_key('a', scan_a, false);
    headless_push_key('b', scan_b, false);
    // The variables start with all bits set, so writing only the low byte would show as 0xFFE0.
    // Sign extension of 0xE0 would give the same wrong value.
    uint16_t ascii = 0xFFFF;
    uint16_t scan = 0xFFFF;
    read_key(&ascii, &scan);
    EXPECT_EQ(ascii, 0xE0);
    EXPECT_EQ(scan, 0x85);
    wait_key();
    read_key(&ascii, &scan);
    EXPECT_EQ(ascii, 'b');
    EXPECT_EQ(scan, scan_b);
}

TEST_F(KeyboardTest, ShiftHeldFollowsTheKeyJustRead) {
    uint16_t ascii, scan;
    headless_push_key('A', scan_a, true);
    headless_push_key('a', scan_a, false);
    // The unshifted key is already queued here, yet the answer is still 1: the state belongs to
    // the last key read, not the last one pushed.
    read_key(&ascii, &scan);
    EXPECT_EQ(shift_held(), 1);
    read_key(&ascii, &scan);
    EXPECT_EQ(shift_held(), 0);
}

TEST_F(KeyboardTest, BeepWritesOneBel) {
    beep();
    EXPECT_EQ(headless_stdout(), "\a");
}

// The size counts the terminator, so 9 allows eight characters. A result of 1 means an entry was
// accepted, and 0 means it was cancelled and the buffer kept.
struct PromptCase {
    const char* what;
    std::vector<Key> keys;
    int16_t size;
    int16_t numeric;
    int16_t result;
    const char* buffer;  // what the buffer holds afterwards
    long bells;
};

TEST_F(KeyboardTest, PromptLineCases) {
    // A key that does not fit the field is dropped with one beep and the entry goes on: "a+.-b"
    // beeps three times and still gives "AB". Enter on an empty field cancels, whether nothing was
    // typed or everything was erased.
    const PromptCase cases[] = {
        {"name entry upper-cases", keys_of("ab1_") + std::vector<Key>{enter}, 9, 0, 1, "AB1_", 0},
        {"ninth character beeps", keys_of("abcdefghi") + std::vector<Key>{enter}, 9, 0, 1,
         "ABCDEFGH", 1},
        {"number entry", keys_of("-1.5e-3") + std::vector<Key>{enter}, 20, 1, 1, "-1.5E-3", 0},
        {"letter in a number beeps", keys_of("1x+2") + std::vector<Key>{enter}, 20, 1, 1, "1+2", 1},
        {"number signs in a name beep", keys_of("a+.-b") + std::vector<Key>{enter}, 9, 0, 1, "AB",
         3},
        {"underscore in a number beeps", keys_of("_5") + std::vector<Key>{enter}, 20, 1, 1, "5", 1},
        {"backspace in an empty field beeps",
         std::vector<Key>{backspace} + keys_of("q") + std::vector<Key>{enter}, 9, 0, 1, "Q", 1},
        {"backspace erases",
         keys_of("abc") + std::vector<Key>{backspace} + keys_of("d") + std::vector<Key>{enter}, 9,
         0, 1, "ABD", 0},
        {"enter first cancels", {enter}, 9, 0, 0, "OLDNAME", 0},
        {"erased entry cancels", keys_of("xy") + std::vector<Key>{backspace, backspace, enter}, 9,
         0, 0, "OLDNAME", 0},
        {"keys of no class beep",
         {escape, tab, up_arrow, f1, high_code, enter},
         9,
         0,
         0,
         "OLDNAME",
         5},
        {"size 2 takes one character", keys_of("zz") + std::vector<Key>{enter}, 2, 0, 1, "Z", 1},
    };
    for (const PromptCase& c : cases) {
        headless_reset();
        headless_capture_stdout(true);
        char buffer[26] = "OLDNAME";
        // "OLDNAME" and its terminator fill bytes 0 to 7, and the rest is marked. "ABCDEFGH" puts
        // its terminator in byte 8, so the check for stray writes starts at byte 9 there.
        std::memset(buffer + 8, '#', sizeof buffer - 8);
        char before[26];
        std::memcpy(before, buffer, sizeof buffer);
        push(c.keys);
        EXPECT_EQ(prompt_line(buffer, c.size, "Save in file: ", c.numeric), c.result) << c.what;
        EXPECT_STREQ(buffer, c.buffer) << c.what;
        // A cancelled prompt must leave the whole buffer alone, not just the text before the
        // terminator.
        if (c.result == 0) {
            EXPECT_EQ(std::memcmp(buffer, before, sizeof buffer), 0) << c.what;
        }
        // Nothing written past the terminator of the entry.
        for (size_t i = std::max<size_t>(std::strlen(c.buffer) + 1, 8); i < sizeof buffer; ++i)
            EXPECT_EQ(buffer[i], '#') << c.what << " byte " << i;
        EXPECT_EQ(bells(), c.bells) << c.what;
    }
}

TEST_F(KeyboardTest, PromptLineShowsTheEntryAfterThePrompt) {
    // Puts older text on the message line, at columns 54 to 58, which the prompt has to clear.
    draw_text(42, 54, 9, 0, "00:12");
    push(keys_of("ab") + std::vector<Key>{backspace} + keys_of("c_") + std::vector<Key>{enter});
    char buffer[9] = "";
    ASSERT_EQ(prompt_line(buffer, 9, "Load file: ", 0), 1);
    EXPECT_STREQ(buffer, "AC_");
    // The prompt starts at column 10, the field right after it; the line was
    // cleared first, and is left as it is on return.
    EXPECT_EQ(row_text(42, 0, 79), std::string(10, ' ') + "Load file: AC_" + std::string(56, ' '));
    // Column 21 is the first cell of the field: 10 columns plus the 11 characters of the prompt.
    // Only the background and colour 9 may appear in it.
    for (int y = 42 * 8; y < 43 * 8; ++y)
        for (int x = 21 * 8; x < 22 * 8; ++x) {
            uint8_t colour = display_pixel(x, y);
            EXPECT_TRUE(colour == 0 || colour == 9) << x << "," << y;
        }
}

// The keys end with the one that answers, and the bell count covers the whole dialogue.
struct YesNoCase {
    const char* what;
    std::vector<Key> keys;
    int16_t result;
    long bells;
};

// The ASCII byte varies from 'y' to 0 and 25 while scan code 21 stays the same, and each still
// means yes. One bell belongs to the question itself and one to each rejected key, so four wrong
// keys make five.
TEST_F(KeyboardTest, AskYesNoDecidesOnTheScanCodeOnly) {
    const YesNoCase cases[] = {
        {"y", {{'y', 21, false}}, 1, 1},
        {"Y", {{'Y', 21, true}}, 1, 1},
        {"Alt-Y", {{0, 21, false}}, 1, 1},
        {"Ctrl-Y", {{25, 21, false}}, 1, 1},
        {"n", {{'n', 49, false}}, 0, 1},
        {"N", {{'N', 49, true}}, 0, 1},
        {"others beep until an answer",
         {enter, escape, {'1', 2, false}, {'u', 22, false}, {'n', 49, false}},
         0,
         5},
    };
    for (const YesNoCase& c : cases) {
        headless_reset();
        headless_capture_stdout(true);
        // The reset also affects the screen, so the mode and the 8x8 font are set up again before
        // row_text compares cells.
        bios_set_mode(0x10);
        bios_load_font_8x8();
        push(c.keys);
        headless_push_key('z', 0x2C, false);  // must still be waiting afterwards
        EXPECT_EQ(ask_yes_no("Overwrite?"), c.result) << c.what;
        EXPECT_EQ(bells(), c.bells) << c.what;
        EXPECT_EQ(row_text(42, 0, 79), std::string(80, ' ')) << c.what;
        uint16_t ascii, scan;
        // The spare key must come out next, which proves that the dialogue read nothing beyond the
        // answer.
        read_key(&ascii, &scan);
        EXPECT_EQ(ascii, 'z') << c.what;
    }
}

}  // namespace
