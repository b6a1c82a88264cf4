/*
 * Makes picture files with known pixels, reads PNGs back as plain 0xRRGGBB pixels, and runs a
 * program on a pseudo-terminal. A test fills a trailer with make_trailer and gives it to
 * write_picture_file with a colour function; read_png then decodes what a command made of the
 * file. The functions share no state: results go to files, return values or the caller's
 * variables.
 */
#include "companions/companion_test_support.h"

#include <png.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csetjmp>
#include <cstdio>
#include <cstring>

#include "picture/picture_state.h"
#include "support/script_run.h"

PictureTrailer make_trailer(double x, double y, double xside, double yside, int16_t count,
                            const char* parent) {
    PictureTrailer t;
    // Zeroing first also ends parent_name: at most size - 1 characters are copied, so the last
    // byte stays 0 and a longer name is cut.
    std::memset(&t, 0, sizeof t);
    std::memcpy(t.tag, picture_tag, picture_tag_length);
    std::strncpy(t.parent_name, parent, sizeof t.parent_name - 1);
    t.x = x;
    t.y = y;
    t.xside = xside;
    t.yside = yside;
    t.count = count;
    t.rows_left = -1;
    return t;
}

void write_picture_file(const std::string& path, const PictureTrailer& trailer,
                        const std::function<uint8_t(int, int)>& colour) {
    std::string bytes(picture_file_bytes, '\0');
    for (int y = 0; y < 350; ++y)
        for (int x = 0; x < 640; ++x) {
            const uint8_t c = colour(x, y);
            // Bit p of the colour goes to plane p, the leftmost of eight pixels in the high bit.
            // Colour 6 at (10, 1) sets 0x20 in bytes 28032 + 80 + 1 = 28113 and 56064 + 81 =
            // 56145.
            for (int p = 0; p < 4; ++p)
                if (c >> p & 1)
                    bytes[static_cast<size_t>(p * 28032 + y * 80 + x / 8)] |=
                        static_cast<char>(0x80 >> (x % 8));
        }
    trailer_to_bytes(trailer, reinterpret_cast<uint8_t*>(&bytes[trailer_offset]));
    write_file(path, bytes);
}

namespace {

bool read_png_rows(png_structp png, png_infop info, std::FILE* f, DecodedPng* out,
                   std::vector<png_bytep>* rows, std::vector<uint8_t>* data) {
    // libpng reports an error by jumping back here. The vectors belong to read_png because a jump
    // past their destructors would be undefined.
    if (setjmp(png_jmpbuf(png))) return false;
    png_init_io(png, f);
    png_read_info(png, info);
    // Whatever the file holds, these leave 8-bit RGB, three bytes a pixel; the row size is right
    // only after the update below.
    png_set_expand(png);
    png_set_strip_16(png);
    png_set_strip_alpha(png);
    png_set_gray_to_rgb(png);
    png_read_update_info(png, info);
    out->width = static_cast<int>(png_get_image_width(png, info));
    out->height = static_cast<int>(png_get_image_height(png, info));
    const size_t stride = png_get_rowbytes(png, info);
    data->assign(stride * static_cast<size_t>(out->height), 0);
    rows->resize(static_cast<size_t>(out->height));
    for (size_t y = 0; y < rows->size(); ++y) (*rows)[y] = data->data() + stride * y;
    png_read_image(png, rows->data());
    // Text chunks may follow the image data, so the end is read before they are asked for.
    png_read_end(png, info);
    png_textp text = nullptr;
    int count = 0;
    png_get_text(png, info, &text, &count);
    for (int i = 0; i < count; ++i) out->texts[text[i].key] = text[i].text;
    png_uint_32 rx = 0, ry = 0;
    int unit = 0;
    if (png_get_pHYs(png, info, &rx, &ry, &unit)) {
        out->ppm_x = rx;
        out->ppm_y = ry;
        out->phys_unit = unit;
    }
    return true;
}

}  // namespace

bool read_png(const std::string& path, DecodedPng* out) {
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return false;
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    std::vector<png_bytep> rows;
    std::vector<uint8_t> data;
    bool ok = png && info && read_png_rows(png, info, f, out, &rows, &data);
    png_destroy_read_struct(&png, info ? &info : nullptr, nullptr);
    std::fclose(f);
    if (!ok) return false;
    out->pixels.resize(static_cast<size_t>(out->width) * static_cast<size_t>(out->height));
    for (int y = 0; y < out->height; ++y)
        for (int x = 0; x < out->width; ++x) {
            const uint8_t* p = rows[static_cast<size_t>(y)] + 3 * x;
            out->pixels[static_cast<size_t>(y * out->width + x)] =
                static_cast<uint32_t>(p[0]) << 16 | static_cast<uint32_t>(p[1]) << 8 | p[2];
        }
    return true;
}

std::string on_terminal(const std::string& program, const std::string& folder,
                        const std::vector<std::string>& args, int* status) {
    int master = -1;
    const pid_t child = forkpty(&master, nullptr, nullptr, nullptr);
    if (child == 0) {
        // The folder changes before execv, so a relative program path counts from folder. _exit
        // keeps the child from running the test's own exit handlers.
        if (chdir(folder.c_str()) != 0) _exit(126);
        std::vector<char*> argv = {const_cast<char*>(program.c_str())};
        for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execv(program.c_str(), argv.data());
        _exit(127);
    }
    std::string seen;
    char buffer[4096];
    for (;;) {
        // Read to the end before waitpid: a child facing a full terminal buffer would block and
        // never exit.
        const ssize_t n = read(master, buffer, sizeof buffer);
        if (n <= 0) break;  // EIO once the child has closed its side
        seen.append(buffer, static_cast<size_t>(n));
    }
    close(master);
    int wait_status = 0;
    waitpid(child, &wait_status, 0);
    *status = WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : -1;
    return seen;
}
