// vorkas-script: the whole program on the headless machine, its keys from a
// script, its screen written to files on request.
//
//   vorkas-script [--keys FILE] [--screen FILE] [--clock N] [--tick S]
//                 [--equipment N] [--printer FILE] [TOKEN ...]
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "app/startup.h"
#include "platform/headless/headless.h"
#include "platform/headless/key_script.h"

namespace {

// Never returns, so callers go on without a check and the value lambda in main needs no return on
// its error path.
[[noreturn]] void usage_error(const std::string& message) {
    std::fprintf(stderr, "vorkas-script: %s\n", message.c_str());
    std::fputs(
        "usage: vorkas-script [--keys FILE] [--screen FILE] [--clock N] [--tick S] "
        "[--equipment N] [--printer FILE] [TOKEN ...]\n",
        stderr);
    std::exit(2);
}

// Both limits are included, and *out is written only on success.
bool parse_int(const std::string& text, long long low, long long high, long long* out) {
    if (text.empty()) return false;
    // strtoll reports overflow only through errno and never clears it, so an old error would
    // otherwise refuse a good number.
    errno = 0;
    char* end = nullptr;
    long long v = std::strtoll(text.c_str(), &end, 10);
    // end must reach the end of the text: "12x" stops at the x and is refused.
    if (errno != 0 || end != text.c_str() + text.size() || v < low || v > high) return false;
    *out = v;
    return true;
}

// Capitals count as small letters, so "SHOT.PNG" passes. The name must be longer than its ending:
// ".png" alone is refused.
bool screen_name_ok(const std::string& name) {
    for (const char* ending : {".png", ".idx", ".cells"}) {
        size_t m = std::strlen(ending);
        if (name.size() <= m) continue;
        bool same = true;
        for (size_t i = 0; i < m; ++i) {
            // Compares the tail of the name: for "a.png" and ".png", m is 4 and the first
            // character looked at is name[1], the dot.
            char c = name[name.size() - m + i];
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
            if (c != ending[i]) same = false;
        }
        if (same) return true;
    }
    return false;
}

// The name "-" stands for standard input. False means the source could not be opened or read; an
// empty one is no error.
bool read_keys_file(const std::string& path, std::string* text) {
    if (path == "-") {
        text->assign(std::istreambuf_iterator<char>(std::cin), std::istreambuf_iterator<char>());
        return !std::cin.bad();
    }
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    std::ostringstream s;
    s << in.rdbuf();
    // Only the input stream is tested. Copying an empty file sets the fail bit on s, which must
    // not count as a read error.
    if (in.bad()) return false;
    *text = s.str();
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    std::string keys_file, screen_file, printer_file;
    bool have_keys = false, have_screen = false, have_printer = false;
    bool have_clock = false, have_tick = false, have_equipment = false;
    // The values used when an option is absent; all three are handed to the machine either way.
    long long clock = 0, tick = 0, equipment = 2;
    std::vector<std::string> tokens;

    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // Everything not starting with two dashes is a script token, a lone "-" included. A bare
        // "--" goes on and ends as an unknown option.
        if (arg.size() < 2 || arg.compare(0, 2, "--") != 0) {
            tokens.push_back(arg);
            continue;
        }
        // Takes the next argument whatever it looks like and moves i past it, so "--keys --screen"
        // reads a key file named "--screen".
        auto value = [&]() -> std::string {
            if (i + 1 >= argc) usage_error("missing value after " + arg);
            return argv[++i];
        };
        auto once = [&](bool* seen) {
            if (*seen) usage_error(arg + " given twice");
            *seen = true;
        };
        if (arg == "--keys") {
            once(&have_keys);
            keys_file = value();
        } else if (arg == "--screen") {
            once(&have_screen);
            screen_file = value();
            if (!screen_name_ok(screen_file))
                usage_error("screen file must end in .png, .idx or .cells: '" + screen_file + "'");
        } else if (arg == "--printer") {
            once(&have_printer);
            printer_file = value();
            if (printer_file.empty()) usage_error("empty printer file name");
        } else if (arg == "--clock") {
            once(&have_clock);
            std::string v = value();
            // The limits are those of int32_t, so the cast further down can't change the number.
            if (!parse_int(v, INT32_MIN, INT32_MAX, &clock))
                usage_error("bad --clock value '" + v + "'");
        } else if (arg == "--tick") {
            once(&have_tick);
            std::string v = value();
            if (!parse_int(v, INT32_MIN, INT32_MAX, &tick))
                usage_error("bad --tick value '" + v + "'");
        } else if (arg == "--equipment") {
            once(&have_equipment);
            std::string v = value();
            if (!parse_int(v, 0, 3, &equipment))
                usage_error("bad --equipment value '" + v + "' (0..3)");
        } else {
            usage_error("unknown option '" + arg + "'");
        }
    }

    // The key file's items come first and the tokens after them, wherever --keys stands: "A --keys
    // f B" plays f, then A, then B.
    std::vector<ScriptItem> items;
    std::string error;
    if (have_keys) {
        std::string text;
        if (!read_keys_file(keys_file, &text))
            usage_error("cannot read key file '" + keys_file + "'");
        if (!parse_key_script(text, items, error)) usage_error(keys_file + ": " + error);
    }
    for (const std::string& token : tokens)
        if (!parse_key_token(token, items, error)) usage_error(error);

    // The whole script has been parsed by now, so a mistake in its last token stops the program
    // before the machine is touched.
    headless_reset();
    headless_set_clock(static_cast<int32_t>(clock), static_cast<int32_t>(tick));
    headless_set_equipment(static_cast<uint16_t>(equipment));
    if (have_printer) headless_set_printer_file(printer_file.c_str());
    if (have_screen) headless_set_screen_file(screen_file.c_str());
    // Queues the script in order, before the program starts to read keys. A new kind of item needs
    // a case here; without one it would be dropped silently.
    for (const ScriptItem& item : items) {
        switch (item.kind) {
            case ScriptItem::key:
                headless_push_key(item.ascii, item.scan, item.shift);
                break;
            case ScriptItem::control_break:
                headless_push_break();
                break;
            case ScriptItem::wait:
                headless_push_wait(item.wait_count);
                break;
            case ScriptItem::snap:
                headless_push_snap(item.file.c_str());
                break;
            // Both pointer kinds pass the whole item on, with its kind, so the callee can tell
            // them apart.
            case ScriptItem::click:
            case ScriptItem::drag:
                headless_push_pointer(item);
                break;
        }
    }
    vorkas_main();
}
