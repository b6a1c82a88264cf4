/*
 * Checks the translation between host keys and BIOS keystrokes in both directions. bios_key_of
 * turns a key, its character and the modifier bits into an ascii and scan pair, returning 1, or
 * returns 0 for a key that is not delivered; one table covers each outcome. host_key_of_char goes
 * from a character back to the key and modifier that type it. The last test feeds its answer into
 * bios_key_of and expects the same character again.
 */
#include "platform/common/keymap.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// One call and its wanted result. ch matters for HostKey::character, and rows for named keys pass
// 0. In the table of undelivered keys ascii and scan are fillers that nothing reads.
struct KeyCase {
    HostKey key;
    char ch;
    uint8_t mods;
    uint8_t ascii;
    uint8_t scan;
};

// Shows key and mods as numbers, so a failing row is found by its enumerator value and modifier
// bits.
std::string describe(const KeyCase& c) {
    return "key " + std::to_string(static_cast<int>(c.key)) + " ch '" + std::string(1, c.ch) +
           "' mods " + std::to_string(c.mods);
}

TEST(KeyMap, BiosPairsOfTheUsKeyboard) {
    // Ctrl with a letter keeps the low five bits of its code: 'z' is 0x7A and gives 0x1A. Alt
    // gives ascii 0 and leaves the scan to tell the key, and for digits the scan changes too, from
    // 0x02 to 0x78 for '1'. Function keys also show the modifier in the scan: F1 is 0x3B alone and
    // 0x54 with Shift. On the keypad Num Lock and Shift cancel out, so keypad8 with both gives
    // ascii 0, while either one alone gives '8'.
    const KeyCase cases[] = {
        // letters, Shift, Ctrl, Alt (Alt beats Ctrl beats Shift)
        {HostKey::character, 'a', 0, 0x61, 0x1E},
        {HostKey::character, 'a', mod_shift, 0x41, 0x1E},
        {HostKey::character, 'a', mod_ctrl, 0x01, 0x1E},
        {HostKey::character, 'z', mod_ctrl, 0x1A, 0x2C},
        {HostKey::character, 'q', mod_alt, 0x00, 0x10},
        {HostKey::character, 'y', mod_shift | mod_alt, 0x00, 0x15},
        {HostKey::character, 'n', mod_shift | mod_ctrl, 0x0E, 0x31},
        {HostKey::character, 'm', 0, 0x6D, 0x32},
        // digits and the punctuation row
        {HostKey::character, '1', 0, 0x31, 0x02},
        {HostKey::character, '9', 0, 0x39, 0x0A},
        {HostKey::character, '0', 0, 0x30, 0x0B},
        {HostKey::character, '1', mod_shift, '!', 0x02},
        {HostKey::character, '2', mod_ctrl, 0x00, 0x03},
        {HostKey::character, '1', mod_alt, 0x00, 0x78},
        {HostKey::character, '0', mod_alt, 0x00, 0x81},
        {HostKey::character, '-', 0, 0x2D, 0x0C},
        {HostKey::character, '-', mod_shift, 0x5F, 0x0C},
        {HostKey::character, '=', 0, 0x3D, 0x0D},
        {HostKey::character, '=', mod_shift, 0x2B, 0x0D},
        {HostKey::character, '.', 0, 0x2E, 0x34},
        {HostKey::character, '/', mod_shift, '?', 0x35},
        {HostKey::character, ';', mod_shift, ':', 0x27},
        {HostKey::character, '\'', mod_shift, '"', 0x28},
        {HostKey::character, '`', 0, '`', 0x29},
        {HostKey::character, '\\', mod_shift, '|', 0x2B},
        {HostKey::character, '[', mod_ctrl, 0x1B, 0x1A},
        // a punctuation key without a Ctrl code keeps its own pair
        {HostKey::character, ';', mod_ctrl, ';', 0x27},
        // control keys
        {HostKey::enter, 0, 0, 0x0D, 0x1C},
        {HostKey::enter, 0, mod_ctrl, 0x0A, 0x1C},
        {HostKey::keypad_enter, 0, 0, 0x0D, 0x1C},
        {HostKey::backspace, 0, 0, 0x08, 0x0E},
        {HostKey::escape, 0, 0, 0x1B, 0x01},
        {HostKey::tab, 0, 0, 0x09, 0x0F},
        {HostKey::tab, 0, mod_shift, 0x00, 0x0F},
        {HostKey::space, 0, 0, 0x20, 0x39},
        {HostKey::character, ' ', mod_shift, 0x20, 0x39},
        // the navigation block: ASCII 00h; Shift changes nothing
        {HostKey::home, 0, 0, 0x00, 0x47},
        {HostKey::up, 0, 0, 0x00, 0x48},
        {HostKey::up, 0, mod_shift, 0x00, 0x48},
        {HostKey::page_up, 0, 0, 0x00, 0x49},
        {HostKey::left, 0, 0, 0x00, 0x4B},
        {HostKey::right, 0, 0, 0x00, 0x4D},
        {HostKey::end, 0, 0, 0x00, 0x4F},
        {HostKey::down, 0, mod_shift, 0x00, 0x50},
        {HostKey::page_down, 0, 0, 0x00, 0x51},
        {HostKey::insert, 0, 0, 0x00, 0x52},
        {HostKey::del, 0, 0, 0x00, 0x53},
        {HostKey::left, 0, mod_ctrl, 0x00, 0x73},
        {HostKey::right, 0, mod_ctrl, 0x00, 0x74},
        // function keys
        {HostKey::f1, 0, 0, 0x00, 0x3B},
        {HostKey::f10, 0, 0, 0x00, 0x44},
        {HostKey::f1, 0, mod_shift, 0x00, 0x54},
        {HostKey::f10, 0, mod_ctrl, 0x00, 0x67},
        {HostKey::f5, 0, mod_alt, 0x00, 0x6C},
        // the keypad: Num Lock gives the digit, Shift inverts Num Lock
        {HostKey::keypad8, 0, mod_num_lock, '8', 0x48},
        {HostKey::keypad7, 0, mod_num_lock, '7', 0x47},
        {HostKey::keypad9, 0, mod_num_lock, '9', 0x49},
        {HostKey::keypad4, 0, mod_num_lock, '4', 0x4B},
        {HostKey::keypad5, 0, mod_num_lock, '5', 0x4C},
        {HostKey::keypad6, 0, mod_num_lock, '6', 0x4D},
        {HostKey::keypad1, 0, mod_num_lock, '1', 0x4F},
        {HostKey::keypad2, 0, mod_num_lock, '2', 0x50},
        {HostKey::keypad3, 0, mod_num_lock, '3', 0x51},
        {HostKey::keypad0, 0, mod_num_lock, '0', 0x52},
        {HostKey::keypad_period, 0, mod_num_lock, '.', 0x53},
        {HostKey::keypad5, 0, 0, 0x00, 0x4C},
        {HostKey::keypad8, 0, 0, 0x00, 0x48},
        {HostKey::keypad8, 0, mod_num_lock | mod_shift, 0x00, 0x48},
        {HostKey::keypad8, 0, mod_shift, '8', 0x48},
        {HostKey::keypad_minus, 0, 0, 0x2D, 0x4A},
        {HostKey::keypad_plus, 0, 0, 0x2B, 0x4E},
    };
    for (const KeyCase& c : cases) {
        SCOPED_TRACE(describe(c));
        // No row expects 0xEE, so a call that returns 1 without filling both members fails the
        // comparisons below.
        BiosKey k{0xEE, 0xEE};
        ASSERT_EQ(bios_key_of(c.key, c.ch, c.mods, &k), 1);
        EXPECT_EQ(k.ascii, c.ascii);
        EXPECT_EQ(k.scan, c.scan);
    }
}

