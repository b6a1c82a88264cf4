// The window: opened on first use at a size from the desktop (or the one it
// had last), the screen scaled into it by the view's arithmetic and
// presented when it changed, its title, fullscreen, the screenshot key, and
// its geometry kept in the settings file.
#include <SDL.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "platform/common/host.h"
#include "platform/common/screen_image.h"
#include "platform/common/window_settings.h"
#include "platform/common/window_view.h"
#include "platform/platform.h"
#include "platform/sdl/sdl_backend.h"

namespace {

constexpr Uint64 frame_interval_ms = 16;  // at most about 60 presents a second
constexpr Uint64 longest_interval_ms = 250;
constexpr Uint64 notice_ms = 3000;  // how long the title confirms a screenshot
constexpr int title_bar_px = 40;    // room left for a window manager's title bar

SDL_Window* window = nullptr;
SDL_Renderer* renderer = nullptr;
SDL_Texture* texture = nullptr;  // the scaled screen, one texel a drawable pixel
bool window_failed = false;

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
WindowGeometry windowed;

std::string title_picture = "Vorkas";  // what plat_show_picture asked for
std::string title_notice;              // a screenshot's confirmation, for a while
Uint64 notice_until_ms = 0;
std::string title_shown;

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

// Fits the view to the drawable; false when no texture could be made.
bool fit_view() {
    int w = 0, h = 0;
    SDL_GetRendererOutputSize(renderer, &w, &h);
    if (texture != nullptr && w == drawable_w && h == drawable_h) return true;
    drawable_w = w;
    drawable_h = h;
    const Scaling scaling = chosen_options().scaling;
    view = screen_rect(scaling, w, h);
    if (view.w < 1 || view.h < 1) view = ViewRect{0, 0, 1, 1};
    view_maps(scaling, view, &view_columns, &view_rows);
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

}  // namespace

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
#ifdef VORKAS_WIN32_SESSION
    watch_session_end();
#endif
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

    const WindowOptions& options = chosen_options();
    WindowGeometry remembered;
    const bool have_remembered = read_window_settings(window_settings_path(), &remembered);
    std::vector<DisplayArea> displays;
    int widest = 0, tallest = 0;  // the largest display's whole size
    for (int d = 0; d < SDL_GetNumVideoDisplays(); ++d) {
        // One entry a display, so that its index is SDL's; one without bounds
        // holds no window.
        SDL_Rect bounds{0, 0, 0, 0}, usable;
        if (SDL_GetDisplayBounds(d, &bounds) != 0) bounds = SDL_Rect{0, 0, 0, 0};
        if (SDL_GetDisplayUsableBounds(d, &usable) != 0) usable = bounds;
        displays.push_back(DisplayArea{usable.x, usable.y, usable.w, usable.h});
        widest = bounds.w > widest ? bounds.w : widest;
        tallest = bounds.h > tallest ? bounds.h : tallest;
    }
    if (displays.empty()) displays.push_back(DisplayArea{0, 0, 1280, 960});
    WindowGeometry wanted_geometry = remembered;
    int width = options.width, height = options.height;
    if (options.width > 0) {
        if (limit_to_display(&width, &height, widest, tallest))
            std::fprintf(stderr,
                         "vorkas: --window %dx%d is larger than the display (%dx%d); the window "
                         "opens at %dx%d\n",
                         options.width, options.height, widest, tallest, width, height);
        wanted_geometry.width = width;
        wanted_geometry.height = height;
    } else if (have_remembered && (remembered.width > widest || remembered.height > tallest)) {
        std::fprintf(stderr,
                     "vorkas: the remembered window size %dx%d is larger than the display "
                     "(%dx%d); it is not used\n",
                     remembered.width, remembered.height, widest, tallest);
    }
    // A size asked for keeps the remembered place where it fits there.
    const WindowPlace place = place_window(
        displays.data(), static_cast<int>(displays.size()),
        have_remembered || options.width > 0 ? &wanted_geometry : nullptr, title_bar_px);
    const DisplayArea usable = displays[static_cast<size_t>(place.display)];
    if (options.width <= 0) {
        width = place.width;
        height = place.height;
    }
    const int centred =
        static_cast<int>(SDL_WINDOWPOS_CENTERED_MASK | static_cast<unsigned>(place.display));
    int x = centred, y = centred;
    if (!place.centred) {
        x = place.x;
        y = place.y;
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
        if (options.width <= 0 && place.from_desktop)
            window_size_for_desktop(usable.w * nx / dx, usable.h * ny / dy, title_bar_px * ny / dy,
                                    &width, &height);
        SDL_SetWindowSize(window, width * dx / nx, height * dy / ny);
        if (place.centred) SDL_SetWindowPosition(window, x, y);
    }
    SDL_SetWindowMinimumSize(window, screen_width_px / 2 * dx / nx, screen_height_px / 2 * dy / ny);
    windowed.width = width;
    windowed.height = height;
    // The kind of screenshot asked for, or the one chosen last time.
    windowed.have_screenshot = true;
    windowed.screenshot = options.screenshot_given ? options.screenshot : remembered.screenshot;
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
    return true;
}

