// The window back end: the screen in a resizable SDL window, the keyboard
// from its key events, the bell through SDL audio, and the rest from the
// host system. Single-threaded: events are pumped whenever the program asks
// for a key or tests for one, and the screen is presented from there.
#include <SDL.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <vector>

#include "platform/common/keymap.h"
#include "platform/common/printer_file.h"
#include "platform/common/screen_image.h"
#include "platform/platform.h"

namespace {

// ---- state ------------------------------------------------------------------

constexpr int window_width = 640;  // logical pixels: 350 lines shown as 480
constexpr int window_height = 480;
constexpr Uint64 frame_interval_ms = 16;  // about 60 presents a second
constexpr int key_buffer_size = 16;       // the BIOS keeps 15; near enough

SDL_Window* window = nullptr;
SDL_Renderer* renderer = nullptr;
SDL_Texture* texture = nullptr;
bool window_failed = false;

std::vector<uint32_t> frame;  // what the screen holds now
std::vector<uint32_t> shown;  // what was last presented
bool present_forced = true;   // the window needs drawing whatever the screen holds
Uint64 last_present_ms = 0;
DisplayMemory presented_memory;  // the adapter's memory at the last render

BiosKey key_buffer[key_buffer_size];
int key_head = 0;
int key_count = 0;

volatile std::sig_atomic_t break_pending = 0;
void (*break_handler)(int) = nullptr;
bool signals_installed = false;
volatile std::sig_atomic_t end_signal_pending = 0;  // SIGHUP or SIGTERM not yet acted on
void (*end_handler)(int) = nullptr;
bool close_pending = false;  // the window was asked to close
void (*close_handler)() = nullptr;

SDL_AudioDeviceID audio_device = 0;
bool audio_failed = false;

Uint64 pace_start_ms = 0;

// ---- control-break ------------------------------------------------------------

extern "C" void on_interrupt_signal(int) { break_pending = 1; }
extern "C" void on_end_signal(int signal_number) { end_signal_pending = signal_number; }

void set_end_signals(void (*action)(int)) {
    struct sigaction sa;
    std::memset(&sa, 0, sizeof sa);
    sa.sa_handler = action;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    sigaction(SIGHUP, &sa, nullptr);
    sigaction(SIGTERM, &sa, nullptr);
}

void install_signals() {
    if (signals_installed) return;
    signals_installed = true;
    struct sigaction action;
    std::memset(&action, 0, sizeof action);
    action.sa_handler = on_interrupt_signal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGINT, &action, nullptr);
}

// The window is left to the end of the process rather than torn down: SDL's
// teardown can make a request on a window the X server has already let go,
// and Xlib's answer to that error is to end the process with status 1,
// whatever status the program was ending with.
[[noreturn]] void end_process(int status) {
    printer_file_close();
    std::fflush(stdout);
    std::fflush(stderr);
    std::_Exit(status);
}

// Acts on a break that arrived since the last platform call. As with signal(),
// the handler is reset to the default before it runs.
void deliver_break() {
    if (!break_pending) return;
    break_pending = 0;
    void (*handler)(int) = break_handler;
    break_handler = nullptr;
    if (handler == nullptr) end_process(130);
    handler(SIGINT);
}

void deliver_end_signal() {
    const int signal_number = end_signal_pending;
    if (signal_number == 0) return;
    end_signal_pending = 0;
    if (end_handler != nullptr) end_handler(signal_number);
}

// A close of the window is acted on where a key is looked for, as the key
// Q would be.
void deliver_close() {
    if (!close_pending) return;
    close_pending = false;
    if (close_handler != nullptr) {
        close_handler();
        return;
    }
    break_pending = 1;
    deliver_break();
}

// Every entry point starts here.
void platform_call() {
    install_signals();
    deliver_end_signal();
    deliver_break();
}

// ---- the window ----------------------------------------------------------------

