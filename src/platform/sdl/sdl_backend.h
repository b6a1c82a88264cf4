// What the units of the window back end tell one another: the window
// (window.cpp), its events (input.cpp), the bell (bell.cpp) and the
// platform's entries (platform_sdl.cpp). Single-threaded, all of it.
#pragma once

#include <SDL.h>

#include <string>

#include "platform/common/keymap.h"
#include "platform/sdl/window_options.h"

// ---- platform_sdl.cpp ------------------------------------------------------------

const WindowOptions& chosen_options();
// Writes F12's file: its name, or false with the reason.
bool write_screenshot(const ScreenshotRequest& request, std::string* name_or_reason);
// Saves the settings and ends without tearing the window down.
[[noreturn]] void end_process(int status);

// ---- window.cpp ------------------------------------------------------------------

// Opens the window on first use (hidden until it is placed); false when
// there is none to be had.
bool open_window();
bool window_is_open();
// Draws the screen when it changed, at most once a frame interval.
void present_if_due();
// The window needs drawing again whatever the screen holds.
void force_present();
void set_title_picture(const std::string& title);
void update_title();
// The title says text for a few seconds instead of the picture.
void show_notice(const std::string& text);
void toggle_fullscreen();
void take_screenshot();
void save_settings();
// How long the window may sleep before it has something to do (a present
// or a notice's end), from now; -1 for as long as nothing happens.
Sint64 window_idle_ms(Uint64 now);
// Whether the screen has been placed in the window yet.
bool has_view();
// Window units to drawable pixels.
void drawable_point(int wx, int wy, int* px, int* py);
// The screen pixel at drawable (px, py): false off the screen; the clamped
// form gives the screen's edge beyond it. False for both without a view yet.
bool screen_pixel(int px, int py, int* x, int* y);
bool clamped_screen_pixel(int px, int py, int* x, int* y);

// ---- input.cpp -------------------------------------------------------------------

// Takes in the window's events: keys and the pointer to the input queue,
// close requests and Break to the pending calls.
void pump_events();

// ---- scancodes.cpp ---------------------------------------------------------------

HostKey host_key_of_scancode(SDL_Scancode code);

// ---- bell.cpp --------------------------------------------------------------------

void sound_bell();
// Lets the sound device go once the bell has played.
void close_audio_when_played();
// How long until the bell's device is to be let go, from now; -1 with none open.
Sint64 bell_idle_ms(Uint64 now);

// ---- the optional units, built where pkg-config finds their library ---------------

// x11_title.cpp (VORKAS_X11_TITLE): on X the UTF-8 title, which SDL sets
// only under a UTF-8 locale.
void set_x11_title(SDL_Window* window, const std::string& title);
// alsa_quiet.cpp (VORKAS_ALSA_QUIET): no word from ALSA about a missing
// sound card.
void quiet_alsa();
// win32_session.cpp (VORKAS_WIN32_SESSION, Windows): a logoff or shutdown
// as the termination signal.
struct SDL_SysWMmsg;
void watch_session_end();
void on_system_message(const SDL_SysWMmsg* message);
