// The window's settings by the XDG convention: $XDG_CONFIG_HOME/vorkas, or
// ~/.config/vorkas.
#include <cstdlib>
#include <string>

#include "platform/common/host.h"

std::string window_settings_path() {
    const char* config = std::getenv("XDG_CONFIG_HOME");
    if (config != nullptr && config[0] == '/') return std::string(config) + "/vorkas/window.conf";
    const char* home = std::getenv("HOME");
    if (home == nullptr || home[0] == '\0') return std::string();
    return std::string(home) + "/.config/vorkas/window.conf";
}
