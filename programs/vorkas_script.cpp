// vorkas-script: the whole program on the headless machine, its keys from a
// script, its screen written to files on request.
//
//   vorkas-script [--keys FILE] [--screen FILE] [--clock N] [--tick S]
//                 [--equipment N] [--printer FILE] [--threads N] [TOKEN ...]
//
// Status 2 for bad arguments or keys, 3 when the keys run out, 4 instead of
// 0 or 3 when a screen file could not be written; otherwise the explorer's own.
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "app/startup.h"
#include "companions/program_cli.h"
#include "platform/common/key_script.h"
#include "platform/common/text_helpers.h"
#include "platform/headless/headless.h"
#include "render/renderer.h"

namespace {

[[noreturn]] void usage_error(const std::string& message) {
    std::fprintf(stderr, "vorkas-script: %s\n", message.c_str());
    std::fputs("Run with --help for the usage.\n", stderr);
    std::exit(2);
}

bool screen_name_ok(const std::string& name) {
    for (const char* ending : {".png", ".idx", ".cells"})
        if (ends_with_ignoring_case(name, ending)) return true;
    return false;
}

// A key script longer than this is refused rather than read on: an endless
// or huge input (a device, a FIFO, a sparse file) cannot take all memory.
constexpr std::size_t max_keys_bytes = 16u << 20;

// The script's text, read at most to the limit. False with the reason in
// *error when it cannot be read or is too long.
bool read_keys_file(const std::string& path, std::string* text, std::string* error) {
    std::FILE* in = path == "-" ? stdin : std::fopen(path.c_str(), "rb");
    if (!in) {
        *error = "cannot read key file '" + path + "': " + std::strerror(errno);
        return false;
    }
    text->clear();
    char buffer[65536];
    bool failed = false, too_long = false;
    for (;;) {
        const std::size_t n = std::fread(buffer, 1, sizeof buffer, in);
        if (text->size() + n > max_keys_bytes) {
            too_long = true;
            break;
        }
        text->append(buffer, n);
        if (n < sizeof buffer) {
            failed = std::ferror(in) != 0;
            break;
        }
    }
    if (in != stdin) std::fclose(in);
    if (too_long)
        *error = "key file '" + path + "' is longer than " + std::to_string(max_keys_bytes >> 20) +
                 " MiB";
    else if (failed)
        *error = "cannot read key file '" + path + "'";
    return !too_long && !failed;
}

}  // namespace

namespace {

int run(int argc, char** argv) {
    CLI::App app{
        "Runs the whole explorer on the headless machine: its keys come from a script (--keys)\n"
        "and the TOKENs (key names such as Enter, Shift+Up, Ctrl+Break, \"TEXT\", @wait=N,\n"
        "@snap=FILE), its screen is written to files on request.",
        "vorkas-script"};
    std::string keys_file, screen_file, printer_file;
    int32_t clock = 0, tick = 0;
    int equipment = 2;
    int threads = 0;
    std::vector<std::string> tokens;
    app.add_option("--keys", keys_file, "a key script to read (- for standard input)");
    app.add_option("--screen", screen_file,
                   "write the screen at the end to FILE (.png, .idx or .cells)")
        ->check(
            [](const std::string& name) {
                return screen_name_ok(name)
                           ? std::string()
                           : "screen file must end in .png, .idx or .cells: '" + name + "'";
            },
            "FILE");
    app.add_option("--printer", printer_file, "where the printer's bytes go")
        ->check(
            [](const std::string& name) {
                return name.empty() ? std::string("empty printer file name") : std::string();
            },
            "FILE");
    app.add_option("--clock", clock, "the calendar clock's first value in seconds");
    app.add_option("--tick", tick, "seconds the clock moves on each reading");
    app.add_option("--equipment", equipment, "the BIOS equipment list's display bits (0..3)")
        ->check(CLI::Range(0, 3));
    app.add_option("--threads", threads, "render threads (0, the default: one per core)")
        ->check(CLI::Range(0, 1024));
    app.add_option("TOKEN", tokens, "keys, in order, after those of the script");
    if (const int status = parse_arguments(app, argc, argv); status >= 0) return status;

    std::vector<ScriptItem> items;
    std::string error;
    if (app.count("--keys") > 0) {
        std::string text;
        if (!read_keys_file(keys_file, &text, &error)) usage_error(error);
        if (!parse_key_script(text, items, error)) usage_error(keys_file + ": " + error);
    }
    for (const std::string& token : tokens)
        if (!parse_key_token(token, items, error)) usage_error(error);

    set_render_threads(threads);
    headless_reset();
    headless_set_clock(clock, tick);
    headless_set_equipment(static_cast<uint16_t>(equipment));
    if (app.count("--printer") > 0) headless_set_printer_file(printer_file.c_str());
    if (app.count("--screen") > 0) headless_set_screen_file(screen_file.c_str());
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
            case ScriptItem::end_signal:
                headless_push_signal(item.signal_number);
                break;
            case ScriptItem::close_window:
                headless_push_close();
                break;
            case ScriptItem::click:
            case ScriptItem::drag:
                headless_push_pointer(item);
                break;
        }
    }
    vorkas_main();
}

}  // namespace

int main(int argc, char** argv) {
    return run_guarded("vorkas-script", [&] { return run(argc, argv); });
}