bool open_window() {
    if (window != nullptr) return true;
    if (window_failed) return false;
    // The interrupt signal is ours: it becomes a control-break, not a quit event.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    // Closing the window comes as its close event alone, not a second time
    // as a quit event, so one close is never taken for two.
    SDL_SetHint(SDL_HINT_QUIT_ON_LAST_WINDOW_CLOSE, "0");
    if (SDL_Init(SDL_INIT_VIDEO) != 0) {
        window_failed = true;
        return false;
    }
    // With no display SDL falls back to drivers that draw nowhere; a window
    // nobody can see would wait for keys for ever. Only asked for by name
    // (SDL_VIDEODRIVER) are they taken.
    const char* driver = SDL_GetCurrentVideoDriver();
    const char* wanted = SDL_getenv("SDL_VIDEODRIVER");
    const bool draws_nowhere = driver != nullptr && (SDL_strcmp(driver, "offscreen") == 0 ||
                                                     SDL_strcmp(driver, "dummy") == 0);
    if (draws_nowhere && (wanted == nullptr || SDL_strcasecmp(wanted, driver) != 0)) {
        SDL_SetError("no display (neither DISPLAY nor WAYLAND_DISPLAY leads to one)");
        window_failed = true;
        return false;
    }
    SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "0");  // sharp pixels
    window =
        SDL_CreateWindow("Vorkas", SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED, window_width,
                         window_height, SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI);
    if (window != nullptr) {
        renderer = SDL_CreateRenderer(window, -1, SDL_RENDERER_PRESENTVSYNC);
        if (renderer == nullptr) renderer = SDL_CreateRenderer(window, -1, 0);
    }
    if (renderer != nullptr)
        texture = SDL_CreateTexture(renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING,
                                    screen_width_px, screen_height_px);
    if (texture == nullptr) {
        window_failed = true;
        return false;
    }
    SDL_SetWindowMinimumSize(window, screen_width_px / 2, screen_height_px / 2);
    SDL_StopTextInput();  // keys only: no input method in the way
    frame.assign(static_cast<size_t>(screen_width_px) * screen_height_px, 0);
    shown = frame;
    present_forced = true;
    return true;
}

// The 4:3 picture as large as the drawable allows, centred, in physical pixels.
SDL_Rect picture_rect() {
    int width = 0, height = 0;
    SDL_GetRendererOutputSize(renderer, &width, &height);
    SDL_Rect rect;
    if (static_cast<long>(width) * 3 <= static_cast<long>(height) * 4) {
        rect.w = width;
        rect.h = width * 3 / 4;
    } else {
        rect.h = height;
        rect.w = height * 4 / 3;
    }
    rect.x = (width - rect.w) / 2;
    rect.y = (height - rect.h) / 2;
    return rect;
}

// Draws the screen when it changed, at most once a frame interval.
void present_if_due() {
    if (window == nullptr) return;
    Uint64 now = SDL_GetTicks64();
    if (now - last_present_ms < frame_interval_ms) return;
    last_present_ms = now;
    // Rendering costs more than comparing the adapter's memory with its last state.
    if (!present_forced &&
        std::memcmp(&display_memory, &presented_memory, sizeof display_memory) == 0)
        return;
    std::memcpy(&presented_memory, &display_memory, sizeof display_memory);
    render_screen_rgb(frame.data());
    if (!present_forced && frame == shown) return;
    present_forced = false;
    shown = frame;
    SDL_UpdateTexture(texture, nullptr, frame.data(), screen_width_px * 4);
    SDL_SetRenderDrawColor(renderer, 0, 0, 0, 255);
    SDL_RenderClear(renderer);
    SDL_Rect rect = picture_rect();
    SDL_RenderCopy(renderer, texture, nullptr, &rect);
    SDL_RenderPresent(renderer);
}

void toggle_fullscreen() {
    Uint32 flags = SDL_GetWindowFlags(window);
    SDL_SetWindowFullscreen(
        window, (flags & SDL_WINDOW_FULLSCREEN_DESKTOP) != 0 ? 0 : SDL_WINDOW_FULLSCREEN_DESKTOP);
    present_forced = true;
}

// ---- keyboard --------------------------------------------------------------------

void buffer_key(BiosKey key) {
    if (key_count == key_buffer_size) return;  // full: the keystroke is lost, as on a PC
    key_buffer[(key_head + key_count) % key_buffer_size] = key;
    ++key_count;
}

