// The host's files on Windows: the DOS file services over a folder, the safe
// replacement of a file, and the printer file's own opening. Names are UTF-8
// to the rest of the program and UTF-16 to Windows (the W functions, so any
// user's folder works). Only regular files count: no folders, no reparse
// points (links, junctions), no devices; a save replaces a file only once
// the new contents are on disk, by ReplaceFileW or MoveFileExW, so the name
// holds the old file or the new one, never half of either.
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "platform/common/dos_names.h"
#include "platform/common/host.h"
#include "platform/platform.h"
#include "platform/win32/wide.h"

namespace {

bool is_separator(char c) { return c == '/' || c == '\\'; }

// "dir\name" -> ("dir", "name"); a bare name lives in ".".
void split_path(const std::string& path, std::string* dir, std::string* base) {
    const size_t separator = path.find_last_of("/\\");
    if (separator == std::string::npos) {
        *dir = ".";
        *base = path;
    } else {
        *dir = path.substr(0, separator + 1);
        *base = path.substr(separator + 1);
    }
}

std::string join(const std::string& dir, const std::string& name) {
    if (dir == ".") return name;
    if (!dir.empty() && is_separator(dir.back())) return dir + name;
    return dir + "\\" + name;
}

bool regular_attributes(DWORD attributes) {
    return attributes != INVALID_FILE_ATTRIBUTES &&
           (attributes &
            (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DEVICE)) == 0;
}

// The entries of a folder, one call of each a name.
template <typename Each>
void list_folder(const std::string& dir, Each each) {
    WIN32_FIND_DATAW entry;
    HANDLE find = FindFirstFileExW(wide(join(dir, "*")).c_str(), FindExInfoBasic, &entry,
                                   FindExSearchNameMatch, nullptr, 0);
    if (find == INVALID_HANDLE_VALUE) return;
    do {
        each(utf8(entry.cFileName), entry);
    } while (FindNextFileW(find, &entry));
    FindClose(find);
}

// The name in dir of the regular file that base names, whatever its case:
// the exact spelling when that is a regular file, else the first match in
// byte order. Empty when there is none.
std::string find_existing(const std::string& dir, const std::string& base) {
    if (!is_file_base(base)) return {};
    std::string best;
    bool exact = false;
    list_folder(dir, [&](const std::string& name, const WIN32_FIND_DATAW& entry) {
        if (exact || !same_ignoring_case(name.c_str(), base)) return;
        if (!regular_attributes(entry.dwFileAttributes)) return;
        if (name == base) {
            best = name;
            exact = true;
        } else if (best.empty() || name < best) {
            best = name;
        }
    });
    return best;
}

// A handle of a regular file on a disk, opened as itself (never through a
// reparse point); INVALID_HANDLE_VALUE for anything else.
HANDLE open_regular(const std::string& path, DWORD access, DWORD disposition,
                    BY_HANDLE_FILE_INFORMATION* info) {
    if (path_names_device(path.c_str())) return INVALID_HANDLE_VALUE;
    HANDLE file = CreateFileW(wide(path).c_str(), access,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              disposition, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (file == INVALID_HANDLE_VALUE) return file;
    if (GetFileType(file) != FILE_TYPE_DISK || !GetFileInformationByHandle(file, info) ||
        !regular_attributes(info->dwFileAttributes)) {
        CloseHandle(file);
        return INVALID_HANDLE_VALUE;
    }
    return file;
}

// Wine's ReplaceFileW takes full paths only.
std::wstring full_path(const std::wstring& path) {
    const DWORD n = GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
    if (n == 0) return path;
    std::wstring full(n, L'\0');
    const DWORD m = GetFullPathNameW(path.c_str(), n, full.data(), nullptr);
    if (m == 0 || m >= n) return path;
    full.resize(m);
    return full;
}

bool write_all(HANDLE file, const uint8_t* data, size_t size) {
    while (size > 0) {
        const DWORD piece = size > (1u << 30) ? (1u << 30) : static_cast<DWORD>(size);
        DWORD written = 0;
        if (!WriteFile(file, data, piece, &written, nullptr) || written == 0) return false;
        data += written;
        size -= written;
    }
    return true;
}

// A save killed between writing its temporary file and moving it leaves
// ".NAME.PIC.XXXXXX" behind. The next save of that name clears such leftovers;
// one younger than a minute may still belong to a save in progress elsewhere.
void remove_stale_temporaries(const std::string& dir, const std::string& base) {
    const std::string prefix = "." + base + ".";
    FILETIME now_time;
    GetSystemTimeAsFileTime(&now_time);
    const auto ticks = [](const FILETIME& t) {
        return (static_cast<unsigned long long>(t.dwHighDateTime) << 32) | t.dwLowDateTime;
    };
    const unsigned long long minute = 60ull * 10000000ull;  // in 100 ns
    list_folder(dir, [&](const std::string& name, const WIN32_FIND_DATAW& entry) {
        if (name.size() != prefix.size() + 6 || name.compare(0, prefix.size(), prefix) != 0) return;
        if (!regular_attributes(entry.dwFileAttributes) ||
            ticks(now_time) - ticks(entry.ftLastWriteTime) < minute)
            return;
        DeleteFileW(wide(join(dir, name)).c_str());
    });
}

// A new file beside its final name, ".BASE.XXXXXX", made by this call alone.
HANDLE create_temporary(const std::string& dir, const std::string& base, std::string* temp) {
    static unsigned counter = 0;
    const char* letters = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    for (int attempt = 0; attempt < 100; ++attempt) {
        unsigned long long seed = GetTickCount64() * 2654435761ull +
                                  GetCurrentProcessId() * 40503u + ++counter * 2246822519ull;
        std::string suffix;
        for (int i = 0; i < 6; ++i, seed /= 36) suffix += letters[seed % 36];
        *temp = join(dir, "." + base + "." + suffix);
        HANDLE file = CreateFileW(wide(*temp).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                  FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file != INVALID_HANDLE_VALUE) return file;
        if (GetLastError() != ERROR_FILE_EXISTS && GetLastError() != ERROR_ALREADY_EXISTS) break;
    }
    return INVALID_HANDLE_VALUE;
}

// Writes data beside dir\target and moves it over target: the old file
// stays whole if anything fails. An existing target keeps its attributes
// and security (ReplaceFileW); a read-only one is not replaced.
int save_in(const std::string& dir, const std::string& base, std::string target,
            const uint8_t* data, size_t size) {
    bool replacing = false;
    if (!target.empty()) {
        const DWORD attributes = GetFileAttributesW(wide(join(dir, target)).c_str());
        if (regular_attributes(attributes)) {
            if (attributes & FILE_ATTRIBUTE_READONLY) return 0;
            replacing = true;
        }
    }
    if (!replacing) target = base;
    std::string temp;
    HANDLE file = create_temporary(dir, base, &temp);
    if (file == INVALID_HANDLE_VALUE) return 0;
    bool ok = write_all(file, data, size);
    ok = FlushFileBuffers(file) && ok;
    ok = CloseHandle(file) && ok;
    const std::wstring final_name = full_path(wide(join(dir, target)));
    const std::wstring temp_name = full_path(wide(temp));
    if (ok && replacing) {
        ok = ReplaceFileW(final_name.c_str(), temp_name.c_str(), nullptr,
                          REPLACEFILE_IGNORE_MERGE_ERRORS, nullptr, nullptr);
        // The old file went away meanwhile, or it is gone and the new one
        // could not take its name: the new one is moved there instead.
        if (!ok && (GetLastError() == ERROR_FILE_NOT_FOUND ||
                    GetLastError() == ERROR_UNABLE_TO_MOVE_REPLACEMENT))
            replacing = false;
    }
    if (ok && !replacing)
        ok = MoveFileExW(temp_name.c_str(), final_name.c_str(), MOVEFILE_WRITE_THROUGH);
    if (!ok) {
        DeleteFileW(temp_name.c_str());
        return 0;
    }
    remove_stale_temporaries(dir, base);
    return 1;
}

}  // namespace

std::FILE* plat_open_read(const char* file_name) {
    if (!file_name) return nullptr;
    std::string dir, base;
    split_path(file_name, &dir, &base);
    const std::string found = find_existing(dir, base);
    if (found.empty()) return nullptr;
    return open_regular_file(join(dir, found).c_str());
}

std::FILE* open_regular_file(const char* path) {
    if (!path) return nullptr;
    BY_HANDLE_FILE_INFORMATION info;
    HANDLE file = open_regular(path, GENERIC_READ, OPEN_EXISTING, &info);
    if (file == INVALID_HANDLE_VALUE) return nullptr;
    const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(file), _O_RDONLY | _O_BINARY);
    if (fd < 0) {
        CloseHandle(file);
        return nullptr;
    }
    std::FILE* f = _fdopen(fd, "rb");
    if (!f) _close(fd);
    return f;
}

