// The key-script language of vorkas-script: characters, named keys with
// modifiers, "TEXT", Ctrl+Break, @wait=N and @snap=FILE, the pointer's
// @click=X,Y and @drag=X0,Y0,X1,Y1 (screen pixels), @signal=HUP or TERM (the
// real signal, raised at that point), @close (a request to close the
// window), # comments.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

// The numbers of SIGHUP and SIGTERM on POSIX systems, which the explorer
// also ends with (128 + the number) on hosts that have no such signals.
constexpr int hang_up_signal = 1;
constexpr int terminate_signal = 15;

struct ScriptItem {
    enum Kind : uint8_t {
        key,
        control_break,
        wait,
        snap,
        click,
        drag,
        end_signal,
        close_window
    } kind;
    uint8_t ascii;
    uint8_t scan;
    bool shift;
    int wait_count;
    int signal_number;  // end_signal: hang_up_signal or terminate_signal
    std::string file;
    int16_t x0, y0, x1, y1;  // click and drag: screen pixels
};

// Appends the items of text to items; on an unknown token returns false
// with error naming it.
bool parse_key_script(const std::string& text, std::vector<ScriptItem>& items, std::string& error);
// One token (as on the command line).
bool parse_key_token(const std::string& token, std::vector<ScriptItem>& items, std::string& error);
