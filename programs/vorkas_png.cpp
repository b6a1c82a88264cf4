// vorkas-png: a picture file as a PNG in the program's own colours, with
// the trailer's fields as text entries.
#include <cstdio>
#include <string>
#include <vector>

#include "companions/companion_io.h"
#include "companions/picture_image.h"
#include "companions/picture_png.h"
#include "companions/program_cli.h"

namespace {

// Works in a fixed order: parse, read the picture, settle and check the output name, lay out the
// pixels, write. Each step that fails returns through fail with its own status, so nothing is
// written unless all the earlier steps succeeded.
int run(int argc, char** argv) {
    CLI::App app{
        "Writes a picture file as a PNG in the program's palette colours. By default the\n"
        "whole 640 x 350 screen is shown with the monitor's 4:3 aspect (640 x 480, rows\n"
        "repeated to the nearest); --raw keeps 640 x 350, --area writes only the 541 x 281\n"
        "picture area. The trailer's fields go into tEXt entries (vorkas.x, vorkas.y,\n"
        "vorkas.xside, vorkas.yside as the shortest decimals that read back the same,\n"
        "vorkas.count,\n"
        "vorkas.colouring, vorkas.kind, vorkas.seed_x/seed_y for a Julia picture,\n"
        "vorkas.parent, vorkas.elapsed_seconds, vorkas.finished, vorkas.rows_left and, for\n"
        "an unfinished picture, vorkas.stopped_at_screen_row).",
        "vorkas-png"};
    std::string input;
    std::string output;
    bool force = false;
    bool raw = false;
    bool area = false;
    app.add_option("PICTURE", input, "the picture file (NAME.PIC; NAME alone finds NAME.PIC)")
        ->required();
    app.add_option("OUT", output, "the PNG to write (default: the picture file with .png)");
    auto* raw_flag = app.add_flag("--raw", raw, "640 x 350, one pixel a screen pixel");
    // CLI11 rejects a command line that has both flags, so raw and area are never both true below.
    app.add_flag("--area", area, "only the 541 x 281 picture area")->excludes(raw_flag);
    app.add_flag("-f,--force", force, "replace OUT if it exists");
    // A status of 0 or more ends the program here; a negative one means carry on.
    if (int status = parse_arguments(app, argc, argv); status >= 0) return status;

    PictureImage picture;
    std::string error;
    // The picture is read before the output name is checked, so an unreadable picture gives
    // exit_file_problem even if OUT would be refused too.
    if (!read_picture_image(input, &picture, &error)) return fail(app, exit_file_problem, error);
    if (output.empty()) output = with_extension(input, ".png");
    // This has to follow the default name, so that a derived name is checked like a given one.
    // --force plays no part in it.
    if (const std::string refused = refused_output(output, {input}, "the PNG"); !refused.empty())
        return fail(app, exit_bad_arguments, refused);

    // With neither flag the layout is screen_4_3, 640 x 480.
    const PngLayout layout = area  ? PngLayout::picture_area
                             : raw ? PngLayout::raw_screen
                                   : PngLayout::screen_4_3;
    // Filled in by picture_pixels; the writer needs them to split the flat pixel array into rows.
    int width = 0;
    int height = 0;
    const std::vector<uint32_t> pixels = picture_pixels(picture, layout, &width, &height);
    // 640 x 350 says the monitor's shape of its pixels, as F12's raw capture does.
    const PngShape shape = raw ? screen_pixel_shape : PngShape{};
    // force goes to the writer, which gives its reason in error when it fails.
    if (!write_shaped_png_file(output, force, pixels.data(), width, height,
                               picture_text_entries(picture), shape, &error))
        return fail(app, exit_file_problem, error);
    return exit_ok;
}

}  // namespace

int main(int argc, char** argv) {
    return run_companion("vorkas-png", [&] { return run(argc, argv); });
}