void make_folders_for(const std::string& path) {
    // Past a drive ("C:\") or a share's name, each folder on the way.
    size_t from = 1;
    if (path.size() >= 3 && path[1] == ':' && is_separator(path[2])) from = 3;
    for (size_t at = path.find_first_of("/\\", from); at != std::string::npos;
         at = path.find_first_of("/\\", at + 1))
        CreateDirectoryW(wide(path.substr(0, at)).c_str(), nullptr);
}

int plat_file_exists(const char* file_name) {
    if (!file_name) return 0;
    std::string dir, base;
    split_path(file_name, &dir, &base);
    return find_existing(dir, base).empty() ? 0 : 1;
}

int plat_save_file(const char* file_name, const uint8_t* data, size_t size) {
    if (!file_name || (!data && size > 0)) return 0;
    std::string dir, base;
    split_path(file_name, &dir, &base);
    if (!is_file_base(base)) return 0;
    return save_in(dir, base, find_existing(dir, base), data, size);
}

int replace_file(const char* path, const uint8_t* data, size_t size) {
    if (!path || (!data && size > 0)) return 0;
    std::string dir, base;
    split_path(path, &dir, &base);
    if (!is_file_base(base)) return 0;
    const DWORD attributes = GetFileAttributesW(wide(path).c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && !regular_attributes(attributes)) return 0;
    return save_in(dir, base, base, data, size);
}