bool window_is_open() { return window != nullptr; }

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

void force_present() { present_forced = true; }

void set_title_picture(const std::string& title) {
    title_picture = title;
    update_title();
}

void update_title() {
    if (window == nullptr) return;
    if (!title_notice.empty() && SDL_GetTicks64() >= notice_until_ms) title_notice.clear();
    const std::string& wanted = title_notice.empty() ? title_picture : title_notice;
    if (wanted == title_shown) return;
    title_shown = wanted;
    SDL_SetWindowTitle(window, wanted.c_str());
#ifdef VORKAS_X11_TITLE
    set_x11_title(window, wanted);
#endif
}

void show_notice(const std::string& text) {
    title_notice = text;
    notice_until_ms = SDL_GetTicks64() + notice_ms;
    update_title();
}

void toggle_fullscreen() {
    const bool full = (SDL_GetWindowFlags(window) & SDL_WINDOW_FULLSCREEN) != 0;
    if (!full) note_windowed_geometry();
    SDL_SetWindowFullscreen(window, full ? 0 : SDL_WINDOW_FULLSCREEN_DESKTOP);
    present_forced = true;
}

void take_screenshot() {
    std::string name_or_reason;
    const bool presented = texture != nullptr && !scaled.empty();
    const ScreenshotRequest request{windowed.screenshot, presented ? scaled.data() : nullptr,
                                    presented ? view.w : 0, presented ? view.h : 0};
    show_notice(write_screenshot(request, &name_or_reason)
                    ? "Vorkas \u2014 saved " + name_or_reason
                    : "Vorkas \u2014 the screenshot could not be saved: " + name_or_reason);
}

void save_settings() {
    if (window == nullptr) return;
    note_windowed_geometry();
    windowed.fullscreen = (SDL_GetWindowFlags(window) & SDL_WINDOW_FULLSCREEN) != 0;
    if (windowed.width > 0 && windowed.height > 0)
        write_window_settings(window_settings_path(), windowed);
}

Sint64 window_idle_ms(Uint64 now) {
    Sint64 timeout = -1;
    if (present_owed) {
        const Uint64 due = last_present_ms + present_interval_ms;
        timeout = due > now ? static_cast<Sint64>(due - now) : 0;
    }
    if (!title_notice.empty()) {
        const Sint64 left = notice_until_ms > now ? static_cast<Sint64>(notice_until_ms - now) : 0;
        if (timeout < 0 || left < timeout) timeout = left;
    }
    return timeout;
}

bool has_view() { return texture != nullptr; }

void drawable_point(int wx, int wy, int* px, int* py) {
    int nx, dx, ny, dy;
    pixels_per_unit(&nx, &dx, &ny, &dy);
    *px = wx * nx / dx;
    *py = wy * ny / dy;
}

bool screen_pixel(int px, int py, int* x, int* y) {
    if (texture == nullptr) return false;
    return screen_pixel_at(view, screen_width_px, screen_height_px, px, py, x, y);
}

bool clamped_screen_pixel(int px, int py, int* x, int* y) {
    if (texture == nullptr) return false;
    px = px < view.x ? view.x : px >= view.x + view.w ? view.x + view.w - 1 : px;
    py = py < view.y ? view.y : py >= view.y + view.h ? view.y + view.h - 1 : py;
    return screen_pixel_at(view, screen_width_px, screen_height_px, px, py, x, y);
}
