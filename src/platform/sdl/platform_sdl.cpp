// The window back end: the screen in a resizable SDL window, the keyboard
// and the pointer from its events, the bell through SDL audio, and the rest
// from the host system. Single-threaded: events are taken in whenever the
// program asks for a key or tests for one, and the screen is presented from
// there; while the program waits for a key it sleeps until an event comes.
#include <SDL.h>
#include <SDL_syswm.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <alsa/asoundlib.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <thread>
#include <vector>

#include "platform/common/end_signals.h"
#include "platform/common/keymap.h"
#include "platform/common/printer_file.h"
#include "platform/common/screen_image.h"
#include "platform/common/window_view.h"
#include "platform/platform.h"
#include "platform/sdl/window_options.h"

namespace {

// ---- state ------------------------------------------------------------------

constexpr Uint64 frame_interval_ms = 16;  // at most about 60 presents a second
constexpr Uint64 longest_interval_ms = 250;
constexpr int input_buffer_size = 16;  // the BIOS keeps 15; near enough
constexpr Uint64 notice_ms = 3000;     // how long the title confirms a screenshot
constexpr int drag_slop = 4;           // drawable pixels a click may wander
constexpr int title_bar_px = 40;       // room left for a window manager's title bar

WindowOptions options;
ScreenshotWriter screenshot_writer = nullptr;
bool held = false;

SDL_Window* window = nullptr;
SDL_Renderer* renderer = nullptr;
SDL_Texture* texture = nullptr;  // the scaled screen, one texel a drawable pixel
bool window_failed = false;
std::atomic<bool> window_open{false};

std::vector<uint32_t> frame;   // what the screen holds now
std::vector<uint32_t> shown;   // what was last presented
std::vector<uint32_t> scaled;  // the screen scaled to the view
ViewRect view{};
AxisMap view_columns, view_rows;
int drawable_w = 0, drawable_h = 0;
bool present_forced = true;  // the window needs drawing whatever the screen holds
bool present_owed = false;   // the screen changed but its present waits for the frame interval
Uint64 last_present_ms = 0;
// A large window can take long to present (a software renderer on a 4K
// desktop): presents then come less often, so they never take more than a
// third of the program's time.
Uint64 present_interval_ms = frame_interval_ms;
DisplayMemory presented_memory;  // the adapter's memory at the last render

// What the window was, windowed, for the settings file.
struct Geometry {
    int width = 0, height = 0;  // real pixels
    int x = 0, y = 0;
    bool have_position = false;
    bool fullscreen = false;
};
Geometry windowed;

std::string title_picture = "Vorkas";  // what plat_show_picture asked for
std::string title_notice;              // a screenshot's confirmation, for a while
Uint64 notice_until_ms = 0;
std::string title_shown;

// Keys and pointer actions in the order they came.
struct Input {
    bool pointer;
    BiosKey key;
    PointerAction action;
};
Input input_buffer[input_buffer_size];
int input_head = 0;
int input_count = 0;

bool pointer_down = false;
bool dragging = false;
int press_px = 0, press_py = 0;  // drawable pixels
int press_x = 0, press_y = 0;    // screen pixels

volatile std::sig_atomic_t break_pending = 0;
void (*break_handler)(int) = nullptr;
bool signals_installed = false;
volatile std::sig_atomic_t end_signal_pending = 0;  // SIGHUP or SIGTERM not yet acted on
void (*end_handler)(int) = nullptr;
bool close_pending = false;  // the window was asked to close
void (*close_handler)() = nullptr;
int wake_pipe[2] = {-1, -1};

SDL_AudioDeviceID audio_device = 0;
bool audio_failed = false;
Uint64 audio_close_ms = 0;  // when the bell's device may be let go

Uint64 pace_start_ms = 0;

// ---- the settings file --------------------------------------------------------

bool read_settings(Geometry* geometry) {
    std::FILE* file = std::fopen(window_settings_path().c_str(), "r");
    if (file == nullptr) return false;
    Geometry g;
    char key[32];
    int value = 0;
    int seen = 0;
    while (std::fscanf(file, "%31s %d", key, &value) == 2) {
        const std::string k = key;
        if (k == "width") g.width = value, seen |= 1;
        if (k == "height") g.height = value, seen |= 2;
        if (k == "x") g.x = value, seen |= 4;
        if (k == "y") g.y = value, seen |= 8;
        if (k == "fullscreen") g.fullscreen = value != 0;
    }
    std::fclose(file);
    // A size from an older or damaged file is only taken when it is sane.
    if ((seen & 3) != 3 || g.width < screen_width_px / 2 || g.height < screen_height_px / 2 ||
        g.width > 16384 || g.height > 16384)
        return false;
    g.have_position = (seen & 12) == 12;
    *geometry = g;
    return true;
}

void make_folders_for(const std::string& path) {
    for (size_t at = path.find('/', 1); at != std::string::npos; at = path.find('/', at + 1))
        mkdir(path.substr(0, at).c_str(), 0755);
}

// Beside its final name first, so a failed write never leaves half a file.
void write_settings(const Geometry& g) {
    const std::string path = window_settings_path();
    if (path.empty()) return;
    make_folders_for(path);
    const std::string temp = path + ".new";
    std::FILE* file = std::fopen(temp.c_str(), "w");
    if (file == nullptr) return;
    std::fprintf(file, "width %d\nheight %d\n", g.width, g.height);
    if (g.have_position) std::fprintf(file, "x %d\ny %d\n", g.x, g.y);
    std::fprintf(file, "fullscreen %d\n", g.fullscreen ? 1 : 0);
    const bool written = std::fflush(file) == 0 && std::ferror(file) == 0;
    if (std::fclose(file) == 0 && written)
        std::rename(temp.c_str(), path.c_str());
    else
        std::remove(temp.c_str());
}

// Real pixels per window unit (above 1 on a high-DPI display).
void pixels_per_unit(int* num_x, int* den_x, int* num_y, int* den_y) {
    int ww = 0, wh = 0;
    SDL_GetWindowSize(window, &ww, &wh);
    SDL_GetRendererOutputSize(renderer, num_x, num_y);
    *den_x = ww > 0 ? ww : 1;
    *den_y = wh > 0 ? wh : 1;
    if (*num_x <= 0) *num_x = *den_x;
    if (*num_y <= 0) *num_y = *den_y;
}

void note_windowed_geometry() {
    if (window == nullptr || (SDL_GetWindowFlags(window) & SDL_WINDOW_FULLSCREEN) != 0) return;
    int nx, dx, ny, dy;
    pixels_per_unit(&nx, &dx, &ny, &dy);
    int w = 0, h = 0;
    SDL_GetWindowSize(window, &w, &h);
    windowed.width = w * nx / dx;
    windowed.height = h * ny / dy;
    // The frame's corner, not the window's: a window manager places a new
    // window by its frame, so the window would move down by its title bar
    // at every start.
    int top = 0, left = 0, bottom = 0, right = 0;
    SDL_GetWindowPosition(window, &windowed.x, &windowed.y);
    if (SDL_GetWindowBordersSize(window, &top, &left, &bottom, &right) == 0) {
        windowed.x -= left;
        windowed.y -= top;
    }
    windowed.have_position = true;
}

void save_settings() {
    if (window == nullptr) return;
    note_windowed_geometry();
    windowed.fullscreen = (SDL_GetWindowFlags(window) & SDL_WINDOW_FULLSCREEN) != 0;
    if (windowed.width > 0 && windowed.height > 0) write_settings(windowed);
}

// ---- control-break ------------------------------------------------------------

// Wakes the waiting loop through the thread below: a signal handler may not
// call into SDL, but it may write to a pipe.
void wake_waiting_loop() {
    if (wake_pipe[1] >= 0) {
        const char byte = 1;
        const ssize_t ignored = write(wake_pipe[1], &byte, 1);
        (void)ignored;
    }
}

extern "C" void on_interrupt_signal(int) {
    break_pending = 1;
    wake_waiting_loop();
}

extern "C" void on_end_signal(int signal_number) {
    end_signal_pending = signal_number;
    wake_waiting_loop();
}

void wake_on_signals() {
    char byte;
    for (;;) {
        const ssize_t got = read(wake_pipe[0], &byte, 1);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return;
        if (window_open.load()) {
            SDL_Event event;
            SDL_zero(event);
            event.type = SDL_USEREVENT;
            SDL_PushEvent(&event);
        }
    }
}

void install_signals() {
    if (signals_installed) return;
    signals_installed = true;
    if (pipe2(wake_pipe, O_CLOEXEC) == 0) {
        fcntl(wake_pipe[1], F_SETFL, O_NONBLOCK);
        try {
            std::thread(wake_on_signals).detach();
        } catch (const std::system_error&) {
            // Without the thread a break still acts at the next event.
        }
    }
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
    save_settings();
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

void update_title() {
    if (window == nullptr) return;
    if (!title_notice.empty() && SDL_GetTicks64() >= notice_until_ms) title_notice.clear();
    const std::string& wanted = title_notice.empty() ? title_picture : title_notice;
    if (wanted == title_shown) return;
    title_shown = wanted;
    SDL_SetWindowTitle(window, wanted.c_str());
    // On X, SDL sets the UTF-8 title (_NET_WM_NAME) only when the C library's
    // character type is UTF-8, which this program never chooses: the dashes
    // would leave the old title. Set here as the UTF-8 it is.
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (SDL_GetWindowWMInfo(window, &info) && info.subsystem == SDL_SYSWM_X11) {
        Display* display = info.info.x11.display;
        const Atom utf8 = XInternAtom(display, "UTF8_STRING", False);
        for (const char* name : {"_NET_WM_NAME", "_NET_WM_ICON_NAME"})
            XChangeProperty(display, info.info.x11.window, XInternAtom(display, name, False), utf8,
                            8, PropModeReplace,
                            reinterpret_cast<const unsigned char*>(wanted.data()),
                            static_cast<int>(wanted.size()));
        XFlush(display);
    }
}

bool position_on_a_display(int x, int y) {
    for (int d = 0; d < SDL_GetNumVideoDisplays(); ++d) {
        SDL_Rect bounds;
        if (SDL_GetDisplayBounds(d, &bounds) != 0) continue;
        if (x >= bounds.x && y >= bounds.y && x < bounds.x + bounds.w - 64 &&
            y < bounds.y + bounds.h - 64)
            return true;
    }
    return false;
}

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
    SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "0");  // the view is scaled here, not there

