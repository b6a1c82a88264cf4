// The machine without a screen or a keyboard: keys come from a script, the
// screen goes to files on request, standard output can be captured, and the
// end of the process can be turned into a call (for tests).
//
// It implements platform.h's keyboard, pointer, console, exit, breaks and
// ends (the shared pending calls, the host's end signals), clock, equipment,
// pacing and presenting (none); the files and the printer are the host's
// and the shared pieces', and there is no shell.
#include "platform/headless/headless.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <string>

#include "platform/common/host.h"
#include "platform/common/key_script.h"
#include "platform/common/pending.h"
#include "platform/common/printer_file.h"
#include "platform/common/screen_image.h"
#include "platform/common/window_view.h"
#include "platform/platform.h"

namespace {

struct Headless {
    std::deque<ScriptItem> queue;
    uint32_t clock = 0;  // unsigned: a long run wraps instead of overflowing
    uint32_t tick = 0;
    uint16_t video_bits = 2;
    std::string screen_file;
    bool capture = false;
    std::string captured;
    void (*exit_hook)(int) = nullptr;
    bool last_key_shift = false;
    std::string title;
};

Headless& machine() {
    static Headless h;
    return h;
}

void flush_all() {
    std::fflush(stdout);
    printer_file_close();
}

// A screen file (a snap or --screen) that could not be written: said on
// standard error when it happens, and the run's status says it at the end.
constexpr int status_screen_not_written = 4;
bool screen_not_written = false;

void write_screen_or_say(const std::string& file) {
    if (write_screen_file(file.c_str()) != 0) return;
    std::fprintf(stderr, "vorkas-script: the screen could not be written to %s\n", file.c_str());
    std::fflush(stderr);
    screen_not_written = true;
}

[[noreturn]] void end_process(int status) {
    if (screen_not_written && (status == 0 || status == 3)) status = status_screen_not_written;
    flush_all();
    if (void (*hook)(int) = machine().exit_hook) hook(status);
    std::exit(status);
}

// The default action of the interrupt signal: the process ends as killed by
// it (status 130 to a shell).
[[noreturn]] void default_break() {
    flush_all();
    if (void (*hook)(int) = machine().exit_hook) hook(128 + SIGINT);
    end_as_interrupted();
}

[[noreturn]] void default_close() { end_process(0); }

const bool default_break_set = (pending_set_default_break(default_break), true);
const bool default_close_set = (pending_set_default_close(default_close), true);

// Every entry point starts here.
void platform_call() {
    (void)default_break_set;
    (void)default_close_set;
    pending_deliver();
}

// Acts on the snapshots and breaks at the front of the queue. For a key test,
// a pending wait answers "no key" (returns false); a read passes over waits.
// Pointer actions are passed over unless for_pointer, which stops at one.
// Returns true with a key (or that pointer action) at the front, false when
// none is to be had now.
bool reach_key(bool for_read, bool for_pointer = false) {
    Headless& h = machine();
    platform_call();
    while (!h.queue.empty()) {
        ScriptItem& item = h.queue.front();
        switch (item.kind) {
            case ScriptItem::key:
                return true;
            case ScriptItem::click:
            case ScriptItem::drag:
                if (for_pointer) return true;
                h.queue.pop_front();
                break;
            case ScriptItem::snap: {
                std::string file = item.file;
                h.queue.pop_front();
                write_screen_or_say(file);
                break;
            }
            case ScriptItem::control_break:
                h.queue.pop_front();
                pending_note_break();
                pending_deliver_break();
                break;
            case ScriptItem::end_signal: {
                const int signal_number = item.signal_number;
                h.queue.pop_front();
                raise_end_signal(signal_number);
                pending_deliver_end_signal();
                break;
            }
            case ScriptItem::close_window:
                h.queue.pop_front();
                pending_note_close();
                pending_deliver_close();
                break;
            case ScriptItem::wait:
                if (!for_read && item.wait_count > 0) {
                    --item.wait_count;
                    return false;
                }
                h.queue.pop_front();
                break;
        }
    }
    return false;
}

}  // namespace

// ---- control -----------------------------------------------------------------

void headless_reset() {
    printer_file_set_path(nullptr);
    if (pending_end_handler_set()) catch_end_signals(false);
    pending_reset();
    machine() = Headless{};
    screen_not_written = false;
    std::memset(&display_memory, 0, sizeof display_memory);
}

void headless_push_key(uint8_t ascii, uint8_t scan, bool shift) {
    ScriptItem item{};
    item.kind = ScriptItem::key;
    item.ascii = ascii;
    item.scan = scan;
    item.shift = shift;
    machine().queue.push_back(item);
}