int plat_find_first(const char* pattern, char name[13]) {
    FoundNames& found_names = find_listing();
    found_names.clear();
    std::string ext;
    if (!name || !find_pattern_extension(pattern, &ext)) return 0;
    list_folder(".", [&](const std::string& entry_name, const WIN32_FIND_DATAW& entry) {
        found_names.offer(entry_name.c_str(), ext,
                          [&] { return regular_attributes(entry.dwFileAttributes); });
    });
    found_names.rewind();
    return found_names.deliver(name);
}

// ---- the printer file's opening -------------------------------------------------

// A regular file of its own (one name), or a new one: never a device, a
// folder or a reparse point.
HostFile printer_port_open(const char* path, long long* size, bool* created) {
    const DWORD attributes = GetFileAttributesW(wide(path).c_str());
    const bool exists = attributes != INVALID_FILE_ATTRIBUTES;
    if (exists && !regular_attributes(attributes)) return no_host_file;
    BY_HANDLE_FILE_INFORMATION info;
    HANDLE file = open_regular(path, GENERIC_WRITE, exists ? OPEN_EXISTING : CREATE_NEW, &info);
    if (file == INVALID_HANDLE_VALUE) return no_host_file;
    LARGE_INTEGER end;
    if (info.nNumberOfLinks != 1 || !SetFilePointerEx(file, LARGE_INTEGER{}, &end, FILE_END)) {
        CloseHandle(file);
        return no_host_file;
    }
    *size = end.QuadPart;
    *created = !exists;
    return reinterpret_cast<HostFile>(file);
}

bool printer_port_write(HostFile file, const uint8_t* data, size_t size) {
    return write_all(reinterpret_cast<HANDLE>(file), data, size);
}

bool printer_port_truncate(HostFile file, long long size) {
    HANDLE handle = reinterpret_cast<HANDLE>(file);
    LARGE_INTEGER at;
    at.QuadPart = size;
    return SetFilePointerEx(handle, at, nullptr, FILE_BEGIN) && SetEndOfFile(handle);
}

// Only while the name still leads to this same file. (The right to delete
// it through the handle would keep everyone else from reading the file
// while the job runs.)
void printer_port_remove(HostFile file, const char* path) {
    BY_HANDLE_FILE_INFORMATION mine, named;
    HANDLE other = CreateFileW(wide(path).c_str(), FILE_READ_ATTRIBUTES,
                               FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                               OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (other == INVALID_HANDLE_VALUE) return;
    const bool same = GetFileInformationByHandle(reinterpret_cast<HANDLE>(file), &mine) &&
                      GetFileInformationByHandle(other, &named) &&
                      mine.dwVolumeSerialNumber == named.dwVolumeSerialNumber &&
                      mine.nFileIndexHigh == named.nFileIndexHigh &&
                      mine.nFileIndexLow == named.nFileIndexLow;
    CloseHandle(other);
    if (same) DeleteFileW(wide(path).c_str());
}

bool printer_port_close(HostFile file) { return CloseHandle(reinterpret_cast<HANDLE>(file)); }