    Geometry remembered;
    const bool have_remembered = read_settings(&remembered);
    SDL_Rect usable{0, 0, 1280, 960};
    if (SDL_GetDisplayUsableBounds(0, &usable) != 0) SDL_GetDisplayBounds(0, &usable);
    int width = 0, height = 0;
    if (options.width > 0) {
        width = options.width;
        height = options.height;
    } else if (have_remembered) {
        width = remembered.width;
        height = remembered.height;
    } else {
        window_size_for_desktop(usable.w, usable.h, title_bar_px, &width, &height);
    }
    int x = SDL_WINDOWPOS_CENTERED, y = SDL_WINDOWPOS_CENTERED;
    if (have_remembered && remembered.have_position &&
        position_on_a_display(remembered.x, remembered.y)) {
        x = remembered.x;
        y = remembered.y;
    }
    window = SDL_CreateWindow(title_picture.c_str(), x, y, width, height,
                              SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI | SDL_WINDOW_HIDDEN);
    if (window != nullptr) {
        renderer = SDL_CreateRenderer(window, -1, SDL_RENDERER_PRESENTVSYNC);
        if (renderer == nullptr) renderer = SDL_CreateRenderer(window, -1, 0);
    }
    if (renderer == nullptr) {
        window_failed = true;
        return false;
    }
    // Sizes are real pixels: on a high-DPI display a window unit is several.
    int nx, dx, ny, dy;
    pixels_per_unit(&nx, &dx, &ny, &dy);
    if (nx != dx || ny != dy) {
        if (options.width <= 0 && !have_remembered)
            window_size_for_desktop(usable.w * nx / dx, usable.h * ny / dy, title_bar_px * ny / dy,
                                    &width, &height);
        SDL_SetWindowSize(window, width * dx / nx, height * dy / ny);
        if (x == SDL_WINDOWPOS_CENTERED) SDL_SetWindowPosition(window, x, y);
    }
    SDL_SetWindowMinimumSize(window, screen_width_px / 2 * dx / nx, screen_height_px / 2 * dy / ny);
    windowed.width = width;
    windowed.height = height;
    SDL_ShowWindow(window);
    if (options.fullscreen || (have_remembered && remembered.fullscreen && options.width <= 0)) {
        note_windowed_geometry();
        SDL_SetWindowFullscreen(window, SDL_WINDOW_FULLSCREEN_DESKTOP);
    }
    SDL_StopTextInput();  // keys only: no input method in the way
    frame.assign(static_cast<size_t>(screen_width_px) * screen_height_px, 0);
    shown = frame;
    present_forced = true;
    title_shown.clear();  // set again in full at the first round, dashes and all
    window_open.store(true);
    return true;
}

