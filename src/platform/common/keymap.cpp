// The keyboard as the PC/AT BIOS keyboard service (INT 16h, AH = 00h) reports
// it on a US layout. Alt beats Ctrl, Ctrl beats Shift, as in the BIOS. Where
// the service has no code of its own for a combination, the unmodified pair
// is delivered, so that a key the system dispatches on keeps working.
#include "platform/common/keymap.h"

#include "platform/common/text_helpers.h"

namespace {

struct PrintableKey {
    char base;     // the key's own character
    char shifted;  // with Shift
    uint8_t scan;
    int16_t ctrl;      // ASCII with Ctrl, -1 when the BIOS has none
    uint8_t alt_scan;  // scan with Alt (ASCII 00h), 0 when the BIOS has none
};

constexpr PrintableKey printable_keys[] = {
    {'1', '!', 0x02, -1, 0x78},   {'2', '@', 0x03, 0x00, 0x79}, {'3', '#', 0x04, -1, 0x7A},
    {'4', '$', 0x05, -1, 0x7B},   {'5', '%', 0x06, -1, 0x7C},   {'6', '^', 0x07, 0x1E, 0x7D},
    {'7', '&', 0x08, -1, 0x7E},   {'8', '*', 0x09, -1, 0x7F},   {'9', '(', 0x0A, -1, 0x80},
    {'0', ')', 0x0B, -1, 0x81},   {'-', '_', 0x0C, 0x1F, 0x82}, {'=', '+', 0x0D, -1, 0x83},
    {'q', 'Q', 0x10, 0x11, 0x10}, {'w', 'W', 0x11, 0x17, 0x11}, {'e', 'E', 0x12, 0x05, 0x12},
    {'r', 'R', 0x13, 0x12, 0x13}, {'t', 'T', 0x14, 0x14, 0x14}, {'y', 'Y', 0x15, 0x19, 0x15},
    {'u', 'U', 0x16, 0x15, 0x16}, {'i', 'I', 0x17, 0x09, 0x17}, {'o', 'O', 0x18, 0x0F, 0x18},
    {'p', 'P', 0x19, 0x10, 0x19}, {'[', '{', 0x1A, 0x1B, 0},    {']', '}', 0x1B, 0x1D, 0},
    {'a', 'A', 0x1E, 0x01, 0x1E}, {'s', 'S', 0x1F, 0x13, 0x1F}, {'d', 'D', 0x20, 0x04, 0x20},
    {'f', 'F', 0x21, 0x06, 0x21}, {'g', 'G', 0x22, 0x07, 0x22}, {'h', 'H', 0x23, 0x08, 0x23},
    {'j', 'J', 0x24, 0x0A, 0x24}, {'k', 'K', 0x25, 0x0B, 0x25}, {'l', 'L', 0x26, 0x0C, 0x26},
    {';', ':', 0x27, -1, 0},      {'\'', '"', 0x28, -1, 0},     {'`', '~', 0x29, -1, 0},
    {'\\', '|', 0x2B, 0x1C, 0},   {'z', 'Z', 0x2C, 0x1A, 0x2C}, {'x', 'X', 0x2D, 0x18, 0x2D},
    {'c', 'C', 0x2E, 0x03, 0x2E}, {'v', 'V', 0x2F, 0x16, 0x2F}, {'b', 'B', 0x30, 0x02, 0x30},
    {'n', 'N', 0x31, 0x0E, 0x31}, {'m', 'M', 0x32, 0x0D, 0x32}, {',', '<', 0x33, -1, 0},
    {'.', '>', 0x34, -1, 0},      {'/', '?', 0x35, -1, 0},      {' ', ' ', 0x39, 0x20, 0},
};

const PrintableKey* printable_of(char c) {
    c = lower_letter(c);
    for (const PrintableKey& k : printable_keys)
        if (k.base == c) return &k;
    return nullptr;
}

// The navigation block and the keypad, Num Lock off: ASCII 00h, the scan
// code, and the scan code that Ctrl gives (0: none).
struct NavKey {
    uint8_t scan;
    uint8_t ctrl_scan;
};

NavKey nav_of(HostKey key) {
    switch (key) {
        case HostKey::home:
            return {0x47, 0x77};
        case HostKey::up:
            return {0x48, 0};
        case HostKey::page_up:
            return {0x49, 0x84};
        case HostKey::left:
            return {0x4B, 0x73};
        case HostKey::right:
            return {0x4D, 0x74};
        case HostKey::end:
            return {0x4F, 0x75};
        case HostKey::down:
            return {0x50, 0};
        case HostKey::page_down:
            return {0x51, 0x76};
        case HostKey::insert:
            return {0x52, 0};
        case HostKey::del:
            return {0x53, 0};
        default:
            return {0, 0};
    }
}

// Keypad digit or point: the navigation key it doubles as, and its character.
bool keypad_pad(HostKey key, HostKey* nav, char* digit) {
    static constexpr HostKey navs[10] = {
        HostKey::insert, HostKey::end,   HostKey::down, HostKey::page_down, HostKey::left,
        HostKey::none,   HostKey::right, HostKey::home, HostKey::up,        HostKey::page_up};
    if (key >= HostKey::keypad0 && key <= HostKey::keypad9) {
        int d = static_cast<int>(key) - static_cast<int>(HostKey::keypad0);
        *nav = navs[d];
        *digit = static_cast<char>('0' + d);
        return true;
    }
    if (key == HostKey::keypad_period) {
        *nav = HostKey::del;
        *digit = '.';
        return true;
    }
    return false;
}

int set(BiosKey* out, int ascii, int scan) {
    out->ascii = static_cast<uint8_t>(ascii);
    out->scan = static_cast<uint8_t>(scan);
    return 1;
}

}  // namespace

