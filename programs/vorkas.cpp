// The explorer in a window. Its arguments are read before the window opens,
// so --help and --version answer without a display.
//
//   vorkas [--window WxH] [--scaling sharp|integer|nearest] [--fullscreen]
//          [--pictures [DIR]]
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "app/make_picture.h"
#include "app/startup.h"
#include "companions/companion_io.h"
#include "companions/picture_image.h"
#include "companions/picture_png.h"
#include "companions/program_cli.h"
#include "picture/picture_file.h"
#include "picture/picture_state.h"
#include "platform/common/screen_image.h"
#include "platform/common/window_settings.h"
#include "platform/common/window_view.h"
#include "platform/platform.h"
#include "platform/sdl/window_options.h"

namespace {

// Returned by run when the folder given with --pictures cannot be made or entered; a malformed
// --window returns exit_bad_arguments instead.
constexpr int exit_cannot_start = 1;

// The pictures folder of the desktop entry: $XDG_DATA_HOME/vorkas, or
// ~/.local/share/vorkas.
std::string default_pictures_folder() {
    // An absolute XDG_DATA_HOME is taken as it stands; a relative or empty one fails the test for
    // '/' and falls through to HOME, so the result does not shift with the current folder while
    // HOME is set.
    const char* data = std::getenv("XDG_DATA_HOME");
    if (data != nullptr && data[0] == '/') return std::string(data) + "/vorkas";
    const char* home = std::getenv("HOME");
    // With HOME unset or empty the path becomes ./.local/share/vorkas, relative to wherever the
    // program was started.
    return std::string(home != nullptr && home[0] != '\0' ? home : ".") + "/.local/share/vorkas";
}

// Splits at the first x or X: "640x480" gives 640 and 480, while "640x480x2" leaves "480x2" for
// the height and is refused for its letter. The range is tested after the results are stored, so
// on false *width and *height may hold refused numbers and the caller must not use them.
bool parse_size(const std::string& text, int* width, int* height) {
    const size_t x = text.find_first_of("xX");
    if (x == std::string::npos || x == 0 || x + 1 == text.size()) return false;
    const std::string w = text.substr(0, x), h = text.substr(x + 1);
    // Digits alone are let through, so signs and spaces are refused, and five digits at most keep
    // the value to 99999, which std::stoi converts without throwing. Empty halves were turned away
    // above.
    if (w.find_first_not_of("0123456789") != std::string::npos || w.size() > 5 ||
        h.find_first_not_of("0123456789") != std::string::npos || h.size() > 5)
        return false;
    *width = std::stoi(w);
    *height = std::stoi(h);
    return *width >= 320 && *height >= 175 && *width <= 16384 && *height <= 16384;
}

// The upscaled capture: 4:3 with every screen row 3 pixels tall, sharp
// across, as the window's integer scaling shows it.
constexpr int upscaled_width = 1400, upscaled_height = 1050;

// F12: VORKAS-NNNN.png in the current folder, with the current picture's
// parameters as vorkas-png writes them: the screen upscaled (the default),
// its 640 x 350 colour numbers with the monitor's pixel shape (raw), or what
// the window shows (rendered).
bool write_screenshot(const ScreenshotRequest& request, std::string* name_or_reason) {
    // Rendered before the kind is looked at: the upscaled shot reads these pixels and the raw one
    // takes its pixel count from them.
    std::vector<uint32_t> screen(static_cast<size_t>(screen_width_px) * screen_height_px);
    render_screen_rgb(screen.data());
    // These buffers stand outside the switch because pixels points into one of them until the file
    // is written, long after the case that filled it has ended.
    std::vector<uint8_t> numbers;
    uint32_t palette[16];
    std::vector<uint32_t> upscaled;
    const void* pixels = nullptr;
    int width = 0, height = 0;
    PngShape shape;
    switch (request.kind) {
        case ScreenshotKind::raw:
            numbers.resize(screen.size());
            render_screen_numbers(numbers.data());
            screen_palette_rgb(palette);
            // The whole shape is assigned first and its palette fields after, since the assignment
            // would overwrite them. shape.palette points at the local array, which must outlive
            // the write below.
            shape = screen_pixel_shape;
            shape.palette = palette;
            shape.palette_size = 16;
            pixels = numbers.data();
            width = screen_width_px;
            height = screen_height_px;
            break;
        case ScreenshotKind::rendered:
            // The rendered pixels are borrowed from the request, not copied, so they must stay
            // valid until this function returns.
            if (request.rendered == nullptr) {
                *name_or_reason = "the window shows nothing yet";
                return false;
            }
            pixels = request.rendered;
            width = request.rendered_width;
            height = request.rendered_height;
            break;
        case ScreenshotKind::upscaled: {
            const ViewRect rect{0, 0, upscaled_width, upscaled_height};
            AxisMap columns, rows;
            // A 1400 x 1050 rectangle gives the 350 screen rows exactly 3 pixels each, while the
            // 640 columns share 1400 pixels, 2.1875 each, so the column map cannot be one whole
            // factor.
            view_maps(Scaling::integer, rect, &columns, &rows);
            upscaled.resize(static_cast<size_t>(upscaled_width) * upscaled_height);
            scale_screen(screen.data(), screen_width_px, screen_height_px, columns, rows,
                         upscaled.data(), 0, upscaled_height - 1);
            pixels = upscaled.data();
            width = upscaled_width;
            height = upscaled_height;
            break;
        }
    }
    PictureImage picture;
    picture.name = picture_state.name;
    current_trailer(&picture.trailer);
    // B and J only choose the next computation: the picture on the screen is
    // the one its file describes, when that file holds this very region.
    picture.trailer.julia = picture_state.picture_is_julia;
    // The file's trailer wins when position, both sides and count are exactly equal to the current
    // ones. After a zoom or a changed count one of the five differs, and the current values stay,
    // with the julia flag set above.
    PictureTrailer saved;
    const PictureTrailer& now = picture.trailer;
    if (read_trailer(picture_state.name, &saved) != 0 && saved.x == now.x && saved.y == now.y &&
        saved.xside == now.xside && saved.yside == now.yside && saved.count == now.count)
        picture.trailer = saved;
    // Built after the trailer is settled, and then shared by each number tried below.
    const std::vector<PngText> texts = picture_text_entries(picture, "vorkas");
    // Takes the lowest free number, so with 0001 and 0003 present the shot becomes
    // VORKAS-0002.png: gaps are filled, and the numbers need not follow the order in time.
    for (int n = 1; n <= 9999; ++n) {
        char file[32];
        std::snprintf(file, sizeof file, "VORKAS-%04d.png", n);
        if (path_exists(file)) continue;
        std::string error;
        if (write_shaped_png_file(file, false, pixels, width, height, texts, shape, &error)) {
            *name_or_reason = file;
            return true;
        }
        // Another explorer took this number meanwhile: the next one.
        if (path_exists(file)) continue;
        *name_or_reason = error;
        // The name is still free, so the number was not the trouble; further numbers would most
        // likely fail for the same reason, and the search stops with that reason.
        return false;
    }
    *name_or_reason = "VORKAS-0001.png to VORKAS-9999.png are all taken";
    return false;
}

// The first start in a pictures folder: the root picture, the whole set at
// count 100, computed and saved as vorkas-render would.
void make_root_picture() {
    // The name is relative, so the current folder must already be the pictures folder. A root
    // picture that is there is left alone and costs no computation.
    if (plat_file_exists("VORKAS.PIC") != 0) return;
    // The hold is released on failure too, because a failed save prints a message and falls
    // through to the release. An early return added between the two calls would leave the window
    // held.
    window_hold(true);
    double seconds = 0;
    if (make_picture(root_picture_request, &seconds) == 0)
        std::fprintf(stderr, "vorkas: the root picture VORKAS.PIC could not be saved here\n");
    window_hold(false);
}

}  // namespace

