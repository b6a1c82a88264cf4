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

constexpr uint32_t paper = 0xFFFFFF;
constexpr uint32_t ink = 0x000000;
constexpr uint32_t between_sheets = 0xA0A0A0;
constexpr int sheet_gap = 8;
// About 70 dumps: the sheets of a longer stream would need more memory
// than a preview should take, and no dump of the explorer comes near it.
constexpr size_t max_printer_stream_bytes = 2u << 20;

}  // namespace

namespace {

int run(int argc, char** argv) {
    CLI::App app{
        "Draws the sheets that a printer dump stream (Epson 8-pin bit images) prints, at the\n"
        "printer's dot pitch: 60 dots per inch across, 72 down, one pixel a dot, black on\n"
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
        width = std::max(width, page.width);
        height += page.height;
    }
    height += sheet_gap * static_cast<int>(pages.size() - 1);
    std::vector<uint32_t> pixels(static_cast<size_t>(width) * static_cast<size_t>(height),
                                 between_sheets);
    int top = 0;
    for (const PrintedPage& page : pages) {
        for (int y = 0; y < page.height; ++y)
            for (int x = 0; x < page.width; ++x)
                pixels[static_cast<size_t>(top + y) * static_cast<size_t>(width) +
                       static_cast<size_t>(x)] = page.dot(x, y) ? ink : paper;
        top += page.height + sheet_gap;
    }
    const std::vector<PngText> texts = {
        {"Source", "vorkas-print-preview"},
        {"vorkas.sheets", std::to_string(pages.size())},
    };
    if (!write_png_file(output, force, pixels.data(), width, height, texts, &error,
                        dots_per_inch_across, dots_per_inch_down))
        return fail(app, exit_file_problem, error);
    return exit_ok;
}

}  // namespace

int main(int argc, char** argv) {
    return run_companion("vorkas-print-preview", [&] { return run(argc, argv); });
}
