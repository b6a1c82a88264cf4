// vorkas-render: computes one picture without a window, with the program's
// own renderer, and saves it with the program's own writer.
//
//   vorkas-render NAME [X Y XSIDE YSIDE COUNT] [--julia SEEDX SEEDY] [--bands]
//                 [--parent NAME] [--threads N] [--force]
//
// Without the region: the root picture's region and count, the explorer's.
//
// Status 0 when NAME.PIC is written, 1 when it cannot be saved or exists
// (without --force), 2 on bad arguments or a VORKAS_KERNEL this machine
// lacks. The file records the wall time of the computation.
//
// With --poster OUT.png anywhere among the arguments it computes a region
// at any size into a PNG instead (companions/poster.cpp).

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "app/make_picture.h"
#include "companions/picture_image.h"
#include "companions/poster.h"
#include "companions/program_cli.h"
#include "companions/region_precision.h"
#include "kernels/certified_kernel.h"
#include "kernels/kernel.h"
#include "picture/picture_file.h"
#include "picture/picture_state.h"
#include "picture/text_areas.h"
#include "platform/common/text_helpers.h"
#include "platform/headless/headless.h"
#include "platform/platform.h"
#include "render/renderer.h"
#include "screen/ega.h"
#include "screen/layout.h"
#include "screen/text.h"

