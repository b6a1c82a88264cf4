#include "companions/companion_io.h"

#include <fcntl.h>
#include <png.h>
#include <sys/stat.h>
#ifdef _WIN32
#include <io.h>
#include <process.h>
#include <windows.h>

#include <random>
#else
#include <sys/resource.h>
#include <unistd.h>
#endif

#include <cerrno>
#include <cmath>
#include <csetjmp>
#include <cstring>
#include <ctime>

#include "companions/temporaries.h"
#include "platform/common/dos_names.h"
#include "platform/common/text_helpers.h"

#ifdef _WIN32
// What this file asks of POSIX, in Windows' terms. Windows' links are
// reparse points, which other_than_a_file turns down, so there is no
// symbolic link to follow or not; no FIFO, socket or block device in a
// folder; of the descriptor flags only one that matters there, that every
// file is untranslated.
#define lstat stat
#define S_ISLNK(mode) false
#define S_ISSOCK(mode) false
#define getpid _getpid
constexpr int O_CLOEXEC = _O_BINARY, O_NOFOLLOW = 0, O_NONBLOCK = 0;
inline ssize_t readlink(const char*, char*, size_t) { return -1; }
inline int getentropy(void* buffer, size_t size) {
    auto* bytes = static_cast<unsigned char*>(buffer);
    std::random_device source;
    for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<unsigned char>(source());
    return 0;
}
#endif

namespace {

const char* kind_of(mode_t mode) {
    if (S_ISREG(mode)) return "a file";
    if (S_ISFIFO(mode)) return "a FIFO";
    if (S_ISSOCK(mode)) return "a socket";
    if (S_ISCHR(mode) || S_ISBLK(mode)) return "a device";
    return "not a folder";
}

}  // namespace

std::string folder_problem(const std::string& folder, bool missing_ok) {
    // Each leading part in turn: "a/b/c" is a, a/b, a/b/c.
    const auto separator_from = [&folder](size_t at) {
        while (at < folder.size() && !is_path_separator(folder[at])) ++at;
        return at < folder.size() ? at : std::string::npos;
    };
    for (size_t end = separator_from(1);; end = separator_from(end + 1)) {
        const std::string part = folder.substr(0, end);
        struct stat st;
        if (!part.empty() && part != "." && part != "..") {
            if (lstat(part.c_str(), &st) != 0) {
                if (errno == ENOENT) return missing_ok ? "" : part + " does not exist";
                return part + ": " + std::strerror(errno);
            }
            if (S_ISLNK(st.st_mode)) {
                if (stat(part.c_str(), &st) != 0) {
                    const int err = errno;
                    char target[4096];
                    const ssize_t n = readlink(part.c_str(), target, sizeof target - 1);
                    const std::string to =
                        n > 0 ? " (to " + std::string(target, static_cast<size_t>(n)) + ")" : "";
                    return part + " is a link that leads to nothing" + to +
                           (err == ENOENT ? "" : ": " + std::string(std::strerror(err)));
                }
            }
            if (!S_ISDIR(st.st_mode))
                return part + " is " + (S_ISLNK(st.st_mode) ? "a link to " : "") +
                       kind_of(st.st_mode) + ", not a folder";
        }
        if (end == std::string::npos) return "";
    }
}

namespace {

// Letters and digits as mkostemp chooses them.
std::string random_letters(int n) {
    static const char letters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    unsigned char bytes[16] = {};
    if (getentropy(bytes, static_cast<size_t>(n)) != 0) {
        // No entropy to be had: the clock and the process, O_EXCL does the rest.
        static unsigned counter = 0;
        const auto seed = static_cast<unsigned>(time(nullptr)) ^
                          static_cast<unsigned>(getpid()) * 2654435761u ^ ++counter * 40503u;
        for (int i = 0; i < n; ++i) bytes[i] = static_cast<unsigned char>(seed >> (i * 5));
    }
    std::string out;
    for (int i = 0; i < n; ++i) out += letters[bytes[i] % (sizeof letters - 1)];
    return out;
}

}  // namespace