namespace {

// Settles things in a fixed order: arguments, window options, the pictures folder, then the
// explorer itself. What can be refused is refused before vorkas_main starts.
int run(int argc, char** argv) {
    CLI::App app{
        "Explores the Mandelbrot set and its Julia sets in a window, from the keyboard\n"
        "(and the mouse). Pictures are the NAME.PIC files of the current folder, or of\n"
        "the pictures folder given with --pictures. Window keys: Alt+Enter or F11\n"
        "fullscreen, F12 a screenshot VORKAS-NNNN.png.",
        "vorkas"};
    std::string size_text;
    std::string scaling = "sharp";
    bool fullscreen = false;
    std::string pictures;
    app.add_option("--window", size_text,
                   "the window's size WxH in real pixels (default: the size it had last, or the "
                   "largest multiple of 640x480 within about 90 % of the usable desktop)")
        ->type_name("WxH");
    // The check limits the text to four words, so the mapping further down can let its last branch
    // stand for "sharp" without an error case.
    app.add_option("--scaling", scaling,
                   "sharp (the default: whole multiples, then a linear step), integer (4:3, "
                   "every screen row the same whole number of rows, sharp across), square "
                   "(square pixels, the largest whole multiple) or nearest")
        ->check(CLI::IsMember({"sharp", "integer", "square", "nearest"}))
        ->type_name("MODE");
    app.add_flag("--fullscreen", fullscreen, "start fullscreen, at the desktop's resolution");
    std::string screenshot;
    app.add_option("--screenshot", screenshot,
                   "what F12 writes: upscaled (the default: 1400x1050, 4:3 with every screen row "
                   "3 pixels tall), raw (640x350 colour numbers, the pixel shape in pHYs) or "
                   "rendered (what the window shows); remembered for the next start")
        ->check(CLI::IsMember({"upscaled", "raw", "rendered"}))
        ->type_name("KIND");
    // DIR may be left out, so the text alone cannot tell "--pictures" from no option at all; run
    // asks count() for that and fills in the default folder when the text is empty.
    CLI::Option* pictures_option =
        app.add_option("--pictures", pictures,
                       "run in the pictures folder DIR (made when missing, with the root "
                       "picture VORKAS.PIC computed there); without DIR: " +
                           default_pictures_folder())
            ->expected(0, 1)
            ->type_name("[DIR]");
    // A status of zero or more ends the program here; a negative one means the arguments were
    // taken and the start goes on.
    if (const int status = parse_arguments(app, argc, argv); status >= 0) return status;

    WindowOptions options;
    if (!size_text.empty() && !parse_size(size_text, &options.width, &options.height)) {
        std::fprintf(stderr, "vorkas: --window wants WxH, at least 320x175: '%s'\n",
                     size_text.c_str());
        return exit_bad_arguments;
    }
    options.scaling = scaling == "integer"   ? Scaling::integer
                      : scaling == "nearest" ? Scaling::nearest
                      : scaling == "square"  ? Scaling::square
                                             : Scaling::sharp;
    options.fullscreen = fullscreen;
    // The returned flag travels with the kind, so a start that names a kind can be told from one
    // that leaves the choice open.
    options.screenshot_given = screenshot_kind_of(screenshot, &options.screenshot);
    // Options and screenshot writer are handed over before the folder work, because
    // make_root_picture already calls window_hold.
    window_set_options(options);
    window_set_screenshot_writer(write_screenshot);

    if (pictures_option->count() > 0) {
        if (pictures.empty()) pictures = default_pictures_folder();
        std::error_code error;
        // create_directories returns false for a folder that already exists, which is no failure
        // here, so the error code is tested instead of the result. The chdir that follows makes
        // relative names, VORKAS.PIC and the screenshots among them, land in this folder.
        std::filesystem::create_directories(pictures, error);
        if (error || chdir(pictures.c_str()) != 0) {
            const std::string reason =
                std::filesystem::exists(pictures) && !std::filesystem::is_directory(pictures)
                    ? "it is not a folder"
                : error ? error.message()
                        : std::strerror(errno);
            std::fprintf(stderr, "vorkas: cannot use the pictures folder %s: %s\n",
                         pictures.c_str(), reason.c_str());
            return exit_cannot_start;
        }
        // Has to follow the chdir, as it looks for and writes VORKAS.PIC in the current folder. A
        // failed save does not stop the start.
        make_root_picture();
    } else if (plat_file_exists("VORKAS.PIC") == 0 && isatty(STDERR_FILENO) != 0) {
        // The explorer's screen stays as it is (black, nothing to load); the
        // terminal it was started from says why.
        std::fprintf(stderr,
                     "vorkas: this folder has no root picture VORKAS.PIC; vorkas --pictures "
                     "makes one (in %s, or in DIR with --pictures DIR)\n",
                     default_pictures_folder().c_str());
    }
    // No status is returned after this call, so vorkas_main has to end the process itself.
    vorkas_main();
}

}  // namespace

int main(int argc, char** argv) {
    return run_guarded("vorkas", [&] { return run(argc, argv); });
}
