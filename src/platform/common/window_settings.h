// The window's settings file: what the window was when the program ended
// (its size and place, windowed, and whether it was fullscreen), read at the
// next start. Lines of "key value".
#pragma once

#include <string>

struct WindowGeometry {
    int width = 0, height = 0;  // real pixels
    int x = 0, y = 0;           // the frame's corner
    bool have_position = false;
    bool fullscreen = false;
};

// False when the file is missing, is not a regular file of its own (a link,
// a FIFO, a device) or holds no sane size.
bool read_window_settings(const std::string& path, WindowGeometry* geometry);
// Written beside its name under a name of its own first, then renamed over
// it, so a failed write never leaves half a file; a link or anything but a
// regular file at the name is left as it is.
void write_window_settings(const std::string& path, const WindowGeometry& geometry);
