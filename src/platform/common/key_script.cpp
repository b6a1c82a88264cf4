// The key-script language of vorkas-script. Every token becomes ScriptItems
// through the one key table, so a script types exactly what the keyboard
// would.
#include "platform/common/key_script.h"

#include <climits>
#include <cstddef>

#include "platform/common/keymap.h"
#include "platform/common/text_helpers.h"

namespace {

struct NamedKey {
    const char* name;
    HostKey key;
    uint8_t modifiers;  // keypad digits come with Num Lock on
};

// Names match in exact letter case. Centre and KP5 are the same key: without Num Lock it gives
// ASCII 00h, with it the digit 5, both with scan 4Ch.
constexpr NamedKey named_keys[] = {
    {"Enter", HostKey::enter, 0},
    {"Esc", HostKey::escape, 0},
    {"Backspace", HostKey::backspace, 0},
    {"Tab", HostKey::tab, 0},
    {"Space", HostKey::space, 0},
    {"Up", HostKey::up, 0},
    {"Down", HostKey::down, 0},
    {"Left", HostKey::left, 0},
    {"Right", HostKey::right, 0},
    {"Home", HostKey::home, 0},
    {"End", HostKey::end, 0},
    {"PgUp", HostKey::page_up, 0},
    {"PgDn", HostKey::page_down, 0},
    {"Ins", HostKey::insert, 0},
    {"Del", HostKey::del, 0},
    {"F1", HostKey::f1, 0},
    {"F2", HostKey::f2, 0},
    {"F3", HostKey::f3, 0},
    {"F4", HostKey::f4, 0},
    {"F5", HostKey::f5, 0},
    {"F6", HostKey::f6, 0},
    {"F7", HostKey::f7, 0},
    {"F8", HostKey::f8, 0},
    {"F9", HostKey::f9, 0},
    {"F10", HostKey::f10, 0},
    {"KP0", HostKey::keypad0, mod_num_lock},
    {"KP1", HostKey::keypad1, mod_num_lock},
    {"KP2", HostKey::keypad2, mod_num_lock},
    {"KP3", HostKey::keypad3, mod_num_lock},
    {"KP4", HostKey::keypad4, mod_num_lock},
    {"KP5", HostKey::keypad5, mod_num_lock},
    {"KP6", HostKey::keypad6, mod_num_lock},
    {"KP7", HostKey::keypad7, mod_num_lock},
    {"KP8", HostKey::keypad8, mod_num_lock},
    {"KP9", HostKey::keypad9, mod_num_lock},
    {"Centre", HostKey::keypad5, 0},
    {"KPMinus", HostKey::keypad_minus, 0},
    {"KPPlus", HostKey::keypad_plus, 0},
};

bool is_space(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

// Space is left out because it separates tokens; quoted text admits it by a check of its own.
bool printable(char c) { return c >= 0x21 && c <= 0x7E; }

// Shown in messages: the token as typed, with unprintable bytes as \xNN and
// cut short, so that a message never carries control characters.
std::string shown(const std::string& token) {
    static const char hex[] = "0123456789abcdef";
    std::string out;
    // The limit is tested before each byte, so an escape begun at 59 characters still comes out
    // whole, at 63.
    for (size_t i = 0; i < token.size() && out.size() < 60; ++i) {
        // Unsigned, so that a byte above 7Fh gives a hex index of 0 to 15 and not a negative one.
        unsigned char c = static_cast<unsigned char>(token[i]);
        if (c >= 0x20 && c < 0x7F) {
            out += static_cast<char>(c);
        } else {
            out += "\\x";
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    if (out.size() >= 60) out += "...";
    return out;
}

// The result is false in every case, so a caller can set the message and return in one statement.
bool fail(std::string& error, const char* what, const std::string& token) {
    error = std::string(what) + " '" + shown(token) + "'";
    return false;
}

// Shift is kept beside the pair because the pair may not show it: Up and Shift+Up both give 00h,
// 48h.
ScriptItem key_item(const BiosKey& k, bool shift) {
    ScriptItem item{};
    item.kind = ScriptItem::key;
    item.ascii = k.ascii;
    item.scan = k.scan;
    item.shift = shift;
    return item;
}

// A printable character with the modifiers pressed around it.
bool push_char(char c, uint8_t modifiers, std::vector<ScriptItem>& items) {
    char key_char = 0;
    uint8_t own = 0;
    if (!host_key_of_char(c, &key_char, &own)) return false;
    // The Shift a character needs by itself joins the modifiers of the token. '!' is the key '1'
    // with Shift and gives 21h, 02h; Ctrl with 'a' gives 01h, 1Eh.
    const uint8_t mods = static_cast<uint8_t>(modifiers | own);
    BiosKey k{};
    if (!bios_key_of(HostKey::character, key_char, mods, &k)) return false;
    items.push_back(key_item(k, (mods & mod_shift) != 0));
    return true;
}

// Takes plain decimal digits only: an empty string, a sign or a space fails, and *out is written
// only on success.
bool parse_count(const std::string& digits, int* out) {
    if (digits.empty()) return false;
    long long value = 0;
    for (char c : digits) {
        if (c < '0' || c > '9') return false;
        value = value * 10 + (c - '0');
        // Tested after every digit, so value stays far inside long long however long the digits
        // run.
        if (value > INT_MAX) return false;
    }
    *out = static_cast<int>(value);
    return true;
}

// "X,Y" or "X0,Y0,X1,Y1": screen pixels, x 0..639 and y 0..349.
bool parse_pixels(const std::string& text, int16_t* out, int wanted) {
    size_t at = 0;
    for (int i = 0; i < wanted; ++i) {
        // The last number takes all the rest of the text, so a surplus comma ends up in it and
        // parse_count refuses it: "1,2,3" with two wanted fails on "2,3".
        const size_t comma = i + 1 < wanted ? text.find(',', at) : text.size();
        if (comma == std::string::npos) return false;
        int value = 0;
        if (!parse_count(text.substr(at, comma - at), &value)) return false;
        // Even positions are x and odd ones y; the bound also makes the narrowing to int16_t
        // lossless.
        if (value > (i % 2 == 0 ? 639 : 349)) return false;
        out[i] = static_cast<int16_t>(value);
        at = comma + 1;
    }
    return true;
}

}  // namespace

// The forms are tried in turn: single character, quoted text, @ commands, then modifiers with a
// key. A failure leaves items as it was, since each form appends only once its token has proved
// good.
bool parse_key_token(const std::string& token, std::vector<ScriptItem>& items, std::string& error) {
    if (token.empty()) return fail(error, "empty token", token);

    // Comes before the other forms so that a lone quote, @ or # given as a token is typed as that
    // character.
    if (token.size() == 1) {
        if (printable(token[0]) && push_char(token[0], 0, items)) return true;
        return fail(error, "unknown token", token);
    }

    if (token.size() >= 2 && token.front() == '"') {
        if (token.back() != '"') return fail(error, "unterminated text", token);
        // Collected apart, so that an untypable character in the middle leaves none of the text in
        // items.
        std::vector<ScriptItem> typed;
        // Both quotes are skipped, so "" is valid and types nothing. A quote inside a token passed
        // in directly is typed like any other character.
        for (size_t i = 1; i + 1 < token.size(); ++i) {
            char c = token[i];
            if (!(c == ' ' || printable(c)) || !push_char(c, 0, typed))
                return fail(error, "untypable character in text", token);
        }
        items.insert(items.end(), typed.begin(), typed.end());
        return true;
    }

    // rfind with position 0 can match only at the start, which makes it a prefix test.
    if (token.rfind("@wait=", 0) == 0) {
        ScriptItem item{};
        item.kind = ScriptItem::wait;
        if (!parse_count(token.substr(6), &item.wait_count))
            return fail(error, "bad wait count in", token);
        items.push_back(item);
        return true;
    }

    if (token.rfind("@snap=", 0) == 0) {
        ScriptItem item{};
        item.kind = ScriptItem::snap;
        item.file = token.substr(6);
        // A zero byte is refused because it would cut the name short wherever it is used as a C
        // string.
        if (item.file.find('\0') != std::string::npos ||
            !(ends_with_ignoring_case(item.file, ".png") ||
              ends_with_ignoring_case(item.file, ".idx") ||
              ends_with_ignoring_case(item.file, ".cells")))
            return fail(error, "snapshot file must end in .png, .idx or .cells:", token);
        items.push_back(item);
        return true;
    }

    if (token.rfind("@signal=", 0) == 0) {
        ScriptItem item{};
        item.kind = ScriptItem::end_signal;
        const std::string name = token.substr(8);
        if (name == "HUP")
            item.signal_number = hang_up_signal;
        else if (name == "TERM")
            item.signal_number = terminate_signal;
        else
            return fail(error, "signal must be HUP or TERM:", token);
        items.push_back(item);
        return true;
    }

    if (token == "@close") {
        ScriptItem item{};
        item.kind = ScriptItem::close_window;
        items.push_back(item);
        return true;
    }

    const bool click = token.rfind("@click=", 0) == 0;
    if (click || token.rfind("@drag=", 0) == 0) {
        ScriptItem item{};
        item.kind = click ? ScriptItem::click : ScriptItem::drag;
        int16_t pixels[4] = {0, 0, 0, 0};
        if (!parse_pixels(token.substr(click ? 7 : 6), pixels, click ? 2 : 4))
            return fail(error, "bad pointer pixels (x 0..639, y 0..349) in", token);
        item.x0 = pixels[0];
        item.y0 = pixels[1];
        // A click repeats its point as the end point, so all four coordinates are set for both
        // kinds.
        item.x1 = click ? pixels[0] : pixels[2];
        item.y1 = click ? pixels[1] : pixels[3];
        items.push_back(item);
        return true;
    }

    // Modifier prefixes, then one key.
    uint8_t modifiers = 0;
    size_t at = 0;
    // Strips prefixes in any order, repeats included, until none matches at the current place.
    for (;;) {
        static const struct {
            const char* prefix;
            size_t length;
            uint8_t bit;
        } prefixes[] = {{"Shift+", 6, mod_shift}, {"Ctrl+", 5, mod_ctrl}, {"Alt+", 4, mod_alt}};
        bool matched = false;
        for (const auto& p : prefixes) {
            // Something must remain after the prefix: "Ctrl++" is Ctrl with the key '+', while
            // "Ctrl+" alone keeps its text and fails as unknown.
            if (token.compare(at, p.length, p.prefix) == 0 && token.size() > at + p.length) {
                modifiers |= p.bit;
                at += p.length;
                matched = true;
                break;
            }
        }
        if (!matched) break;
    }
    const std::string key = token.substr(at);

    // Break counts only with Ctrl among the modifiers; without it the name is in no table and the
    // token is refused.
    if (key == "Break" && (modifiers & mod_ctrl)) {
        ScriptItem item{};
        item.kind = ScriptItem::control_break;
        items.push_back(item);
        return true;
    }
    if (at > 0 && key.size() == 1 && printable(key[0])) {
        if (push_char(key[0], modifiers, items)) return true;
        return fail(error, "unknown token", token);
    }
    for (const NamedKey& n : named_keys) {
        if (key == n.name) {
            BiosKey k{};
            // The table's Num Lock joins the typed modifiers, and Shift inverts it: KP7 gives the
            // digit 7, Shift+KP7 gives Home (00h, 47h).
            if (!bios_key_of(n.key, 0, static_cast<uint8_t>(modifiers | n.modifiers), &k))
                return fail(error, "unknown token", token);
            items.push_back(key_item(k, (modifiers & mod_shift) != 0));
            return true;
        }
    }
    return fail(error, "unknown token", token);
}

// Splits the text into tokens and hands each to parse_key_token. Items gather in a vector of their
// own, so a script with an error adds nothing to the caller's list.
bool parse_key_script(const std::string& text, std::vector<ScriptItem>& items, std::string& error) {
    std::vector<ScriptItem> parsed;
    size_t i = 0;
    const size_t n = text.size();
    while (i < n) {
        const char c = text[i];
        if (is_space(c)) {
            ++i;
            continue;
        }
        // A # starts a comment only where a token could start; inside an unquoted token, as in
        // a#b, it belongs to the token.
        if (c == '#') {
            while (i < n && text[i] != '\n') ++i;
            continue;
        }
        size_t end = i;
        while (end < n && !is_space(text[end])) ++end;
        if (c == '"') {
            // Text runs to the next quote on the same line, spaces included.
            size_t close = i + 1;
            while (close < n && text[close] != '"' && text[close] != '\n') ++close;
            if (close < n && text[close] == '"') {
                // After the closing quote only white space, a comment or the end of the script may
                // follow; anything else is reported together with the text.
                if (close + 1 < n && !is_space(text[close + 1]) && text[close + 1] != '#') {
                    size_t junk = close + 1;
                    while (junk < n && !is_space(text[junk])) ++junk;
                    return fail(error, "unknown token", text.substr(i, junk - i));
                }
                // Replaces the end found at the first white space, which may lie inside the
                // quotes.
                end = close + 1;
            } else if (end - i != 1) {
                // With no closing quote on the line, a quote standing alone still passes on as the
                // quote character; one with text attached is an error.
                return fail(error, "unterminated text", text.substr(i, close - i));
            }
        }
        if (!parse_key_token(text.substr(i, end - i), parsed, error)) return false;
        // end lies beyond i here, since the token holds at least its first character, so the loop
        // always moves on.
        i = end;
    }
    items.insert(items.end(), parsed.begin(), parsed.end());
    return true;
}