void headless_push_break() {
    ScriptItem item{};
    item.kind = ScriptItem::control_break;
    machine().queue.push_back(item);
}

void headless_push_wait(int key_tests) {
    ScriptItem item{};
    item.kind = ScriptItem::wait;
    item.wait_count = key_tests < 0 ? 0 : key_tests;
    machine().queue.push_back(item);
}

void headless_push_snap(const char* file) {
    ScriptItem item{};
    item.kind = ScriptItem::snap;
    item.file = file ? file : "";
    machine().queue.push_back(item);
}

void headless_push_signal(int signal_number) {
    ScriptItem item{};
    item.kind = ScriptItem::end_signal;
    item.signal_number = signal_number;
    machine().queue.push_back(item);
}

void headless_push_close() {
    ScriptItem item{};
    item.kind = ScriptItem::close_window;
    machine().queue.push_back(item);
}

void headless_push_pointer(const ScriptItem& click_or_drag) {
    machine().queue.push_back(click_or_drag);
}

const std::string& headless_title() { return machine().title; }

void headless_set_clock(int32_t start, int32_t tick) {
    machine().clock = static_cast<uint32_t>(start);
    machine().tick = static_cast<uint32_t>(tick);
}

void headless_set_equipment(uint16_t bits) { machine().video_bits = bits & 3; }

void headless_set_printer_file(const char* path) { printer_file_set_path(path); }

void headless_set_screen_file(const char* path) { machine().screen_file = path ? path : ""; }

void headless_capture_stdout(bool on) { machine().capture = on; }

const std::string& headless_stdout() { return machine().captured; }

void headless_set_exit_hook(void (*hook)(int status)) { machine().exit_hook = hook; }

// ---- the platform interface ----------------------------------------------------

// The end of a scripted run: the screen to its file, status 3.
[[noreturn]] static void keys_ran_out() {
    Headless& h = machine();
    if (!h.screen_file.empty()) write_screen_or_say(h.screen_file);
    std::fputs("vorkas-script: keys ran out\n", stderr);
    std::fflush(stderr);
    end_process(3);
}

static void take_key(uint8_t* ascii, uint8_t* scan) {
    Headless& h = machine();
    const ScriptItem item = h.queue.front();
    h.queue.pop_front();
    h.last_key_shift = item.shift;
    if (ascii) *ascii = item.ascii;
    if (scan) *scan = item.scan;
}

void plat_read_key(uint8_t* ascii, uint8_t* scan) {
    if (!reach_key(true)) keys_ran_out();
    take_key(ascii, scan);
}

int plat_read_key_or_pointer(uint8_t* ascii, uint8_t* scan, PointerAction* action) {
    Headless& h = machine();
    if (!reach_key(true, true)) keys_ran_out();
    const ScriptItem& item = h.queue.front();
    if (item.kind == ScriptItem::key) {
        take_key(ascii, scan);
        return 0;
    }
    action->kind = item.kind == ScriptItem::click ? PointerAction::click : PointerAction::drag;
    action->x0 = item.x0;
    action->y0 = item.y0;
    action->x1 = item.x1;
    action->y1 = item.y1;
    h.queue.pop_front();
    return 1;
}

void plat_show_picture(const char* name, int rows_done, int rows_total) {
    machine().title = window_title(name, rows_done, rows_total);
}

uint8_t plat_shift_flags() {
    platform_call();
    return machine().last_key_shift ? 0x02 : 0x00;
}

int plat_key_waiting() { return reach_key(false) ? 1 : 0; }

void plat_write_stdout(const char* text, size_t length) {
    platform_call();
    if (!text || length == 0) return;
    Headless& h = machine();
    if (h.capture)
        h.captured.append(text, length);
    else
        std::fwrite(text, 1, length, stdout);
}

void plat_exit(int status) { end_process(status); }

void plat_set_break_handler(void (*handler)(int)) { pending_set_break_handler(handler); }

void plat_set_end_handler(void (*handler)(int signal_number)) {
    pending_set_end_handler(handler);
    catch_end_signals(handler != nullptr);
}

void plat_set_close_handler(void (*handler)()) { pending_set_close_handler(handler); }

int32_t plat_clock_seconds() {
    platform_call();
    Headless& h = machine();
    const uint32_t now = h.clock;
    h.clock += h.tick;
    return static_cast<int32_t>(now);
}

uint16_t plat_equipment_list() {
    platform_call();
    return static_cast<uint16_t>(machine().video_bits << 4);
}

int plat_run_shell() {
    platform_call();
    return 0;
}
