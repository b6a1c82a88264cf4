// vorkas-render: computes one picture without a window, with the program's
// own renderer, and saves it with the program's own writer.
//
//   vorkas-render NAME X Y XSIDE YSIDE COUNT [--julia SEEDX SEEDY] [--bands]
//                 [--parent NAME] [--threads N]
//
// Status 0 when NAME.PIC is written, 1 when it cannot be saved, 2 on bad
// arguments or a VORKAS_KERNEL this machine lacks. The file records the
// wall time of the computation.
//
// With --poster OUT.png anywhere among the arguments it computes a region
// at any size into a PNG instead (companions/poster.cpp).

#include <cctype>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "app/startup.h"
#include "companions/poster.h"
#include "picture/picture_file.h"
#include "picture/picture_state.h"
#include "picture/text_areas.h"
#include "platform/headless/headless.h"
#include "render/certified_kernel.h"
#include "render/kernel.h"
#include "render/renderer.h"
#include "screen/ega.h"
#include "screen/text.h"

namespace {

const char usage_text[] =
    "usage: vorkas-render NAME X Y XSIDE YSIDE COUNT [--julia SEEDX SEEDY] [--bands] "
    "[--parent NAME] [--threads N]\n"
    "  NAME, parent: picture names (letters, digits, underscore; at most 9)\n"
    "  X Y: the region's lower-left corner; XSIDE YSIDE: its width and height\n"
    "  COUNT: the iteration limit, 1..32767\n"
    "  --threads N: worker threads, 0 (the default) for one per core\n"
    "   or: vorkas-render --poster OUT.png (--picture FILE | X Y XSIDE YSIDE COUNT) "
    "[--size WxH] [--julia SX SY] [--bands|--plain] [--ramp] [--threads N] [--force] [-q]\n"
    "  (vorkas-render --poster --help tells more)\n";

// Returns the status instead of exiting, so main can write "return usage(...)" for each bad
// argument.
int usage(const char* problem) {
    std::fprintf(stderr, "vorkas-render: %s\n%s", problem, usage_text);
    return 2;
}

// Leaves *value alone on failure, so a default set by the caller survives.
bool parse_double(const char* text, double* value) {
    char* end = nullptr;
    const double v = std::strtod(text, &end);
    // The whole text must be a number: "1.5x" stops at the x and fails, and an empty text fails
    // because end never moves. strtod also reads "inf" and "nan" and turns 1e999 into infinity;
    // isfinite refuses those.
    if (end == text || *end != '\0' || !std::isfinite(v)) return false;
    *value = v;
    return true;
}

bool parse_count(const char* text, int16_t* value) {
    char* end = nullptr;
    const long v = std::strtol(text, &end, 10);
    // The range is tested on the long, before the cast to 16 bits, so 32768 is refused instead of
    // wrapping. A number too big for a long is clamped by strtol and fails here as well.
    if (end == text || *end != '\0' || v < 1 || v > INT16_MAX) return false;
    *value = static_cast<int16_t>(v);
    return true;
}

// Writes the name in capitals, so "coast" is saved as COAST.PIC. The copy has no length limit of
// its own: out needs room for the longest name is_picture_name accepts, plus the final zero.
bool parse_name(const char* text, char* out) {
    if (is_picture_name(text) == 0) return false;
    size_t i = 0;
    for (; text[i] != '\0'; ++i)
        out[i] = static_cast<char>(std::toupper(static_cast<unsigned char>(text[i])));
    out[i] = '\0';
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    // A first pass over all arguments, before any is checked, since the poster has options of its
    // own that the loop below would refuse. Whichever of --poster and --help stands first decides:
    // "--poster --help" goes to poster_main with the full argument list.
    for (int a = 1; a < argc; ++a) {
        const std::string arg = argv[a];
        if (arg == "--poster" || arg.rfind("--poster=", 0) == 0) return poster_main(argc, argv);
        if (arg == "--help" || arg == "-h") {
            std::fputs(usage_text, stdout);
            return 0;
        }
    }
    // A kernel the environment names but this machine lacks ends here, before any output.
    const RenderKernel& kernel = chosen_kernel();
    const char* positional[6];
    int positionals = 0;
    bool julia = false;
    bool bands = false;
    // These seeds are stored in the picture even without --julia; the option replaces both.
    double seed_x = -0.75;
    double seed_y = 0.1;
    const char* parent = nullptr;

    for (int a = 1; a < argc; ++a) {
        const std::string arg = argv[a];
        if (arg == "--julia") {
            // The test on argc comes first, so the two seeds are read only when both are there.
            if (a + 2 >= argc || !parse_double(argv[a + 1], &seed_x) ||
                !parse_double(argv[a + 2], &seed_y))
                return usage("--julia needs two numbers");
            julia = true;
            a += 2;
        } else if (arg == "--bands") {
            bands = true;
        } else if (arg == "--threads") {
            char* end = nullptr;
            const long n = a + 1 < argc ? std::strtol(argv[a + 1], &end, 10) : -1;
            // The test on argc must stay first: with no value after --threads, end is still null
            // and *end would be read through it.
            if (a + 1 >= argc || end == argv[a + 1] || *end != '\0' || n < 0 || n > 1024)
                return usage("--threads needs a number from 0 to 1024");
            set_render_threads(static_cast<int>(n));
            ++a;
        } else if (arg == "--parent") {
            if (a + 1 >= argc) return usage("--parent needs a name");
            // Only the pointer is kept here; the name is checked after the loop. Given twice, the
            // last --parent counts.
            parent = argv[++a];
        } else if (arg.size() > 1 && arg[0] == '-' && arg[1] == '-') {
            return usage(("unknown option " + arg).c_str());
        } else {
            // Tested before storing, as positional has room for six.
            if (positionals == 6) return usage("too many arguments");
            positional[positionals++] = argv[a];
        }
    }
    if (positionals < 6) return usage("too few arguments");

    // Both buffers take their sizes from the picture_state fields, so the strcpy calls below fit
    // whatever fitted here.
    char name[sizeof picture_state.name];
    char parent_name[sizeof picture_state.parent_name] = "";
    double x = 0, y = 0, xside = 0, yside = 0;
    int16_t count = 0;
    if (!parse_name(positional[0], name)) return usage("NAME is not a picture name");
    if (!parse_double(positional[1], &x) || !parse_double(positional[2], &y) ||
        !parse_double(positional[3], &xside) || !parse_double(positional[4], &yside))
        return usage("X, Y, XSIDE and YSIDE must be finite numbers");
    if (!parse_count(positional[5], &count))
        return usage("COUNT must be a whole number from 1 to 32767");
    if (parent != nullptr && !parse_name(parent, parent_name))
        return usage("the parent is not a picture name");

    // From here on the screen and picture state change; every bad argument has already returned
    // with status 2.
    headless_reset();
    set_video_mode(16);
    load_graphics_font();
    set_palette();

    // The reset comes before the assignments, so that the values from the command line are the
    // last ones written.
    reset_picture_state();
    std::strcpy(picture_state.name, name);
    std::strcpy(picture_state.parent_name, parent_name);
    std::strcpy(picture_state.version_tag, "version3");
    picture_state.x = x;
    picture_state.y = y;
    picture_state.xside = xside;
    picture_state.yside = yside;
    picture_state.count = count;
    picture_state.bands = bands ? 1 : 0;
    picture_state.julia = julia ? 1 : 0;
    picture_state.seed_x = seed_x;
    picture_state.seed_y = seed_y;
    picture_state.seed_from_file = 1;

    clear_picture_area();
    draw_picture_frame(2);
    picture_state.rows_left = 280;
    picture_state.elapsed_seconds = 0;

    // The steady clock doesn't jump when the system time is changed, and the span covers
    // render_picture alone, without the drawing before it or the saving after it.
    const auto begun = std::chrono::steady_clock::now();
    render_picture();  // no keys: the key test always says none
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - begun;
    // The file gets whole seconds, cut and not rounded: 2.97 s is stored as 2, while the line
    // printed at the end shows 2.97.
    picture_state.elapsed_seconds = static_cast<int32_t>(took.count());

    clear_text_areas();
    // Zero from save_picture means failure, the reverse of this program's exit status.
    if (save_picture(picture_state.name) == 0) {
        std::fprintf(stderr, "vorkas-render: %s.PIC could not be saved\n", picture_state.name);
        return 1;
    }
    // The certified kernels say how many pixels they certified; the others
    // went to the x87 kernel.
    const CertifiedTally tally = certified_tally();
    char certified[64] = "";
    // With no pixels tallied the text stays empty, which also avoids a division by zero. 987
    // certified out of 1000 gives "98.70%".
    if (tally.pixels > 0)
        std::snprintf(
            certified, sizeof certified, ", %.2f%% of pixels certified",
            100.0 * static_cast<double>(tally.certified) / static_cast<double>(tally.pixels));
    // Seventeen significant digits are enough to give back the same double, so the printed
    // coordinates can be typed in again for the same region; 0.1 shows as 0.10000000000000001.
    std::printf(
        "%s.PIC: %s x %.17g y %.17g xside %.17g yside %.17g count %d%s, %.2f s, kernel %s%s\n",
        picture_state.name, julia ? "julia" : "parameter-plane", x, y, xside, yside, count,
        bands ? " bands" : "", took.count(), kernel.name, certified);
    return 0;
}
