#include "platform/common/window_settings.h"

#include <climits>
#include <cstdio>
#include <cstdlib>

#include "platform/common/host.h"
#include "platform/common/screen_image.h"

const char* screenshot_kind_name(ScreenshotKind kind) {
    switch (kind) {
        case ScreenshotKind::raw:
            return "raw";
        case ScreenshotKind::rendered:
            return "rendered";
        case ScreenshotKind::upscaled:
            break;
    }
    return "upscaled";
}

bool screenshot_kind_of(const std::string& name, ScreenshotKind* kind) {
    for (ScreenshotKind k :
         {ScreenshotKind::upscaled, ScreenshotKind::raw, ScreenshotKind::rendered})
        if (name == screenshot_kind_name(k)) {
            *kind = k;
            return true;
        }
    return false;
}

bool read_window_settings(const std::string& path, WindowGeometry* geometry) {
    // Never through a link, never waiting on a FIFO put there.
    std::FILE* file = open_regular_file(path.c_str());
    if (file == nullptr) return false;
    WindowGeometry g;
    char key[32], word[32];
    int seen = 0;
    while (std::fscanf(file, "%31s %31s", key, word) == 2) {
        const std::string k = key;
        char* end = nullptr;
        const long number = std::strtol(word, &end, 10);
        const bool is_number = *end == '\0' && number >= INT_MIN && number <= INT_MAX;
        const int value = is_number ? static_cast<int>(number) : 0;
        if (k == "screenshot" && screenshot_kind_of(word, &g.screenshot)) g.have_screenshot = true;
        if (!is_number) continue;
        if (k == "width") g.width = value, seen |= 1;
        if (k == "height") g.height = value, seen |= 2;
        if (k == "x") g.x = value, seen |= 4;
        if (k == "y") g.y = value, seen |= 8;
        if (k == "fullscreen") g.fullscreen = value != 0;
    }
    std::fclose(file);
    geometry->have_screenshot = g.have_screenshot;
    geometry->screenshot = g.screenshot;
    // A size from an older or damaged file is only taken when it is sane.
    if ((seen & 3) != 3 || g.width < screen_width_px / 2 || g.height < screen_height_px / 2 ||
        g.width > 16384 || g.height > 16384)
        return false;
    g.have_position = (seen & 12) == 12;
    *geometry = g;
    return true;
}

void write_window_settings(const std::string& path, const WindowGeometry& g) {
    if (path.empty()) return;
    make_folders_for(path);
    std::string text =
        "width " + std::to_string(g.width) + "\nheight " + std::to_string(g.height) + "\n";
    if (g.have_position) text += "x " + std::to_string(g.x) + "\ny " + std::to_string(g.y) + "\n";
    text += std::string("fullscreen ") + (g.fullscreen ? "1" : "0") + "\n";
    // Last: an older reader, which takes numbers only, stops there.
    if (g.have_screenshot)
        text += std::string("screenshot ") + screenshot_kind_name(g.screenshot) + "\n";
    // A name of its own beside the file, then renamed over it: a link or a
    // FIFO there is left alone, and another explorer's write never mixes in.
    replace_file(path.c_str(), reinterpret_cast<const uint8_t*>(text.data()), text.size());
}
