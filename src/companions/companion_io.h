// What the companion commands share: safe output files, PNG writing with
// text entries, whole-file reading and the exit statuses.
#pragma once
#include <cstdint>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

// Exit statuses of every companion command.
constexpr int exit_ok = 0;
constexpr int exit_file_problem = 1;  // unreadable or damaged input, output not written
constexpr int exit_bad_arguments = 2;

// A file made beside its final name and put in place only when whole, so a
// failed run never leaves a partial file nor replaces an existing one.
class OutputFile {
public:
    // path: the final name ("-": standard output); force: whether an existing
    // regular file may be replaced (anything else never is).
    OutputFile(std::string path, bool force);
    ~OutputFile();  // removes the temporary file unless committed
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    // Opens the temporary file; false (with error()) when it cannot be made
    // or when the final name exists and force is off.
    bool open();
    std::FILE* stream() { return stream_; }
    // Closes the temporary with every byte on disk, not yet in place (a
    // command writing several files puts them in place once all are
    // written); false with error(). The writer's lock stays on it until it
    // is put in place or removed, so another run writing the same files
    // never takes it for a leftover, however long this one takes.
    bool finish_writing();
    // Closes (unless finished) and moves the file to its final name; false
    // with error().
    bool commit();
    // After a commit refused because a file of the final name appeared
    // meanwhile (without force): the finished work is put beside it under
    // the first free name NAME.1.EXT, NAME.2.EXT, ... (in kept).
    bool appeared() const { return appeared_; }
    bool keep_beside(std::string* kept);
    const std::string& error() const { return error_; }
    const std::string& path() const { return path_; }

private:
    std::string path_;
    std::string temp_;
    bool force_;
    std::FILE* stream_ = nullptr;
    bool written_ = false;
    bool committed_ = false;
    bool appeared_ = false;
    int remembered_ = -1;  // the temporary's handle (companions/temporaries.h)
    int held_ = -1;        // a descriptor of the finished temporary, holding its lock
    void release_hold();
    std::string error_;
};

// For a command that keeps many finished files open (their locks held until
// all are put in place): as many descriptors as the system allows it.
void allow_many_open_files();

// Why no file can be made in folder: the first part of its path that is not
// a folder ("fifo is a FIFO, not a folder"), a link that leads nowhere, or,
// unless missing_ok, a part that does not exist. "" when nothing is wrong.
std::string folder_problem(const std::string& folder, bool missing_ok = false);

// True when something (of any kind) exists at path.
bool path_exists(const std::string& path);

// The whole content of a file of at most max_bytes; false with error when it
// cannot be read or is longer. Only ordinary files are read, and with
// follow_link false not through a symbolic link.
bool read_whole_file(const std::string& path, std::vector<uint8_t>* bytes, std::string* error,
                     size_t max_bytes, bool follow_link = true);

// A PNG written row by row, so a large image never has to be in memory.
struct PngText {
    std::string key;
    std::string text;
};

class PngRowWriter {
public:
    PngRowWriter() = default;
    ~PngRowWriter();
    PngRowWriter(const PngRowWriter&) = delete;
    PngRowWriter& operator=(const PngRowWriter&) = delete;

    // 8-bit RGB; dots_per_inch_x/y of 0 leave out the physical size.
    bool begin(std::FILE* stream, int width, int height, const std::vector<PngText>& texts,
               int dots_per_inch_x = 0, int dots_per_inch_y = 0);
    // The shape of a pixel without a physical size: x_per_unit : y_per_unit
    // pixels a unit in the pHYs chunk (a pixel y/x as wide as it is tall).
    // Before begin.
    void set_pixel_shape(int x_per_unit, int y_per_unit);
    // Colour numbers into palette (0xRRGGBB, at most 256) instead of RGB;
    // before begin, then write_index_row.
    void set_palette(const uint32_t* palette, int size);
    // One row of width 0xRRGGBB pixels, top row first.
    bool write_row(const uint32_t* pixels);
    bool write_index_row(const uint8_t* indices);
    bool finish();

private:
    void* png_ = nullptr;   // png_structp
    void* info_ = nullptr;  // png_infop
    int width_ = 0;
    int height_ = 0;
    int rows_written_ = 0;
    int x_per_unit_ = 0;
    int y_per_unit_ = 0;
    std::vector<uint32_t> palette_;
    std::vector<uint8_t> row_;
};

// The text entry key of the PNG at path (read up to its image data); false
// when the file is not a PNG of that entry.
bool read_png_text(const std::string& path, const std::string& key, std::string* value);

// Right after a PngRowWriter call failed: ": " and the system's reason (a
// full disk says so), or "" when it gave none.
std::string png_failure_reason();

// A whole RGB image to a new file through OutputFile; false with error.
bool write_png_file(const std::string& path, bool force, const uint32_t* pixels, int width,
                    int height, const std::vector<PngText>& texts, std::string* error,
                    int dots_per_inch_x = 0, int dots_per_inch_y = 0);
// The same with the pixel's shape in a pHYs chunk without a unit, and, with
// a palette, colour numbers (indices, width x height) instead of RGB.
struct PngShape {
    int x_per_unit = 0, y_per_unit = 0;
    const uint32_t* palette = nullptr;
    int palette_size = 0;
};
bool write_shaped_png_file(const std::string& path, bool force, const void* pixels, int width,
                           int height, const std::vector<PngText>& texts, const PngShape& shape,
                           std::string* error);
