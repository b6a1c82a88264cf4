// The key-script language of vorkas-script: characters, named keys with
// modifiers, "TEXT", Ctrl+Break, @wait=N, @snap=FILE, @signal=HUP or TERM
// (the real signal, raised at that point), @close (a request to close the
// window), # comments.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

struct ScriptItem {
    enum Kind : uint8_t { key, control_break, wait, snap, end_signal, close } kind;
    uint8_t ascii;
    uint8_t scan;
    bool shift;
    int wait_count;
    int signal_number;  // end_signal: SIGHUP or SIGTERM
    std::string file;
};

// Appends the items of text to items; on an unknown token returns false
// with error naming it.
bool parse_key_script(const std::string& text, std::vector<ScriptItem>& items, std::string& error);
// One token (as on the command line).
bool parse_key_token(const std::string& token, std::vector<ScriptItem>& items, std::string& error);
