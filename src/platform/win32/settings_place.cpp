// The window's settings in the user's roaming application data:
// %APPDATA%\vorkas\window.conf.
#include <shlobj.h>
#include <windows.h>

#include <string>

#include "platform/common/host.h"
#include "platform/win32/wide.h"

std::string window_settings_path() {
    wchar_t* folder = nullptr;
    std::string path;
    if (SHGetKnownFolderPath(FOLDERID_RoamingAppData, 0, nullptr, &folder) == S_OK)
        path = utf8(folder) + "\\vorkas\\window.conf";
    CoTaskMemFree(folder);
    return path;
}
