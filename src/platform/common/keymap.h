// One table, shared by every back end: a host key and its modifiers become
// the (ASCII, scan) pair of the PC BIOS keyboard service on a US keyboard.
#pragma once
#include <cstdint>

enum class HostKey : uint8_t {
    none,
    // printable keys are named by their unshifted ASCII: use host_key_of_char
    character,
    enter,
    escape,
    backspace,
    tab,
    space,
    up,
    down,
    left,
    right,
    home,
    end,
    page_up,
    page_down,
    insert,
    del,
    f1,
    f2,
    f3,
    f4,
    f5,
    f6,
    f7,
    f8,
    f9,
    f10,
    f11,
    f12,
    keypad0,
    keypad1,
    keypad2,
    keypad3,
    keypad4,
    keypad5,
    keypad6,
    keypad7,
    keypad8,
    keypad9,
    keypad_minus,
    keypad_plus,
    keypad_period,
    keypad_enter,
    keypad_multiply,
    keypad_divide,
};

enum : uint8_t { mod_shift = 1, mod_ctrl = 2, mod_alt = 4, mod_num_lock = 8 };

struct BiosKey {
    uint8_t ascii;
    uint8_t scan;
};

// ch is the key's own (unshifted) character when key is HostKey::character:
// a..z, 0..9 and the US punctuation keys. Returns 0 when the BIOS service
// would deliver nothing (F11, F12, lone modifiers, unknown keys).
int bios_key_of(HostKey key, char ch, uint8_t modifiers, BiosKey* out);

// The key and Shift that type a printable ASCII character on a US keyboard.
int host_key_of_char(char c, char* key_char, uint8_t* modifiers);
