// The window's settings file: what the window was when the program ended
// (its size and place, windowed, and whether it was fullscreen), read at the
// next start. Lines of "key value".
#pragma once

#include <cstdint>
#include <string>

// What F12 writes: the screen at 4:3 with every row 3 pixels tall (1400 x
// 1050), the 640 x 350 colour numbers, or what the window shows.
enum class ScreenshotKind : uint8_t { upscaled, raw, rendered };
const char* screenshot_kind_name(ScreenshotKind kind);
// False for a name that is none of "upscaled", "raw", "rendered".
bool screenshot_kind_of(const std::string& name, ScreenshotKind* kind);

struct WindowGeometry {
    int width = 0, height = 0;  // real pixels
    int x = 0, y = 0;           // the frame's corner
    bool have_position = false;
    bool fullscreen = false;
    bool have_screenshot = false;  // a kind of screenshot chosen before
    ScreenshotKind screenshot = ScreenshotKind::upscaled;
};

// False when the file is missing, is not a regular file of its own (a link,
// a FIFO, a device) or holds no sane size; the kind of screenshot is taken
// from a file that is read whatever its size.
bool read_window_settings(const std::string& path, WindowGeometry* geometry);
// Written beside its name under a name of its own first, then renamed over
// it, so a failed write never leaves half a file; a link or anything but a
// regular file at the name is left as it is.
void write_window_settings(const std::string& path, const WindowGeometry& geometry);
