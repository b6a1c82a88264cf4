// vorkas-print-preview: the sheets a printer dump stream prints, as a PNG.
#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "companions/companion_io.h"
#include "companions/escp_decode.h"
#include "companions/picture_image.h"
#include "companions/program_cli.h"

namespace {

constexpr uint32_t between_sheets = 0xA0A0A0;
constexpr int sheet_gap = 8;
// About 70 dumps: the sheets of a longer stream would need more memory
// than a preview should take, and no dump of the explorer comes near it.
constexpr size_t max_printer_stream_bytes = 2u << 20;

// The preview has 72 pixels an inch both ways: a row of dots is a row of
// pixels, and across 6 pixels span 5 dots. In sixths of a dot, pixel x
// spans [5x, 5x + 5) and dot d spans [6d, 6d + 6).
constexpr int sixths_per_pixel = 6 * dots_per_inch_across / dots_per_inch_down;  // 5

int across_pixels(int dots) { return (dots * 6 + sixths_per_pixel - 1) / sixths_per_pixel; }

// Paper, ink, or the grey of the part of pixel (x, y) that dots cover.
uint32_t shade(const PrintedPage& page, int x, int y) {
    const int left = x * sixths_per_pixel, right = left + sixths_per_pixel;
    int inked = 0;
    for (int d = left / 6; d * 6 < right && d < page.width; ++d)
        if (page.dot(d, y)) inked += std::min(right, d * 6 + 6) - std::max(left, d * 6);
    const auto level =
        static_cast<uint32_t>(255 - (255 * inked + sixths_per_pixel / 2) / sixths_per_pixel);
    return level << 16 | level << 8 | level;
}

}  // namespace

namespace {

int run(int argc, char** argv) {
    CLI::App app{
        "Draws the sheets that a printer dump stream (Epson 8-pin bit images) prints, with\n"
        "the dots' own shape: they lie 1/60 inch apart across and 1/72 inch down, so the\n"
        "PNG has 72 pixels an inch both ways, one row a row of dots and 6 pixels across\n"
        "for each 5 dots (a pixel that a dot covers in part is grey by the part). Black on\n"
        "white, the screen turned a quarter turn as it comes out on paper. Several sheets\n"
        "are stacked top to bottom in the one PNG, with a grey gap between them; sheets on\n"
        "which nothing was printed are left out.",
        "vorkas-print-preview"};
    std::string input;
    std::string output;
    bool force = false;
    app.add_option("FILE", input, "the printer stream (for example VORKAS.PRN)")->required();
    app.add_option("OUT", output, "the PNG to write (default: FILE with .png)");
    app.add_flag("-f,--force", force, "replace OUT if it exists");
    if (int status = parse_arguments(app, argc, argv); status >= 0) return status;
    if (output.empty()) output = with_extension(input, ".png");
    if (const std::string refused = refused_output(output, {input}, "the PNG"); !refused.empty())
        return fail(app, exit_bad_arguments, refused);

    std::vector<uint8_t> stream;
    std::string error;
    if (!read_whole_file(input, &stream, &error, max_printer_stream_bytes))
        return fail(app, exit_file_problem, error);
    std::vector<PrintedPage> pages;
    if (!decode_escp(stream.data(), stream.size(), &pages, &error))
        return fail(app, exit_file_problem, input + ": " + error);
    if (pages.empty()) return fail(app, exit_file_problem, input + ": nothing is printed");

    int width = 0;
    int height = 0;
    for (const PrintedPage& page : pages) {
        width = std::max(width, across_pixels(page.width));
        height += page.height;
    }
    height += sheet_gap * static_cast<int>(pages.size() - 1);
    std::vector<uint32_t> pixels(static_cast<size_t>(width) * static_cast<size_t>(height),
                                 between_sheets);
    int top = 0;
    for (const PrintedPage& page : pages) {
        for (int y = 0; y < page.height; ++y)
            for (int x = 0; x < across_pixels(page.width); ++x)
                pixels[static_cast<size_t>(top + y) * static_cast<size_t>(width) +
                       static_cast<size_t>(x)] = shade(page, x, y);
        top += page.height + sheet_gap;
    }
    const std::vector<PngText> texts = {
        {"Source", "vorkas-print-preview"},
        {"vorkas.sheets", std::to_string(pages.size())},
    };
    if (!write_png_file(output, force, pixels.data(), width, height, texts, &error,
                        dots_per_inch_down, dots_per_inch_down))
        return fail(app, exit_file_problem, error);
    return exit_ok;
}

}  // namespace

int main(int argc, char** argv) {
    return run_companion("vorkas-print-preview", [&] { return run(argc, argv); });
}
