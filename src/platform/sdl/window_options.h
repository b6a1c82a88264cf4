// What the window program's command line and its settings tell the window
// back end, set before the first platform call.
#pragma once
#include <cstdint>
#include <string>

#include "platform/common/window_settings.h"
#include "platform/common/window_view.h"

struct WindowOptions {
    int width = 0;  // real pixels; 0: from the desktop (or the remembered size)
    int height = 0;
    Scaling scaling = Scaling::sharp;
    bool fullscreen = false;        // at start, whatever was remembered
    bool screenshot_given = false;  // else the kind remembered, else upscaled
    ScreenshotKind screenshot = ScreenshotKind::upscaled;
};
void window_set_options(const WindowOptions& options);

// What the screenshot hotkey is to write, with what the window shows now
// (rendered_width x rendered_height 0xRRGGBB pixels, the screen's view as
// scaled in the window; none before the first present).
struct ScreenshotRequest {
    ScreenshotKind kind;
    const uint32_t* rendered;
    int rendered_width, rendered_height;
};
// Writes the screenshot hotkey's file into the current folder: true with
// its name in *name_or_reason, false with why it could not be written.
using ScreenshotWriter = bool (*)(const ScreenshotRequest& request, std::string* name_or_reason);
void window_set_screenshot_writer(ScreenshotWriter writer);

// While held, key tests answer "no key" and nothing opens a window: the
// program computes its first picture before the explorer starts.
void window_hold(bool held);