// Fits the view to the drawable; false when no texture could be made.
bool fit_view() {
    int w = 0, h = 0;
    SDL_GetRendererOutputSize(renderer, &w, &h);
    if (texture != nullptr && w == drawable_w && h == drawable_h) return true;
    drawable_w = w;
    drawable_h = h;
    view = screen_rect(options.scaling, w, h);
    if (view.w < 1 || view.h < 1) view = ViewRect{0, 0, 1, 1};
    view_columns = axis_map(options.scaling, screen_width_px, view.w);
    view_rows = axis_map(options.scaling, screen_height_px, view.h);
    scaled.assign(static_cast<size_t>(view.w) * static_cast<size_t>(view.h), 0);
    if (texture != nullptr) SDL_DestroyTexture(texture);
    texture = SDL_CreateTexture(renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING,
                                view.w, view.h);
    if (texture == nullptr) return false;
    SDL_SetTextureScaleMode(texture, SDL_ScaleModeNearest);
    present_forced = true;
    return true;
}

// The first and last screen rows that differ from what was presented.
bool changed_rows(int* first, int* last) {
    const size_t row = screen_width_px;
    *first = -1;
    for (int y = 0; y < screen_height_px; ++y) {
        const size_t at = static_cast<size_t>(y) * row;
        if (std::memcmp(&frame[at], &shown[at], row * sizeof(uint32_t)) != 0) {
            if (*first < 0) *first = y;
            *last = y;
        }
    }
    return *first >= 0;
}

