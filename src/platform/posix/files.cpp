// The host's files on a POSIX system: the DOS file services over a folder,
// the safe replacement of a file, and the printer file's own opening. Letter case never matters
// when an existing file is looked for, only regular files count (no directories, no symbolic links,
// no devices), and a save replaces a file only once the new contents are safely on disk.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <iterator>
#include <set>
#include <string>

#include "platform/common/dos_names.h"
#include "platform/common/host.h"
#include "platform/common/text_helpers.h"
#include "platform/platform.h"

namespace {

bool is_regular_at(int dir_fd, const char* name, struct stat* st_out = nullptr) {
    struct stat st;
    if (fstatat(dir_fd, name, &st, AT_SYMLINK_NOFOLLOW) != 0) return false;
    if (st_out) *st_out = st;
    return S_ISREG(st.st_mode);
}

// "dir/name" -> ("dir", "name"); a bare name lives in ".".
void split_path(const std::string& path, std::string* dir, std::string* base) {
    *dir = folder_part(path);
    *base = file_part(path);
}

// The name in dir of the regular file that base names, whatever its case:
// the exact spelling when that is a regular file, else the first match in
// byte order. Empty when there is none.
std::string find_existing(const std::string& dir, const std::string& base) {
    if (!is_file_base(base)) return {};
    DIR* d = opendir(dir.c_str());
    if (!d) return {};
    const int fd = dirfd(d);
    std::string best;
    while (dirent* e = readdir(d)) {
        if (!same_ignoring_case(e->d_name, base)) continue;
        if (!is_regular_at(fd, e->d_name)) continue;
        if (base == e->d_name) {
            best = e->d_name;
            break;
        }
        if (best.empty() || std::strcmp(e->d_name, best.c_str()) < 0) best = e->d_name;
    }
    closedir(d);
    return best;
}

std::string join(const std::string& dir, const std::string& name) {
    if (dir == ".") return name;
    if (dir == "/") return "/" + name;
    return dir + "/" + name;
}

// A write past the file-size limit fails with EFBIG like any other failed
// write, instead of ending the process with SIGXFSZ and losing the picture.
// Only while this program writes: a shell started from it gets the default.
class FileSizeSignalIgnored {
public:
    FileSizeSignalIgnored() {
        struct sigaction ignore;
        std::memset(&ignore, 0, sizeof ignore);
        ignore.sa_handler = SIG_IGN;
        sigemptyset(&ignore.sa_mask);
        sigaction(SIGXFSZ, &ignore, &previous_);
    }
    ~FileSizeSignalIgnored() { sigaction(SIGXFSZ, &previous_, nullptr); }
    FileSizeSignalIgnored(const FileSizeSignalIgnored&) = delete;
    FileSizeSignalIgnored& operator=(const FileSizeSignalIgnored&) = delete;

private:
    struct sigaction previous_;
};

bool write_all(int fd, const uint8_t* data, size_t size) {
    FileSizeSignalIgnored no_signal;
    while (size > 0) {
        ssize_t n = write(fd, data, size);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        if (n == 0) return false;
        data += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

// A save killed between writing its temporary file and renaming it leaves
// ".NAME.PIC.XXXXXX" behind. The next save of that name clears such leftovers;
// one younger than a minute may still belong to a save in progress elsewhere.
void remove_stale_temporaries(int dir_fd, const std::string& dir, const std::string& base) {
    DIR* d = opendir(dir.c_str());
    if (!d) return;
    const std::string prefix = "." + base + ".";
    const time_t now = time(nullptr);
    while (dirent* e = readdir(d)) {
        const std::string name = e->d_name;
        if (name.size() != prefix.size() + 6 || name.compare(0, prefix.size(), prefix) != 0)
            continue;
        struct stat st;
        if (!is_regular_at(dir_fd, e->d_name, &st) || now - st.st_mtime < 60) continue;
        unlinkat(dir_fd, e->d_name, 0);
    }
    closedir(d);
}

}  // namespace

std::FILE* plat_open_read(const char* file_name) {
    if (!file_name) return nullptr;
    std::string dir, base;
    split_path(file_name, &dir, &base);
    std::string found = find_existing(dir, base);
    if (found.empty()) return nullptr;
    return open_regular_file(join(dir, found).c_str());
}

std::FILE* open_regular_file(const char* path) {
    if (!path || path_names_device(path)) return nullptr;
    // No following a link swapped in meanwhile, and no waiting on a FIFO.
    int fd = open(path, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return nullptr;
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        close(fd);
        return nullptr;
    }
    int flags = fcntl(fd, F_GETFL);
    if (flags >= 0) fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    std::FILE* f = fdopen(fd, "rb");
    if (!f) close(fd);
    return f;
}

void make_folders_for(const std::string& path) {
    for (size_t at = path.find('/', 1); at != std::string::npos; at = path.find('/', at + 1))
        mkdir(path.substr(0, at).c_str(), 0755);
}

int plat_file_exists(const char* file_name) {
    if (!file_name) return 0;
    std::string dir, base;
    split_path(file_name, &dir, &base);
    return find_existing(dir, base).empty() ? 0 : 1;
}

namespace {

// Writes data to a temporary file beside dir/target and renames it over
// target: the old file stays whole if anything fails. An existing target
// keeps its permissions; one the user may not write is not replaced.
int save_in(const std::string& dir, const std::string& base, std::string target,
            const uint8_t* data, size_t size) {
    mode_t mode;
    struct stat old;
    int dir_fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir_fd < 0) return 0;
    if (!target.empty() && is_regular_at(dir_fd, target.c_str(), &old)) {
        // The rename would replace a file the user has write-protected; a
        // save over it fails as truncating it would.
        if (faccessat(dir_fd, target.c_str(), W_OK, AT_EACCESS) != 0) {
            close(dir_fd);
            return 0;
        }
        mode = old.st_mode & 07777;
    } else {
        target = base;
        mode_t mask = umask(0);
        umask(mask);
        mode = 0666 & ~mask;
    }

    std::string temp = join(dir, "." + base + ".XXXXXX");
    int fd = mkostemp(temp.data(), O_CLOEXEC);
    if (fd < 0) {
        close(dir_fd);
        return 0;
    }
    bool ok = write_all(fd, data, size);
    ok = ok && fchmod(fd, mode) == 0;
    ok = ok && fsync(fd) == 0;
    if (close(fd) != 0) ok = false;
    ok = ok && rename(temp.c_str(), join(dir, target).c_str()) == 0;
    if (!ok) {
        unlink(temp.c_str());
        close(dir_fd);
        return 0;
    }
    fsync(dir_fd);  // the new name itself on disk; nothing to undo if it fails
    remove_stale_temporaries(dir_fd, dir, base);
    close(dir_fd);
    return 1;
}

}  // namespace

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
    struct stat st;
    if (lstat(path, &st) == 0 && !S_ISREG(st.st_mode)) return 0;
    return save_in(dir, base, base, data, size);
}