bool path_exists(const std::string& path) {
#ifdef _WIN32
    return path_names_device(path.c_str()) ||
           GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
#else
    struct stat st;
    return lstat(path.c_str(), &st) == 0;
#endif
}

namespace {

// Something other than a regular file at path (a device, a FIFO, a folder,
// a link): never replaced, with or without --force, since replacing it
// would remove what may be the system's (/dev/null as root, NUL on Windows).
bool other_than_a_file(const std::string& path) {
#ifdef _WIN32
    const DWORD attributes = GetFileAttributesA(path.c_str());
    return path_names_device(path.c_str()) ||
           (attributes != INVALID_FILE_ATTRIBUTES &&
            (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT |
                           FILE_ATTRIBUTE_DEVICE)) != 0);
#else
    struct stat st;
    return lstat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode);
#endif
}

#ifdef _WIN32
// rename() as POSIX has it, replacing the file of the new name (Windows'
// own refuses to), and fsync under its Windows name.
int replace_by_rename(const char* from, const char* to) {
    return MoveFileExA(from, to, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) ? 0 : -1;
}
#define rename replace_by_rename
#define fsync _commit

// link()'s use here, a new name that never replaces a file: a move that
// may not replace one.
int link(const char* from, const char* to) {
    // The old name goes with the move; the unlink that follows finds none.
    if (MoveFileExA(from, to, MOVEFILE_WRITE_THROUGH)) return 0;
    errno = GetLastError() == ERROR_ALREADY_EXISTS || GetLastError() == ERROR_FILE_EXISTS ? EEXIST
                                                                                          : EACCES;
    return -1;
}
#endif

std::string not_replaced(const std::string& path) {
    return path + " is not a regular file; it is not replaced";
}

}  // namespace

OutputFile::OutputFile(std::string path, bool force) : path_(std::move(path)), force_(force) {}

OutputFile::~OutputFile() {
    if (stream_ && stream_ != stdout) std::fclose(stream_);
    release_hold();
    if (!committed_ && !temp_.empty()) unlink(temp_.c_str());
    temporary_forget(remembered_);
}

void OutputFile::release_hold() {
    if (held_ >= 0 && temporary_unhold(remembered_) == held_) close(held_);
    held_ = -1;
}

void allow_many_open_files() {
#ifndef _WIN32
    rlimit limit;
    if (getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < limit.rlim_max) {
        limit.rlim_cur = limit.rlim_max;
        setrlimit(RLIMIT_NOFILE, &limit);
    }
#endif
}

