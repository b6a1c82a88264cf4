// The window back end: the screen in a resizable SDL window, the keyboard
// and the pointer from its events, the bell through SDL audio, and the rest
// from the host system. Single-threaded: events are taken in whenever the
// program asks for a key or tests for one, and the screen is presented from
// there; while the program waits for a key it sleeps until an event comes.
//
// It implements every function of platform.h but the files, the printer and
// the display memory (the host's and the shared pieces'):
//   keyboard, pointer ..... input.cpp into the shared input queue
//   console, bell ......... standard output; BEL through bell.cpp
//   exit, breaks, ends .... the shared pending calls, the host's signals
//   pacing, presenting .... window.cpp
//   clock, equipment ...... here; the shell is the host's
#include <SDL.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#include "platform/common/host.h"
#include "platform/common/input_queue.h"
#include "platform/common/pending.h"
#include "platform/common/printer_file.h"
#include "platform/common/window_view.h"
#include "platform/platform.h"
#include "platform/sdl/sdl_backend.h"
#include "platform/sdl/window_options.h"

namespace {

WindowOptions options;
ScreenshotWriter screenshot_writer = nullptr;
bool held = false;
bool signals_caught = false;
std::atomic<bool> window_up{false};
Uint64 pace_start_ms = 0;

// On the host's signal thread: an event, so that a sleeping wait wakes.
void wake_window() {
    if (!window_up.load()) return;
    SDL_Event event;
    SDL_zero(event);
    event.type = SDL_USEREVENT;
    SDL_PushEvent(&event);
}

[[noreturn]] void end_by_break() { end_process(130); }
[[noreturn]] void end_by_close() { end_process(0); }

// P confirms in the title, as F12 does.
void notice_print(bool whole) {
    const std::string file = printer_file_path();
    show_notice(whole ? "Vorkas \u2014 printed to " + file
                      : "Vorkas \u2014 the printer file " + file + " could not be written");
}

void catch_signals() {
    if (signals_caught) return;
    signals_caught = true;
    pending_set_default_break(end_by_break);
    pending_set_default_close(end_by_close);
    printer_file_on_job_end(notice_print);
    wake_on_signals(wake_window);
    catch_interrupt();
}

// Every entry point starts here.
void platform_call() {
    catch_signals();
    pending_deliver();
}

// Opens the window on first use; without one there is no program to run.
void require_window() {
    if (open_window()) {
        window_up.store(true);
        return;
    }
    std::printf("vorkas: cannot open a window: %s\n", SDL_GetError());
    end_process(1);
}

// One round of the event loop: events, a due present, a pending hang-up,
// termination, break or close.
void service_window() {
    require_window();
    pump_events();
    present_if_due();
    update_title();
    close_audio_when_played();
    pending_deliver();
    pending_deliver_close();
}

// Sleeps until an event comes, or until a present, the end of a title's
// notice or the bell's end is due; nothing wakes an idle window.
void wait_for_event() {
    const Uint64 now = SDL_GetTicks64();
    Sint64 timeout = window_idle_ms(now);
    const Sint64 bell = bell_idle_ms(now);
    if (bell >= 0 && (timeout < 0 || bell < timeout)) timeout = bell;
    if (timeout < 0)
        SDL_WaitEvent(nullptr);
    else
        SDL_WaitEventTimeout(nullptr, static_cast<int>(timeout) + 1);
}

// Waits for the first input that counts: a key, or with pointer a pointer action.
void wait_for_input(bool pointer) {
    for (;;) {
        service_window();
        if (!pointer) input_drop_leading_pointer_actions();
        if (!input_empty()) return;
        wait_for_event();
    }
}

}  // namespace

const WindowOptions& chosen_options() { return options; }

bool write_screenshot(const ScreenshotRequest& request, std::string* name_or_reason) {
    if (screenshot_writer != nullptr) return screenshot_writer(request, name_or_reason);
    *name_or_reason = "this program takes no screenshots";
    return false;
}