HostKey host_key_of_scancode(SDL_Scancode code) {
    switch (code) {
        case SDL_SCANCODE_RETURN:
            return HostKey::enter;
        case SDL_SCANCODE_ESCAPE:
            return HostKey::escape;
        case SDL_SCANCODE_BACKSPACE:
            return HostKey::backspace;
        case SDL_SCANCODE_TAB:
            return HostKey::tab;
        case SDL_SCANCODE_SPACE:
            return HostKey::space;
        case SDL_SCANCODE_UP:
            return HostKey::up;
        case SDL_SCANCODE_DOWN:
            return HostKey::down;
        case SDL_SCANCODE_LEFT:
            return HostKey::left;
        case SDL_SCANCODE_RIGHT:
            return HostKey::right;
        case SDL_SCANCODE_HOME:
            return HostKey::home;
        case SDL_SCANCODE_END:
            return HostKey::end;
        case SDL_SCANCODE_PAGEUP:
            return HostKey::page_up;
        case SDL_SCANCODE_PAGEDOWN:
            return HostKey::page_down;
        case SDL_SCANCODE_INSERT:
            return HostKey::insert;
        case SDL_SCANCODE_DELETE:
            return HostKey::del;
        case SDL_SCANCODE_F1:
            return HostKey::f1;
        case SDL_SCANCODE_F2:
            return HostKey::f2;
        case SDL_SCANCODE_F3:
            return HostKey::f3;
        case SDL_SCANCODE_F4:
            return HostKey::f4;
        case SDL_SCANCODE_F5:
            return HostKey::f5;
        case SDL_SCANCODE_F6:
            return HostKey::f6;
        case SDL_SCANCODE_F7:
            return HostKey::f7;
        case SDL_SCANCODE_F8:
            return HostKey::f8;
        case SDL_SCANCODE_F9:
            return HostKey::f9;
        case SDL_SCANCODE_F10:
            return HostKey::f10;
        case SDL_SCANCODE_F11:
            return HostKey::f11;
        case SDL_SCANCODE_F12:
            return HostKey::f12;
        case SDL_SCANCODE_KP_0:
            return HostKey::keypad0;
        case SDL_SCANCODE_KP_1:
            return HostKey::keypad1;
        case SDL_SCANCODE_KP_2:
            return HostKey::keypad2;
        case SDL_SCANCODE_KP_3:
            return HostKey::keypad3;
        case SDL_SCANCODE_KP_4:
            return HostKey::keypad4;
        case SDL_SCANCODE_KP_5:
            return HostKey::keypad5;
        case SDL_SCANCODE_KP_6:
            return HostKey::keypad6;
        case SDL_SCANCODE_KP_7:
            return HostKey::keypad7;
        case SDL_SCANCODE_KP_8:
            return HostKey::keypad8;
        case SDL_SCANCODE_KP_9:
            return HostKey::keypad9;
        case SDL_SCANCODE_KP_MINUS:
            return HostKey::keypad_minus;
        case SDL_SCANCODE_KP_PLUS:
            return HostKey::keypad_plus;
        case SDL_SCANCODE_KP_PERIOD:
            return HostKey::keypad_period;
        case SDL_SCANCODE_KP_ENTER:
            return HostKey::keypad_enter;
        case SDL_SCANCODE_KP_MULTIPLY:
            return HostKey::keypad_multiply;
        case SDL_SCANCODE_KP_DIVIDE:
            return HostKey::keypad_divide;
        default:
            return HostKey::none;
    }
}

void on_key_down(const SDL_KeyboardEvent& event) {
    const SDL_Keysym& keysym = event.keysym;
    Uint16 mod = keysym.mod;
    bool alt = (mod & KMOD_ALT) != 0;
    bool ctrl = (mod & KMOD_CTRL) != 0;
    bool enter = keysym.scancode == SDL_SCANCODE_RETURN || keysym.scancode == SDL_SCANCODE_KP_ENTER;
    if (alt && enter) {
        toggle_fullscreen();
        return;
    }
    // Ctrl+Pause is Break; on the old keyboards Break shared the Scroll Lock key.
    if (ctrl && (keysym.scancode == SDL_SCANCODE_PAUSE || keysym.sym == SDLK_PAUSE ||
                 keysym.scancode == SDL_SCANCODE_SCROLLLOCK)) {
        break_pending = 1;
        return;
    }
    uint8_t modifiers = 0;
    if (mod & KMOD_SHIFT) modifiers |= mod_shift;
    if (ctrl) modifiers |= mod_ctrl;
    if (alt) modifiers |= mod_alt;
    if (mod & KMOD_NUM) modifiers |= mod_num_lock;

    HostKey key = host_key_of_scancode(keysym.scancode);
    char ch = 0;
    if (key == HostKey::none) {
        // Printable keys by the character the layout gives them, unshifted.
        if (keysym.sym < 0x21 || keysym.sym > 0x7E) return;
        key = HostKey::character;
        ch = static_cast<char>(keysym.sym);
        // Caps Lock turns letters to capitals, and capitals back with Shift.
        if ((mod & KMOD_CAPS) && ch >= 'a' && ch <= 'z') modifiers ^= mod_shift;
    }
    BiosKey bios;
    if (bios_key_of(key, ch, modifiers, &bios)) buffer_key(bios);
}

void pump_events() {
    SDL_Event event;
    while (SDL_PollEvent(&event)) {
        switch (event.type) {
            case SDL_QUIT:
                close_pending = true;
                break;
            case SDL_KEYDOWN:
                on_key_down(event.key);
                break;
            case SDL_WINDOWEVENT:
                if (event.window.event == SDL_WINDOWEVENT_CLOSE)
                    close_pending = true;
                else if (event.window.event == SDL_WINDOWEVENT_EXPOSED ||
                         event.window.event == SDL_WINDOWEVENT_SIZE_CHANGED ||
                         event.window.event == SDL_WINDOWEVENT_RESTORED)
                    present_forced = true;
                break;
            case SDL_RENDER_TARGETS_RESET:
            case SDL_RENDER_DEVICE_RESET:
                present_forced = true;
                break;
            default:
                break;
        }
    }
}