int bios_key_of(HostKey key, char ch, uint8_t modifiers, BiosKey* out) {
    if (!out) return 0;
    const bool shift = modifiers & mod_shift;
    const bool ctrl = modifiers & mod_ctrl;
    const bool alt = modifiers & mod_alt;

    if (key == HostKey::character || key == HostKey::space) {
        const PrintableKey* k = key == HostKey::space ? printable_of(' ') : printable_of(ch);
        if (!k) return 0;
        if (alt) {
            if (k->base == ' ') return set(out, 0x20, k->scan);
            if (k->alt_scan) return set(out, 0x00, k->alt_scan);
        } else if (ctrl && k->ctrl >= 0) {
            return set(out, k->ctrl, k->scan);
        }
        return set(out, shift ? k->shifted : k->base, k->scan);
    }

    switch (key) {
        case HostKey::enter:
        case HostKey::keypad_enter:
            return set(out, ctrl && !alt ? 0x0A : 0x0D, 0x1C);
        case HostKey::escape:
            return set(out, 0x1B, 0x01);
        case HostKey::backspace:
            return set(out, ctrl && !alt ? 0x7F : 0x08, 0x0E);
        case HostKey::tab:
            return set(out, shift && !ctrl && !alt ? 0x00 : 0x09, 0x0F);
        case HostKey::keypad_minus:
            return set(out, 0x2D, 0x4A);
        case HostKey::keypad_plus:
            return set(out, 0x2B, 0x4E);
        case HostKey::keypad_multiply:
            return set(out, ctrl && !alt ? 0x00 : 0x2A, ctrl && !alt ? 0x72 : 0x37);
        case HostKey::keypad_divide:
            return set(out, 0x2F, 0x35);
        default:
            break;
    }

    if (key >= HostKey::f1 && key <= HostKey::f10) {
        int n = static_cast<int>(key) - static_cast<int>(HostKey::f1);
        int base = alt ? 0x68 : ctrl ? 0x5E : shift ? 0x54 : 0x3B;
        return set(out, 0x00, base + n);
    }

    HostKey nav = key;
    char digit = 0;
    bool pad = keypad_pad(key, &nav, &digit);
    if (pad) {
        // Shift inverts Num Lock on the keypad.
        bool num = ((modifiers & mod_num_lock) != 0) != shift;
        uint8_t scan = key == HostKey::keypad5 ? 0x4C : nav_of(nav).scan;
        if (ctrl && !alt) {
            NavKey n = nav_of(nav);
            if (n.ctrl_scan) return set(out, 0x00, n.ctrl_scan);
        }
        return set(out, num ? digit : 0x00, scan);
    }

    NavKey n = nav_of(key);
    if (!n.scan) return 0;  // F11, F12, modifiers alone, anything unknown
    if (ctrl && !alt && n.ctrl_scan) return set(out, 0x00, n.ctrl_scan);
    return set(out, 0x00, n.scan);
}

int host_key_of_char(char c, char* key_char, uint8_t* modifiers) {
    if (!key_char || !modifiers) return 0;
    for (const PrintableKey& k : printable_keys) {
        if (k.base == c) {
            *key_char = k.base;
            *modifiers = 0;
            return 1;
        }
        if (k.shifted == c) {
            *key_char = k.base;
            *modifiers = mod_shift;
            return 1;
        }
    }
    return 0;
}