bool OutputFile::open() {
    if (path_ == "-") {
        stream_ = stdout;
        return true;
    }
    const std::string base = file_part(path_);
    if (base.empty() || base == "." || base == "..") {
        error_ = path_ + ": not a file name";
        return false;
    }
    if (other_than_a_file(path_)) {
        error_ = not_replaced(path_);
        return false;
    }
    if (!force_ && path_exists(path_)) {
        error_ = path_ + " exists (--force replaces it)";
        return false;
    }
    remove_stale_temporaries(folder_part(path_), base);
    // mkostemp's pattern, with the name remembered before the file exists,
    // so a signal at any moment finds it.
    const std::string stem = folder_part(path_) + "/." + base + ".";
    std::string temp;
    int fd = -1;
    const EndSignalsHeld made_whole;
    for (int tries = 0; fd < 0 && tries < 100; ++tries) {
        temp = stem + random_letters(6);
        remembered_ = temporary_remember(temp.c_str());
        fd = ::open(temp.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (fd >= 0) break;
        const int err = errno;
        temporary_forget(remembered_);
        remembered_ = -1;
        errno = err;
        if (err != EEXIST) break;
    }
    if (fd < 0) {
        const int err = errno;
        const std::string problem =
            err == ENOENT || err == ENOTDIR ? folder_problem(folder_part(path_)) : "";
        error_ = path_ + ": " + (problem.empty() ? std::strerror(err) : problem);
        return false;
    }
    hold_temporary_lock(fd);
    // The new file gets the usual permissions, not mkstemp's 0600.
#ifndef _WIN32
    const mode_t mask = umask(0);
    umask(mask);
    fchmod(fd, 0666 & ~mask);
#endif
    temp_ = temp;
    stream_ = fdopen(fd, "wb");
    if (!stream_) {
        close(fd);
        error_ = path_ + ": " + std::strerror(errno);
        return false;
    }
    return true;
}

bool OutputFile::finish_writing() {
    if (!stream_ || stream_ == stdout) {
        if (error_.empty()) error_ = path_ + ": not open";
        return false;
    }
    errno = 0;
    const bool written =
        std::fflush(stream_) == 0 && !std::ferror(stream_) && fsync(fileno(stream_)) == 0;
    int write_err = errno;
    // The lock lives on while a descriptor of the file is open. Where the
    // system has no descriptor to spare, the file goes unheld, as a
    // leftover of a run killed outright would be.
#ifdef _WIN32
    if (written) held_ = dup(fileno(stream_));
#else
    if (written) held_ = fcntl(fileno(stream_), F_DUPFD_CLOEXEC, 0);
#endif
    if (held_ >= 0) temporary_hold(remembered_, held_);
    const bool closed = std::fclose(stream_) == 0;
    if (write_err == 0) write_err = errno;
    stream_ = nullptr;
    if (!written || !closed) {
        // The system's own reason: a full disk says so.
        error_ = path_ + ": could not be written" +
                 (write_err != 0 ? ": " + std::string(std::strerror(write_err)) : "");
        return false;
    }
    written_ = true;
    return true;
}

bool OutputFile::commit() {
    if (stream_ == stdout) {
        stream_ = nullptr;
        if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
            error_ = "standard output could not be written";
            return false;
        }
        committed_ = true;
        return true;
    }
    if (!written_ && !finish_writing()) return false;
    // In place or not at all, never removed under the rename by a signal
    // taken on another thread.
    const EndSignalsHeld put_whole;
#ifdef _WIN32
    // A file open without leave to delete it cannot be renamed either.
    release_hold();
#endif
    if (force_) {
        // Looked at again: something put there since open() is not replaced either.
        if (other_than_a_file(path_)) {
            error_ = not_replaced(path_);
            return false;
        }
        if (rename(temp_.c_str(), path_.c_str()) != 0) {
            error_ = path_ + ": " + std::strerror(errno);
            return false;
        }
    } else {
        // A hard link never replaces a file that appeared meanwhile.
        if (link(temp_.c_str(), path_.c_str()) != 0) {
            const int err = errno;
            if (err == EEXIST) {
                appeared_ = true;
                error_ = path_ + " exists (--force replaces it)";
                return false;
            }
            if ((err != EPERM && err != ENOTSUP && err != EXDEV) || path_exists(path_) ||
                rename(temp_.c_str(), path_.c_str()) != 0) {
                error_ = path_ + ": " + std::strerror(err);
                return false;
            }
        } else {
            unlink(temp_.c_str());
        }
    }
    release_hold();
    committed_ = true;
    return true;
}

bool OutputFile::keep_beside(std::string* kept) {
    if (!appeared_ || committed_ || temp_.empty()) return false;
    const EndSignalsHeld put_whole;
#ifdef _WIN32
    release_hold();
#endif
    const std::string stem = folder_prefix(path_) + stem_part(path_);
    const std::string ext = path_.substr(stem.size());
    for (int n = 1; n <= 1000; ++n) {
        const std::string name = stem + "." + std::to_string(n) + ext;
        // A hard link takes a free name only, never one that exists.
        if (link(temp_.c_str(), name.c_str()) == 0) {
            unlink(temp_.c_str());
            committed_ = true;
            *kept = name;
            return true;
        }
        if (errno != EEXIST) break;
    }
    // Where no other name can be had, the work stays under its temporary name.
    committed_ = true;
    *kept = temp_;
    return true;
}