// Draws the screen when it changed, at most once a frame interval.
void present_if_due() {
    if (window == nullptr) return;
    // Rendering costs more than comparing the adapter's memory with its last state.
    if (!present_forced &&
        std::memcmp(&display_memory, &presented_memory, sizeof display_memory) == 0) {
        present_owed = false;
        return;
    }
    const Uint64 now = SDL_GetTicks64();
    if (now - last_present_ms < present_interval_ms) {
        present_owed = true;
        return;
    }
    present_owed = false;
    last_present_ms = now;
    std::memcpy(&presented_memory, &display_memory, sizeof display_memory);
    render_screen_rgb(frame.data());
    if (!fit_view()) return;
    int first = 0, last = screen_height_px - 1;
    if (!present_forced && !changed_rows(&first, &last)) return;
    // Only the window rows that show a changed screen row are scaled again.
    int top = 0, bottom = view.h - 1;
    if (!present_forced) {
        while (top < view.h && view_rows.source[static_cast<size_t>(top)] < first - 1) ++top;
        while (bottom > top && view_rows.source[static_cast<size_t>(bottom)] > last) --bottom;
    }
    present_forced = false;
    shown = frame;
    scale_screen(frame.data(), screen_width_px, screen_height_px, view_columns, view_rows,
                 scaled.data(), top, bottom);
    const SDL_Rect band{0, top, view.w, bottom - top + 1};
    SDL_UpdateTexture(texture, &band,
                      &scaled[static_cast<size_t>(top) * static_cast<size_t>(view.w)], view.w * 4);
    SDL_SetRenderDrawColor(renderer, 0, 0, 0, 255);
    SDL_RenderClear(renderer);
    const SDL_Rect target{view.x, view.y, view.w, view.h};
    SDL_RenderCopy(renderer, texture, nullptr, &target);
    SDL_RenderPresent(renderer);
    const Uint64 took = SDL_GetTicks64() - now;
    present_interval_ms = took * 3 < frame_interval_ms     ? frame_interval_ms
                          : took * 3 > longest_interval_ms ? longest_interval_ms
                                                           : took * 3;
}

void toggle_fullscreen() {
    const bool full = (SDL_GetWindowFlags(window) & SDL_WINDOW_FULLSCREEN) != 0;
    if (!full) note_windowed_geometry();
    SDL_SetWindowFullscreen(window, full ? 0 : SDL_WINDOW_FULLSCREEN_DESKTOP);
    present_forced = true;
}

void take_screenshot() {
    char name[64] = "";
    const bool written = screenshot_writer != nullptr && screenshot_writer(name, sizeof name);
    title_notice = written ? "Vorkas \u2014 saved " + std::string(name)
                           : std::string("Vorkas \u2014 the screenshot could not be saved");
    notice_until_ms = SDL_GetTicks64() + notice_ms;
    update_title();
}

// ---- keyboard and pointer ---------------------------------------------------------

void buffer_input(const Input& input) {
    if (input_count == input_buffer_size) return;  // full: the input is lost, as on a PC
    input_buffer[(input_head + input_count) % input_buffer_size] = input;
    ++input_count;
}