namespace {

const char usage_line[] =
    "vorkas-render NAME [X Y XSIDE YSIDE COUNT] [--julia SEEDX SEEDY] [--bands] [--parent NAME] "
    "[--threads N] [--force]\n"
    "   or: vorkas-render --poster OUT.png (--picture FILE | X Y XSIDE YSIDE COUNT) [options]";

bool parse_double(const std::string& text, double* value) {
    char* end = nullptr;
    const double v = std::strtod(text.c_str(), &end);
    if (text.empty() || *end != '\0' || !std::isfinite(v)) return false;
    *value = v;
    return true;
}

bool parse_count(const std::string& text, int16_t* value) {
    char* end = nullptr;
    const long v = std::strtol(text.c_str(), &end, 10);
    if (text.empty() || *end != '\0' || v < 1 || v > INT16_MAX) return false;
    *value = static_cast<int16_t>(v);
    return true;
}

// The name in upper case, when it is a picture name of at most max_length.
bool parse_name(const std::string& text, size_t max_length, char* out) {
    if (text.size() > max_length || is_picture_name(text.c_str()) == 0) return false;
    const std::string name = upper_case(text);
    std::memcpy(out, name.c_str(), name.size() + 1);
    return true;
}

int usage(const char* problem) {
    std::fprintf(stderr, "vorkas-render: %s\nusage: %s\n", problem, usage_line);
    return 2;
}

int run(int argc, char** argv) {
    for (int a = 1; a < argc; ++a) {
        const std::string arg = argv[a];
        if (arg == "--") break;
        if (arg == "--poster" || arg.rfind("--poster=", 0) == 0) return poster_main(argc, argv);
    }
    CLI::App app{
        "Computes one picture without a window, with the explorer's own renderer, and saves it as\n"
        "NAME.PIC in the current folder as the explorer would. The file records the wall time of\n"
        "the computation. Status 0 when it is written, 1 when it cannot be saved or exists\n"
        "(without --force), 2 for bad arguments.\n"
        "The other form, vorkas-render --poster OUT.png ..., computes a region at any size\n"
        "into a PNG (vorkas-render --poster --help).",
        "vorkas-render"};
    std::string name_text;
    std::vector<std::string> region_text;
    std::vector<std::string> seed_text;
    std::string parent_text;
    bool bands = false;
    bool force = false;
    int threads = 0;
    app.add_option("NAME", name_text,
                   "the picture's name: at most 8 letters, digits or underscores")
        ->required();
    app.add_option("REGION", region_text,
                   "X Y XSIDE YSIDE COUNT: the lower-left corner, the width and height, the "
                   "iteration limit (1..32767); without them the root picture's (-2.5 -1.25 "
                   "3.5 2.5 100)")
        ->expected(5);
    app.add_option("--julia", seed_text, "a Julia picture with seed SEEDX SEEDY")->expected(2);
    app.add_flag("--bands", bands, "banded colouring");
    app.add_option("--parent", parent_text, "the parent name recorded in the file");
    app.add_option("--threads", threads, "worker threads, 0 (the default) for one per core")
        ->check(CLI::Range(0, 1024));
    app.add_flag("-f,--force", force, "replace NAME.PIC if it exists");
    if (const int status = parse_arguments(app, argc, argv, usage_line); status >= 0) return status;
    // A kernel the environment names but this machine lacks ends here, before any output.
    const RenderKernel& kernel = chosen_kernel();

    char name[sizeof picture_state.name];
    char parent_name[sizeof picture_state.parent_name] = "";
    double x = 0, y = 0, xside = 0, yside = 0;
    double seed_x = -0.75;
    double seed_y = 0.1;
    int16_t count = 0;
    const bool julia = !seed_text.empty();
    // The explorer's prompts take at most 8 characters, so a longer name
    // could never be loaded again with L.
    if (!parse_name(name_text, 8, name))
        return usage("NAME must be 1 to 8 letters, digits or underscores");
    if (region_text.empty()) {
        x = root_picture_request.x;
        y = root_picture_request.y;
        xside = root_picture_request.xside;
        yside = root_picture_request.yside;
        count = root_picture_request.count;
    } else {
        if (!parse_double(region_text[0], &x) || !parse_double(region_text[1], &y) ||
            !parse_double(region_text[2], &xside) || !parse_double(region_text[3], &yside))
            return usage("X, Y, XSIDE and YSIDE must be finite numbers");
        if (!parse_count(region_text[4], &count))
            return usage("COUNT must be a whole number from 1 to 32767");
    }
    if (julia && (!parse_double(seed_text[0], &seed_x) || !parse_double(seed_text[1], &seed_y)))
        return usage("--julia needs two finite numbers");
    // A parent's field in the file holds 9 characters.
    if (app.count("--parent") > 0 && !parse_name(parent_text, 9, parent_name))
        return usage("the parent is not a picture name");
    set_render_threads(threads);

    const std::string file_name = std::string(name) + ".PIC";
    if (!force && plat_file_exists(file_name.c_str()) != 0) {
        std::fprintf(stderr, "vorkas-render: %s exists (--force replaces it)\n", file_name.c_str());
        return 1;
    }

    // Past the doubles' limit the picture still comes, blocky: said first.
    if (const std::string problem =
            region_precision_problem(x, y, xside, yside, picture_columns, picture_rows);
        !problem.empty())
        std::fprintf(stderr, "vorkas-render: %s\n", problem.c_str());
    headless_reset();
    const PictureRequest request{name,
                                 parent_name,
                                 x,
                                 y,
                                 xside,
                                 yside,
                                 count,
                                 bands ? int16_t{1} : int16_t{0},
                                 julia ? int16_t{1} : int16_t{0},
                                 seed_x,
                                 seed_y};
    double seconds = 0;
    compute_picture(request, &seconds);
    clear_text_areas();
    int16_t saved = 0;
    {
        // The explorer's own saving writes the file; a signal now waits for it.
        const EndSignalsHeld held;
        saved = save_picture(picture_state.name);
    }
    if (saved == 0) {
        std::fprintf(stderr, "vorkas-render: %s.PIC could not be saved\n", picture_state.name);
        return 1;
    }
    // The certified kernels say how many pixels they certified; the others
    // went to the x87 kernel (the soft kernel where there is no x87).
    const CertifiedTally tally = certified_tally();
    char certified[64] = "";
    if (tally.pixels > 0)
        std::snprintf(
            certified, sizeof certified, ", %.2f%% of pixels certified",
            100.0 * static_cast<double>(tally.certified) / static_cast<double>(tally.pixels));
    std::printf("%s.PIC: %s x %s y %s xside %s yside %s count %d%s, %.2f s, kernel %s%s\n",
                picture_state.name, julia ? "julia" : "parameter-plane",
                shortest_decimal(x).c_str(), shortest_decimal(y).c_str(),
                shortest_decimal(xside).c_str(), shortest_decimal(yside).c_str(), count,
                bands ? " bands" : "", seconds, kernel.name, certified);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    return run_companion("vorkas-render", [&] { return run(argc, argv); });
}