TEST(KeyMap, KeysTheServiceDoesNotReturnAreNotDelivered) {
    // A modifier pressed alone arrives as HostKey::none and types nothing. With
    // HostKey::character, ch must name the unshifted key: '!' is refused because it is reached as
    // '1' with mod_shift. A tab is likewise refused as a character, since it has its own HostKey.
    const KeyCase cases[] = {
        {HostKey::f11, 0, 0, 0, 0},
        {HostKey::f12, 0, mod_shift, 0, 0},
        {HostKey::none, 0, mod_shift, 0, 0},
        {HostKey::none, 0, mod_ctrl | mod_alt, 0, 0},
        {HostKey::character, '\t', 0, 0, 0},
        {HostKey::character, '!', 0, 0, 0},
        {HostKey::character, '\x80', 0, 0, 0},
    };
    for (const KeyCase& c : cases) {
        SCOPED_TRACE(describe(c));
        BiosKey k{};
        EXPECT_EQ(bios_key_of(c.key, c.ch, c.mods, &k), 0);
    }
}

// Every printable character is typed by exactly one key (with or without
// Shift) and comes back as itself; shifted and unshifted share a scan code.
TEST(KeyMap, EveryPrintableCharacterTypesItself) {
    for (int c = 0x20; c <= 0x7E; ++c) {
        SCOPED_TRACE("character " + std::to_string(c));
        char key = 0;
        // Starts at a value that the check on mods rejects, so an output left unwritten is
        // noticed.
        uint8_t mods = 0xFF;
        ASSERT_EQ(host_key_of_char(static_cast<char>(c), &key, &mods), 1);
        EXPECT_TRUE(mods == 0 || mods == mod_shift);
        // The same key is looked up with and without the modifier. For 'A' the key is 'a' with
        // mod_shift: typed is 0x41 and unshifted 0x61, both with scan 0x1E. The two ascii values
        // differ, which is why Shift is required; for 'a' they are equal and mods must be 0.
        BiosKey typed{}, unshifted{};
        ASSERT_EQ(bios_key_of(HostKey::character, key, mods, &typed), 1);
        ASSERT_EQ(bios_key_of(HostKey::character, key, 0, &unshifted), 1);
        EXPECT_EQ(typed.ascii, c);
        EXPECT_EQ(typed.scan, unshifted.scan);
        EXPECT_EQ(unshifted.ascii, static_cast<uint8_t>(key));
        // Capitals and shifted symbols need Shift, nothing else does.
        EXPECT_EQ(mods == mod_shift, c != ' ' && unshifted.ascii != c);
    }
    // Left unset because only the return values are checked from here on. 0x7F lies just past the
    // last character of the loop, and a newline is a control code below its first.
    char key;
    uint8_t mods;
    EXPECT_EQ(host_key_of_char('\n', &key, &mods), 0);
    EXPECT_EQ(host_key_of_char('\x7F', &key, &mods), 0);
}

}  // namespace
