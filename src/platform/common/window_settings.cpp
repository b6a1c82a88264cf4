#include "platform/common/window_settings.h"

#include <cstdio>

#include "platform/common/host.h"
#include "platform/common/screen_image.h"

bool read_window_settings(const std::string& path, WindowGeometry* geometry) {
    std::FILE* file = std::fopen(path.c_str(), "r");
    if (file == nullptr) return false;
    WindowGeometry g;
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

void write_window_settings(const std::string& path, const WindowGeometry& g) {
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