// Opens the window on first use; without one there is no program to run.
void require_window() {
    if (open_window()) return;
    std::printf("vorkas: cannot open a window: %s\n", SDL_GetError());
    end_process(1);
}

// One round of the event loop: events, a due present, a pending hang-up,
// termination, break or close.
void service_window() {
    require_window();
    pump_events();
    present_if_due();
    deliver_end_signal();
    deliver_break();
    deliver_close();
}

// ---- the bell ----------------------------------------------------------------------

constexpr int tone_rate = 22050;
constexpr int tone_hertz = 896;  // the PC speaker's beep
constexpr int tone_ms = 150;

void sound_bell() {
    if (audio_failed) return;
    if (audio_device == 0) {
        if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
            audio_failed = true;
            return;
        }
        SDL_AudioSpec wanted;
        SDL_zero(wanted);
        wanted.freq = tone_rate;
        wanted.format = AUDIO_S16SYS;
        wanted.channels = 1;
        wanted.samples = 1024;
        audio_device = SDL_OpenAudioDevice(nullptr, 0, &wanted, nullptr, 0);
        if (audio_device == 0) {
            audio_failed = true;
            return;
        }
        SDL_PauseAudioDevice(audio_device, 0);
    }
    constexpr int samples = tone_rate * tone_ms / 1000;
    // A burst of bells is one tone, not a queue that plays on and on.
    if (SDL_GetQueuedAudioSize(audio_device) > samples * sizeof(int16_t)) return;
    static int16_t tone[samples];
    for (int i = 0; i < samples; ++i)
        tone[i] = ((i * 2 * tone_hertz / tone_rate) % 2 == 0) ? 2500 : -2500;
    SDL_QueueAudio(audio_device, tone, sizeof tone);
}

}  // namespace

// ---- the platform interface ------------------------------------------------------

void plat_read_key(uint8_t* ascii, uint8_t* scan) {
    platform_call();
    for (;;) {
        service_window();
        if (key_count > 0) break;
        SDL_WaitEventTimeout(nullptr, static_cast<int>(frame_interval_ms));
    }
    *ascii = key_buffer[key_head].ascii;
    *scan = key_buffer[key_head].scan;
    key_head = (key_head + 1) % key_buffer_size;
    --key_count;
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
    deliver_break();
    return flags;
}

int plat_key_waiting() {
    platform_call();
    service_window();
    return key_count > 0 ? 1 : 0;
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
    if (window == nullptr) return;
    pump_events();
    present_if_due();
}

void plat_write_stdout(const char* text, size_t length) {
    platform_call();
    std::fwrite(text, 1, length, stdout);
    std::fflush(stdout);
    if (std::memchr(text, 7, length) != nullptr) sound_bell();
}

void plat_exit(int status) { end_process(status); }

void plat_set_break_handler(void (*handler)(int)) {
    install_signals();
    break_handler = handler;
}

void plat_set_end_handler(void (*handler)(int signal_number)) {
    end_handler = handler;
    set_end_signals(handler != nullptr ? on_end_signal : SIG_DFL);
}

void plat_set_close_handler(void (*handler)()) { close_handler = handler; }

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
    if (!isatty(STDIN_FILENO)) return 0;
    const char* shell = std::getenv("SHELL");
    if (shell == nullptr || *shell == '\0') shell = "/bin/sh";
    std::fflush(stdout);
    // The terminal's interrupt key belongs to the shell while it runs.
    struct sigaction ignore, old_int, old_quit;
    std::memset(&ignore, 0, sizeof ignore);
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    sigaction(SIGINT, &ignore, &old_int);
    sigaction(SIGQUIT, &ignore, &old_quit);
    pid_t child = fork();
    if (child == 0) {
        signal(SIGINT, SIG_DFL);
        signal(SIGQUIT, SIG_DFL);
        signal(SIGHUP, SIG_DFL);
        signal(SIGTERM, SIG_DFL);
        execl(shell, shell, static_cast<char*>(nullptr));
        _exit(127);
    }
    int result = 0;
    if (child > 0) {
        int status;
        while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
        }
        result = 1;
    }
    sigaction(SIGINT, &old_int, nullptr);
    sigaction(SIGQUIT, &old_quit, nullptr);
    present_forced = true;
    return result;
}