int plat_find_first(const char* pattern, char name[13]) {
    FoundNames& found_names = find_listing();
    found_names.clear();
    std::string ext;
    if (!name || !find_pattern_extension(pattern, &ext)) return 0;
    DIR* d = opendir(".");
    if (!d) return 0;
    const int fd = dirfd(d);
    while (dirent* e = readdir(d))
        found_names.offer(e->d_name, ext, [&] { return is_regular_at(fd, e->d_name); });
    closedir(d);
    found_names.rewind();
    return found_names.deliver(name);
}

// ---- the printer file's opening -------------------------------------------------

// A regular file of its own, or a new one: never a link, a FIFO, a device,
// a folder or a file with a second name, and never a wait to open it.
HostFile printer_port_open(const char* path, long long* size, bool* created) {
    if (path_names_device(path)) return no_host_file;
    struct stat st;
    const bool exists = lstat(path, &st) == 0;
    if (exists && (!S_ISREG(st.st_mode) || st.st_nlink != 1)) return no_host_file;
    const int flags = O_WRONLY | O_APPEND | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
    const int fd = open(path, exists ? flags : flags | O_CREAT | O_EXCL, 0666);
    if (fd < 0) return no_host_file;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_nlink != 1) {
        close(fd);
        return no_host_file;
    }
    *size = st.st_size;
    *created = !exists;
    return fd;
}

bool printer_port_write(HostFile file, const uint8_t* data, size_t size) {
    return write_all(static_cast<int>(file), data, size);
}

bool printer_port_truncate(HostFile file, long long size) {
    return ftruncate(static_cast<int>(file), static_cast<off_t>(size)) == 0;
}

// Only while the name still leads to this same file.
void printer_port_remove(HostFile file, const char* path) {
    struct stat mine, named;
    if (fstat(static_cast<int>(file), &mine) == 0 && lstat(path, &named) == 0 &&
        mine.st_dev == named.st_dev && mine.st_ino == named.st_ino)
        unlink(path);
}

bool printer_port_close(HostFile file) { return close(static_cast<int>(file)) == 0; }