void drop_first_input() {
    input_head = (input_head + 1) % input_buffer_size;
    --input_count;
}

// Pointer actions only count where the caller takes them: elsewhere they go.
void drop_leading_pointer_actions() {
    while (input_count > 0 && input_buffer[input_head].pointer) drop_first_input();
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
    // The window's own keys never reach the program.
    if ((alt && enter) || keysym.scancode == SDL_SCANCODE_F11) {
        if (event.repeat == 0) toggle_fullscreen();
        return;
    }
    if (keysym.scancode == SDL_SCANCODE_F12) {
        if (event.repeat == 0) take_screenshot();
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
    if (bios_key_of(key, ch, modifiers, &bios)) buffer_input(Input{false, bios, PointerAction{}});
}

// Window units to drawable pixels.
void drawable_point(int wx, int wy, int* px, int* py) {
    int nx, dx, ny, dy;
    pixels_per_unit(&nx, &dx, &ny, &dy);
    *px = wx * nx / dx;
    *py = wy * ny / dy;
}

void on_button_down(const SDL_MouseButtonEvent& event) {
    if (event.button != SDL_BUTTON_LEFT || texture == nullptr) return;
    int px, py;
    drawable_point(event.x, event.y, &px, &py);
    // A press outside the screen (on the black bars) does nothing.
    pointer_down =
        screen_pixel_at(view, screen_width_px, screen_height_px, px, py, &press_x, &press_y);
    dragging = false;
    press_px = px;
    press_py = py;
}

// The screen pixel at drawable (px, py); beyond the screen's edge, at the edge.
void clamped_pixel(int px, int py, int* x, int* y) {
    px = px < view.x ? view.x : px >= view.x + view.w ? view.x + view.w - 1 : px;
    py = py < view.y ? view.y : py >= view.y + view.h ? view.y + view.h - 1 : py;
    screen_pixel_at(view, screen_width_px, screen_height_px, px, py, x, y);
}

void buffer_pointer(PointerAction::Kind kind, int x, int y) {
    Input input{true, BiosKey{}, PointerAction{}};
    input.action.kind = kind;
    input.action.x0 = input.action.x1 = static_cast<int16_t>(x);
    input.action.y0 = input.action.y1 = static_cast<int16_t>(y);
    // The moves of a drag come faster than they are taken: the latest counts.
    if (kind == PointerAction::move && input_count > 0) {
        Input& last = input_buffer[(input_head + input_count - 1) % input_buffer_size];
        if (last.pointer && last.action.kind == PointerAction::move) {
            last = input;
            return;
        }
    }
    buffer_input(input);
}

// Past a few pixels from the press a click becomes a drag: the mark at the
// press, then the cursor with the pointer, so the box follows it.
void on_motion(const SDL_MouseMotionEvent& event) {
    if (!pointer_down) return;
    int px, py;
    drawable_point(event.x, event.y, &px, &py);
    if (!dragging) {
        const int moved_x = px - press_px, moved_y = py - press_py;
        if (moved_x * moved_x + moved_y * moved_y < drag_slop * drag_slop) return;
        dragging = true;
        buffer_pointer(PointerAction::mark, press_x, press_y);
    }
    int x = 0, y = 0;
    clamped_pixel(px, py, &x, &y);
    buffer_pointer(PointerAction::move, x, y);
}

void on_button_up(const SDL_MouseButtonEvent& event) {
    if (event.button != SDL_BUTTON_LEFT || !pointer_down) return;
    pointer_down = false;
    if (!dragging) {
        buffer_pointer(PointerAction::click, press_x, press_y);
        return;
    }
    dragging = false;
    int px, py, x = 0, y = 0;
    drawable_point(event.x, event.y, &px, &py);
    clamped_pixel(px, py, &x, &y);
    buffer_pointer(PointerAction::move, x, y);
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
            case SDL_MOUSEBUTTONDOWN:
                on_button_down(event.button);
                break;
            case SDL_MOUSEBUTTONUP:
                on_button_up(event.button);
                break;
            case SDL_MOUSEMOTION:
                on_motion(event.motion);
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

void close_audio_when_played();

// One round of the event loop: events, a due present, a pending hang-up,
// termination, break or close.
void service_window() {
    require_window();
    pump_events();
    present_if_due();
    update_title();
    close_audio_when_played();
    deliver_end_signal();
    deliver_break();
    deliver_close();
}

// Sleeps until an event comes, or until a present or the end of a title's
// notice is due; nothing wakes an idle window.
void wait_for_event() {
    Sint64 timeout = -1;
    const Uint64 now = SDL_GetTicks64();
    if (present_owed) {
        const Uint64 due = last_present_ms + present_interval_ms;
        timeout = due > now ? static_cast<Sint64>(due - now) : 0;
    }
    const auto until = [&](Uint64 when) {
        const Sint64 left = when > now ? static_cast<Sint64>(when - now) : 0;
        if (timeout < 0 || left < timeout) timeout = left;
    };
    if (!title_notice.empty()) until(notice_until_ms);
    if (audio_device != 0) until(audio_close_ms);
    if (timeout < 0)
        SDL_WaitEvent(nullptr);
    else
        SDL_WaitEventTimeout(nullptr, static_cast<int>(timeout) + 1);
}

// Waits for the first input that counts: a key, or with pointer a pointer action.
void wait_for_input(bool pointer) {
    for (;;) {
        service_window();
        if (!pointer) drop_leading_pointer_actions();
        if (input_count > 0) return;
        wait_for_event();
    }
}

// ---- the bell ----------------------------------------------------------------------

constexpr int tone_rate = 22050;
constexpr int tone_hertz = 896;  // the PC speaker's beep
constexpr int tone_ms = 150;

// ALSA tells of a missing sound card on standard error; without one the
// bell is silent, and says nothing.
extern "C" void quiet_alsa(const char*, int, const char*, int, const char*, ...) {}

// No audio subsystem stays up between bells: SDL's sound threads wake many
// times a second, and an idle window is to sleep.
void close_audio() {
    if (audio_device != 0) SDL_CloseAudioDevice(audio_device);
    audio_device = 0;
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

void sound_bell() {
    if (audio_failed) return;
    if (audio_device == 0) {
        snd_lib_error_set_handler(quiet_alsa);
        if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
            audio_failed = true;
            close_audio();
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
            close_audio();
            return;
        }
        SDL_PauseAudioDevice(audio_device, 0);
    }
    constexpr int samples = tone_rate * tone_ms / 1000;
    // A burst of bells is one tone, not a queue that plays on and on.
    audio_close_ms = SDL_GetTicks64() + 2 * tone_ms + 100;
    if (SDL_GetQueuedAudioSize(audio_device) > samples * sizeof(int16_t)) return;
    static int16_t tone[samples];
    for (int i = 0; i < samples; ++i)
        tone[i] = ((i * 2 * tone_hertz / tone_rate) % 2 == 0) ? 2500 : -2500;
    SDL_QueueAudio(audio_device, tone, sizeof tone);
}

void close_audio_when_played() {
    if (audio_device == 0 || SDL_GetTicks64() < audio_close_ms) return;
    if (SDL_GetQueuedAudioSize(audio_device) == 0)
        close_audio();
    else
        audio_close_ms = SDL_GetTicks64() + tone_ms;
}

}  // namespace

// ---- the window program's controls ---------------------------------------------

void window_set_options(const WindowOptions& chosen) { options = chosen; }

void window_set_screenshot_writer(ScreenshotWriter writer) { screenshot_writer = writer; }

void window_hold(bool hold) { held = hold; }

std::string window_settings_path() {
    const char* config = std::getenv("XDG_CONFIG_HOME");
    if (config != nullptr && config[0] == '/') return std::string(config) + "/vorkas/window.conf";
    const char* home = std::getenv("HOME");
    if (home == nullptr || home[0] == '\0') return std::string();
    return std::string(home) + "/.config/vorkas/window.conf";
}

// ---- the platform interface ------------------------------------------------------

void plat_read_key(uint8_t* ascii, uint8_t* scan) {
    platform_call();
    wait_for_input(false);
    *ascii = input_buffer[input_head].key.ascii;
    *scan = input_buffer[input_head].key.scan;
    drop_first_input();
}

int plat_read_key_or_pointer(uint8_t* ascii, uint8_t* scan, PointerAction* action) {
    platform_call();
    wait_for_input(true);
    const Input input = input_buffer[input_head];
    drop_first_input();
    if (input.pointer) {
        *action = input.action;
        return 1;
    }
    *ascii = input.key.ascii;
    *scan = input.key.scan;
    return 0;
}

void plat_show_picture(const char* name, int rows_done, int rows_total) {
    title_picture = window_title(name, rows_done, rows_total);
    update_title();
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
    if (held) return 0;
    service_window();
    drop_leading_pointer_actions();
    return input_count > 0 ? 1 : 0;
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