bool read_whole_file(const std::string& path, std::vector<uint8_t>* bytes, std::string* error,
                     size_t max_bytes, bool follow_link) {
#ifdef _WIN32
    // Windows' links are reparse points, which other_than_a_file turns down.
    const int fd = !follow_link && other_than_a_file(path)
                       ? (errno = EACCES, -1)
                       : _open(path.c_str(), _O_RDONLY | _O_BINARY);
#else
    const int fd =
        ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | (follow_link ? 0 : O_NOFOLLOW));
#endif
    if (fd < 0) {
        *error = path + ": " + std::strerror(errno);
        return false;
    }
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        close(fd);
        *error = path + ": not an ordinary file";
        return false;
    }
    // The size is looked at before anything is read, and the reading stops
    // at the limit should the file grow meanwhile: a huge or sparse file
    // costs no memory.
    const auto too_long = [&](uint64_t size) {
        *error = path + ": " + std::to_string(size) + " bytes, more than the " +
                 std::to_string(max_bytes) + " it may have";
        close(fd);
        return false;
    };
    if (static_cast<uint64_t>(st.st_size) > max_bytes)
        return too_long(static_cast<uint64_t>(st.st_size));
    bytes->clear();
    bytes->reserve(static_cast<size_t>(st.st_size));
    uint8_t chunk[65536];
    for (;;) {
        const ssize_t got = read(fd, chunk, sizeof chunk);
        if (got < 0) {
            if (errno == EINTR) continue;
            *error = path + ": " + std::strerror(errno);
            close(fd);
            return false;
        }
        if (got == 0) break;
        if (bytes->size() + static_cast<size_t>(got) > max_bytes)
            return too_long(bytes->size() + static_cast<size_t>(got));
        bytes->insert(bytes->end(), chunk, chunk + got);
    }
    close(fd);
    return true;
}

// ---- PNG ----------------------------------------------------------------

namespace {

int pixels_per_metre(int dots_per_inch) {
    return static_cast<int>(std::lround(dots_per_inch / 0.0254));
}

// The libpng calls, each guarded by its own setjmp; nothing with a
// destructor lives in these frames.
bool png_start(png_structp png, png_infop info, std::FILE* stream, int width, int height,
               png_text* texts, int text_count, int ppm_x, int ppm_y, int unit, png_color* palette,
               int palette_size) {
    if (setjmp(png_jmpbuf(png))) return false;
    png_init_io(png, stream);
    png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8,
                 palette_size > 0 ? PNG_COLOR_TYPE_PALETTE : PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    if (palette_size > 0) png_set_PLTE(png, info, palette, palette_size);
    if (ppm_x > 0 && ppm_y > 0)
        png_set_pHYs(png, info, static_cast<png_uint_32>(ppm_x), static_cast<png_uint_32>(ppm_y),
                     unit);
    if (text_count > 0) png_set_text(png, info, texts, text_count);
    png_write_info(png, info);
    return true;
}

bool png_row(png_structp png, png_bytep row) {
    if (setjmp(png_jmpbuf(png))) return false;
    png_write_row(png, row);
    return true;
}

bool png_end(png_structp png, png_infop info) {
    if (setjmp(png_jmpbuf(png))) return false;
    png_write_end(png, info);
    return true;
}

}  // namespace

namespace {

bool png_texts(png_structp png, png_infop info, std::FILE* stream, const std::string& key,
               std::string* value) {
    if (setjmp(png_jmpbuf(png))) return false;
    png_init_io(png, stream);
    png_read_info(png, info);
    png_textp texts = nullptr;
    int count = 0;
    png_get_text(png, info, &texts, &count);
    for (int i = 0; i < count; ++i)
        if (key == texts[i].key) {
            *value = texts[i].text;
            return true;
        }
    return false;
}

}  // namespace