// The window is left to the end of the process rather than torn down: SDL's
// teardown can make a request on a window the X server has already let go,
// and Xlib's answer to that error is to end the process with status 1,
// whatever status the program was ending with.
void end_process(int status) {
    save_settings();
    printer_file_close();
    std::fflush(stdout);
    std::fflush(stderr);
    std::_Exit(status);
}

// ---- the window program's controls ---------------------------------------------

void window_set_options(const WindowOptions& chosen) { options = chosen; }

void window_set_screenshot_writer(ScreenshotWriter writer) { screenshot_writer = writer; }

void window_hold(bool hold) { held = hold; }

// ---- the platform interface ------------------------------------------------------

void plat_read_key(uint8_t* ascii, uint8_t* scan) {
    platform_call();
    wait_for_input(false);
    const Input input = input_take();
    *ascii = input.key.ascii;
    *scan = input.key.scan;
}

int plat_read_key_or_pointer(uint8_t* ascii, uint8_t* scan, PointerAction* action) {
    platform_call();
    wait_for_input(true);
    const Input input = input_take();
    if (input.pointer) {
        *action = input.action;
        return 1;
    }
    *ascii = input.key.ascii;
    *scan = input.key.scan;
    return 0;
}

void plat_show_picture(const char* name, int rows_done, int rows_total) {
    set_title_picture(window_title(name, rows_done, rows_total));
}

uint8_t plat_shift_flags() {
    platform_call();
    require_window();
    pump_events();
    SDL_Keymod mod = SDL_GetModState();
    uint8_t flags = 0;
    if (mod & KMOD_RSHIFT) flags |= 0x01;
    if (mod & KMOD_LSHIFT) flags |= 0x02;
    if (mod & KMOD_CTRL) flags |= 0x04;
    if (mod & KMOD_ALT) flags |= 0x08;
    if (mod & KMOD_SCROLL) flags |= 0x10;
    if (mod & KMOD_NUM) flags |= 0x20;
    if (mod & KMOD_CAPS) flags |= 0x40;
    pending_deliver_break();
    return flags;
}

int plat_key_waiting() {
    platform_call();
    if (held) return 0;
    service_window();
    input_drop_leading_pointer_actions();
    return input_empty() ? 0 : 1;
}

void plat_pace(int step, int steps) {
    platform_call();
    require_window();
    constexpr Uint64 effect_ms = 1000;
    if (steps <= 0) return;
    Uint64 now = SDL_GetTicks64();
    if (step == 0) pace_start_ms = now;
    Uint64 target =
        pace_start_ms + effect_ms * static_cast<Uint64>(step + 1) / static_cast<Uint64>(steps);
    // Sleeps only in whole milliseconds, so most steps run straight on.
    if (target > now + 1) SDL_Delay(static_cast<Uint32>(target - now));
    service_window();
}

void plat_present() {
    if (!window_is_open()) return;
    pump_events();
    present_if_due();
    update_title();
}

void plat_write_stdout(const char* text, size_t length) {
    platform_call();
    std::fwrite(text, 1, length, stdout);
    std::fflush(stdout);
    if (std::memchr(text, 7, length) != nullptr) sound_bell();
}

void plat_exit(int status) { end_process(status); }

void plat_set_break_handler(void (*handler)(int)) {
    catch_signals();
    pending_set_break_handler(handler);
}

void plat_set_end_handler(void (*handler)(int signal_number)) {
    pending_set_end_handler(handler);
    catch_end_signals(handler != nullptr);
}

void plat_set_close_handler(void (*handler)()) { pending_set_close_handler(handler); }

int32_t plat_clock_seconds() {
    platform_call();
    return static_cast<int32_t>(std::time(nullptr));
}

uint16_t plat_equipment_list() {
    platform_call();
    require_window();
    return 2 << 4;  // 80 x 25 colour: the window shows the colour adapter
}

int plat_run_shell() {
    platform_call();
    const int result = run_user_shell();
    force_present();
    return result;
}
