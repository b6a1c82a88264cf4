// The window's events: keys through the one key table into the input queue
// (the window's own keys F11, Alt+Enter and F12 never reach the program),
// the pointer by the one drag rule, and close requests and Break to the
// pending calls.
#include <SDL.h>

#include "platform/common/input_queue.h"
#include "platform/common/keymap.h"
#include "platform/common/pending.h"
#include "platform/sdl/sdl_backend.h"

namespace {

void on_key_down(const SDL_KeyboardEvent& event) {
    const SDL_Keysym& keysym = event.keysym;
    Uint16 mod = keysym.mod;
    bool alt = (mod & KMOD_ALT) != 0;
    bool ctrl = (mod & KMOD_CTRL) != 0;
    bool enter = keysym.scancode == SDL_SCANCODE_RETURN || keysym.scancode == SDL_SCANCODE_KP_ENTER;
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
        pending_note_break();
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
    if (bios_key_of(key, ch, modifiers, &bios)) input_put_key(bios);
}

void on_button_down(const SDL_MouseButtonEvent& event) {
    if (event.button != SDL_BUTTON_LEFT || !has_view()) return;
    int px, py, x = 0, y = 0;
    drawable_point(event.x, event.y, &px, &py);
    // A press outside the screen (on the black bars) does nothing.
    const bool on_screen = screen_pixel(px, py, &x, &y);
    pointer_press(px, py, on_screen, x, y);
}

void on_motion(const SDL_MouseMotionEvent& event) {
    if (!pointer_held()) return;
    int px, py, x = 0, y = 0;
    drawable_point(event.x, event.y, &px, &py);
    clamped_screen_pixel(px, py, &x, &y);
    pointer_motion(px, py, x, y);
}

void on_button_up(const SDL_MouseButtonEvent& event) {
    if (event.button != SDL_BUTTON_LEFT || !pointer_held()) return;
    int px, py, x = 0, y = 0;
    drawable_point(event.x, event.y, &px, &py);
    clamped_screen_pixel(px, py, &x, &y);
    pointer_release(x, y);
}

}  // namespace

void pump_events() {
    SDL_Event event;
    while (SDL_PollEvent(&event)) {
        switch (event.type) {
            case SDL_QUIT:
                pending_note_close();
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
                    pending_note_close();
                else if (event.window.event == SDL_WINDOWEVENT_EXPOSED ||
                         event.window.event == SDL_WINDOWEVENT_SIZE_CHANGED ||
                         event.window.event == SDL_WINDOWEVENT_RESTORED)
                    force_present();
                break;
#ifdef VORKAS_WIN32_SESSION
            case SDL_SYSWMEVENT:
                on_system_message(event.syswm.msg);
                break;
#endif
            case SDL_RENDER_TARGETS_RESET:
            case SDL_RENDER_DEVICE_RESET:
                force_present();
                break;
            default:
                break;
        }
    }
}