bool read_png_text(const std::string& path, const std::string& key, std::string* value) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOFOLLOW);
    if (fd < 0) return false;
    struct stat st;
    std::FILE* stream = fstat(fd, &st) == 0 && S_ISREG(st.st_mode) ? fdopen(fd, "rb") : nullptr;
    if (!stream) {
        close(fd);
        return false;
    }
    // A file that is no PNG is only not the one wanted: nothing said.
    png_structp png = png_create_read_struct(
        PNG_LIBPNG_VER_STRING, nullptr, [](png_structp p, png_const_charp) { png_longjmp(p, 1); },
        [](png_structp, png_const_charp) {});
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    const bool found = info && png_texts(png, info, stream, key, value);
    if (png) png_destroy_read_struct(&png, info ? &info : nullptr, nullptr);
    std::fclose(stream);
    return found;
}

std::string png_failure_reason() {
    const int err = errno;
    return err != 0 ? ": " + std::string(std::strerror(err)) : "";
}

PngRowWriter::~PngRowWriter() {
    if (png_) {
        png_structp png = static_cast<png_structp>(png_);
        png_infop info = static_cast<png_infop>(info_);
        png_destroy_write_struct(&png, info ? &info : nullptr);
    }
}

bool PngRowWriter::begin(std::FILE* stream, int width, int height,
                         const std::vector<PngText>& texts, int dots_per_inch_x,
                         int dots_per_inch_y) {
    if (png_ || !stream || width <= 0 || height <= 0) return false;
    // A failed write is told by the command, with the system's reason
    // (png_failure_reason), not by libpng's own "Write Error".
    png_structp png = png_create_write_struct(
        PNG_LIBPNG_VER_STRING, nullptr, [](png_structp p, png_const_charp) { png_longjmp(p, 1); },
        [](png_structp, png_const_charp) {});
    if (!png) return false;
    png_ = png;
    png_infop info = png_create_info_struct(png);
    if (!info) return false;
    info_ = info;
    std::vector<png_text> entries(texts.size());
    for (size_t i = 0; i < texts.size(); ++i) {
        std::memset(&entries[i], 0, sizeof entries[i]);
        entries[i].compression = PNG_TEXT_COMPRESSION_NONE;
        entries[i].key = const_cast<char*>(texts[i].key.c_str());
        entries[i].text = const_cast<char*>(texts[i].text.c_str());
        entries[i].text_length = texts[i].text.size();
    }
    width_ = width;
    height_ = height;
    row_.assign(static_cast<size_t>(width) * 3, 0);
    int ppm_x = dots_per_inch_x > 0 ? pixels_per_metre(dots_per_inch_x) : 0;
    int ppm_y = dots_per_inch_y > 0 ? pixels_per_metre(dots_per_inch_y) : 0;
    int unit = PNG_RESOLUTION_METER;
    if (ppm_x == 0 && x_per_unit_ > 0 && y_per_unit_ > 0) {
        ppm_x = x_per_unit_;
        ppm_y = y_per_unit_;
        unit = PNG_RESOLUTION_UNKNOWN;
    }
    std::vector<png_color> colours(palette_.size());
    for (size_t i = 0; i < palette_.size(); ++i)
        colours[i] =
            png_color{static_cast<png_byte>(palette_[i] >> 16),
                      static_cast<png_byte>(palette_[i] >> 8), static_cast<png_byte>(palette_[i])};
    return png_start(png, info, stream, width, height, entries.data(),
                     static_cast<int>(entries.size()), ppm_x, ppm_y, unit, colours.data(),
                     static_cast<int>(colours.size()));
}

void PngRowWriter::set_pixel_shape(int x_per_unit, int y_per_unit) {
    x_per_unit_ = x_per_unit;
    y_per_unit_ = y_per_unit;
}

void PngRowWriter::set_palette(const uint32_t* palette, int size) {
    palette_.assign(palette, palette + (size > 256 ? 256 : size < 0 ? 0 : size));
}

bool PngRowWriter::write_index_row(const uint8_t* indices) {
    if (!png_ || rows_written_ >= height_ || palette_.empty()) return false;
    std::memcpy(row_.data(), indices, static_cast<size_t>(width_));
    if (!png_row(static_cast<png_structp>(png_), row_.data())) return false;
    ++rows_written_;
    return true;
}

bool PngRowWriter::write_row(const uint32_t* pixels) {
    errno = 0;  // what a failure leaves here is its own reason
    if (!png_ || rows_written_ >= height_) return false;
    for (size_t x = 0; x < static_cast<size_t>(width_); ++x) {
        row_[x * 3] = static_cast<uint8_t>(pixels[x] >> 16);
        row_[x * 3 + 1] = static_cast<uint8_t>(pixels[x] >> 8);
        row_[x * 3 + 2] = static_cast<uint8_t>(pixels[x]);
    }
    if (!png_row(static_cast<png_structp>(png_), row_.data())) return false;
    ++rows_written_;
    return true;
}

bool PngRowWriter::finish() {
    errno = 0;  // what a failure leaves here is its own reason
    if (!png_ || rows_written_ != height_) return false;
    return png_end(static_cast<png_structp>(png_), static_cast<png_infop>(info_));
}

namespace {

// A whole image through OutputFile: the writer set up, then its rows.
template <typename WriteRow>
bool write_whole_png(const std::string& path, bool force, PngRowWriter* png, int width, int height,
                     const std::vector<PngText>& texts, int dots_per_inch_x, int dots_per_inch_y,
                     WriteRow write_row, std::string* error) {
    OutputFile out(path, force);
    if (!out.open()) {
        *error = out.error();
        return false;
    }
    bool ok = png->begin(out.stream(), width, height, texts, dots_per_inch_x, dots_per_inch_y);
    for (int y = 0; ok && y < height; ++y) ok = write_row(y);
    ok = ok && png->finish();
    if (!ok) {
        *error = path + ": the PNG could not be written" + png_failure_reason();
        return false;
    }
    if (!out.commit()) {
        *error = out.error();
        return false;
    }
    return true;
}

}  // namespace

bool write_png_file(const std::string& path, bool force, const uint32_t* pixels, int width,
                    int height, const std::vector<PngText>& texts, std::string* error,
                    int dots_per_inch_x, int dots_per_inch_y) {
    PngRowWriter png;
    return write_whole_png(
        path, force, &png, width, height, texts, dots_per_inch_x, dots_per_inch_y,
        [&](int y) {
            return png.write_row(pixels + static_cast<size_t>(y) * static_cast<size_t>(width));
        },
        error);
}

bool write_shaped_png_file(const std::string& path, bool force, const void* pixels, int width,
                           int height, const std::vector<PngText>& texts, const PngShape& shape,
                           std::string* error) {
    PngRowWriter png;
    png.set_pixel_shape(shape.x_per_unit, shape.y_per_unit);
    const size_t row = static_cast<size_t>(width);
    if (shape.palette != nullptr) {
        png.set_palette(shape.palette, shape.palette_size);
        const auto* indices = static_cast<const uint8_t*>(pixels);
        return write_whole_png(
            path, force, &png, width, height, texts, 0, 0,
            [&](int y) { return png.write_index_row(indices + static_cast<size_t>(y) * row); },
            error);
    }
    const auto* rgb = static_cast<const uint32_t*>(pixels);
    return write_whole_png(
        path, force, &png, width, height, texts, 0, 0,
        [&](int y) { return png.write_row(rgb + static_cast<size_t>(y) * row); }, error);
}
