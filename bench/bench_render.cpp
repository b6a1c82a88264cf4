// vorkas-bench: the speed of the iteration and of the whole computation,
// side by side in one run.
//
// The scene table computes all 281 rows of every timed scene of
// bench/scenes.h (the kernel tests' scenes too) on one core with the
// renderer's plain loop, the x87 kernel without and with its cycle check and
// every other kernel this build and processor have (with the share of
// pixels each certified kernel decided itself), and with the renderer on all
// cores (rows committed to the headless screen in order, as in the program,
// with the kernel VORKAS_KERNEL chooses). Every kernel count must equal the
// plain loop's, and the renderer's screen the plain loop's colours. The
// whole-program table times a new picture from the start of the computation
// to the saved file: the plain loop on one core against the program's own
// start_computation on all cores with the x87 kernel and with the chosen
// one, the three files compared byte for byte.
//
//   vorkas-bench [--quick] [--threads N] [--repeat N] [--scene NAME]
//
// Times are medians of --repeat runs (default 3); a measurement stops
// repeating once it has taken 15 s, so the slowest plain-loop runs are made
// once or twice. --quick: lower counts and one run, for a smoke test (the
// figures then say little). --scene: that scene alone, timed or not.
// Exit status 1 when anything differs.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "app/startup.h"
#include "bench/scenes.h"
#include "commands/compute_menu.h"
#include "companions/poster.h"
#include "kernels/certified_kernel.h"
#include "kernels/kernel.h"
#include "kernels/x87_kernel.h"
#include "picture/picture_state.h"
#include "picture/text_areas.h"
#include "platform/headless/headless.h"
#include "platform/platform.h"
#include "render/renderer.h"
#include "render/row.h"
#include "screen/ega.h"
#include "screen/text.h"

namespace {

constexpr int rows = 281;

int16_t count_of(const Scene& sc, bool quick) {
    return quick && sc.quick_count > 0 ? sc.quick_count : sc.count;
}

using Counts = std::vector<int16_t>;  // rows x 541, row n at n * 541

// One --smooth poster of size on threads threads into file; its seconds, and
// its bytes in *bytes (empty when it was not written).
double smooth_poster(const std::string& size, int threads, const char* file, std::string* bytes) {
    std::string threads_text = std::to_string(threads);
    const char* args[] = {"vorkas-poster",
                          "--poster",
                          file,
                          "-0.7453",
                          "0.1127",
                          "0.0065",
                          "0.0065",
                          "600",
                          "--bands",
                          "--smooth",
                          "--size",
                          size.c_str(),
                          "--threads",
                          threads_text.c_str(),
                          "--quiet",
                          "--force"};
    auto t0 = std::chrono::steady_clock::now();
    int status = poster_main(static_cast<int>(std::size(args)), const_cast<char**>(args));
    double t = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    bytes->clear();
    std::ifstream in(file, std::ios::binary);
    if (status == 0 && in)
        bytes->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return t;
}

double seconds_since(std::chrono::steady_clock::time_point t0) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// Median of up to `repeat` runs of `once` (which gives the seconds of its
// timed part), fewer when they are slow.
double median_time(int repeat, const std::function<double()>& once) {
    std::vector<double> times;
    double total = 0.0;
    for (int i = 0; i < repeat && (i == 0 || total < 15.0); ++i) {
        times.push_back(once());
        total += times.back();
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

struct Timing {
    double seconds = 0.0;
    Counts counts;
};

// One core, rows in the renderer's order, through the renderers' own row
// function with the given kernel.
Timing time_rows(const Scene& sc, int16_t count, int repeat, const RenderKernel& kernel) {
    RowRegion region = picture_region(sc.x, sc.y, sc.xside, sc.yside, rows);
    region.count = count;
    region.julia = sc.julia;
    region.seed_x = sc.seed_x;
    region.seed_y = sc.seed_y;
    region.kernel = &kernel;
    const RowGrid grid = form_grid(region);
    Timing result{0.0, Counts(rows * picture_columns, -1)};
    result.seconds = median_time(repeat, [&] {
        auto t0 = std::chrono::steady_clock::now();
        for (int k = 0; k < rows; ++k)
            row_counts(grid, k, 0, picture_columns,
                       result.counts.data() + (rows - 1 - k) * picture_columns);
        return seconds_since(t0);
    });
    return result;
}

// The x87 kernel without its cycle check, to show what the check gains.
void x87_without_cycle_check(const PixelStart* pixels, int n, int16_t count, int16_t* counts) {
    fast_pixel_counts(pixels, n, count, counts, 0);
}

long differing(const Counts& a, const Counts& b) {
    long n = 0;
    for (size_t i = 0; i < a.size(); ++i) n += a[i] != b[i];
    return n;
}

// A headless graphics screen with the scene as the current picture.
void prepare_picture(const Scene& sc, int16_t count) {
    headless_reset();
    headless_capture_stdout(true);
    set_video_mode(16);
    load_graphics_font();
    set_palette();
    start_picture_state();
    std::strcpy(picture_state.name, "BENCH");
    picture_state.x = sc.x;
    picture_state.y = sc.y;
    picture_state.xside = sc.xside;
    picture_state.yside = sc.yside;
    picture_state.count = count;
    picture_state.julia = sc.julia;
    picture_state.seed_x = sc.seed_x;
    picture_state.seed_y = sc.seed_y;
}

// The renderer on the headless screen; the pixels that differ from the
// plain loop's colours are counted into *wrong.
double time_renderer(const Scene& sc, int16_t count, int repeat, const Counts& want, long* wrong) {
    double seconds = median_time(repeat, [&] {
        prepare_picture(sc, count);
        clear_picture_area();
        picture_state.rows_left = 280;
        auto t0 = std::chrono::steady_clock::now();
        compute_picture();
        return seconds_since(t0);
    });
    *wrong = 0;
    for (int n = 280; n >= 0; --n)
        for (int i = 0; i < picture_columns; ++i)
            *wrong += display_pixel(picture_left + i, picture_bottom - n) !=
                      colour_of(want[static_cast<size_t>(n * picture_columns + i)], count, 0);
    return seconds;
}

std::string read_all(const char* path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A new picture from the start of its computation to its saved file, in the
// current folder: the program's own sequence, or the same steps around the
// plain loop. Gives the seconds it took; the file's bytes go to *file.
double new_picture(const Scene& sc, int16_t count, bool reference, std::string* file) {
    prepare_picture(sc, count);
    std::remove("BENCH.PIC");
    auto t0 = std::chrono::steady_clock::now();
    if (reference) {
        clear_picture_area();
        draw_picture_frame(2);
        show_file_count();
        picture_state.rows_left = 280;
        picture_state.elapsed_seconds = 0;
        if (compute_picture(render_picture_reference) != 0) save_finished_picture();
    } else {
        start_computation();
    }
    double took = seconds_since(t0);
    *file = read_all("BENCH.PIC");
    return took;
}

void usage() {
    std::fprintf(stderr,
                 "usage: vorkas-bench [--quick] [--threads N] [--repeat N] [--scene NAME]\n");
    std::exit(2);
}

}  // namespace

int main(int argc, char** argv) {
    int threads = static_cast<int>(std::thread::hardware_concurrency());
    if (threads < 1) threads = 1;
    int repeat = 3;
    bool quick = false;
    std::string only;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--quick") == 0) {
            quick = true;
            repeat = 1;
            continue;
        }
        if (i + 1 >= argc) usage();
        if (std::strcmp(argv[i], "--threads") == 0)
            threads = std::atoi(argv[++i]);
        else if (std::strcmp(argv[i], "--repeat") == 0)
            repeat = std::atoi(argv[++i]);
        else if (std::strcmp(argv[i], "--scene") == 0)
            only = argv[++i];
        else
            usage();
    }
    if (threads < 1 || repeat < 1) usage();
    set_render_threads(threads);

    const RenderKernel& chosen = chosen_kernel();
    const RenderKernel no_cycle_check = {"x87 no cycle", x87_without_cycle_check, nullptr};
    // The kernels side by side: the x87 kernel without and with its cycle
    // check (where long double is the x87's format), then every other kernel
    // this build and processor have, the soft one among them.
    const RenderKernel* x87 = find_kernel("x87");
    std::vector<const RenderKernel*> kernels;
    if (x87 != nullptr) kernels = {&no_cycle_check, x87};
    for (const RenderKernel& kernel : render_kernels()) {
        if (&kernel == x87) continue;
        if (kernel_usable(kernel))
            kernels.push_back(&kernel);
        else
            std::printf("kernel %s: not run, this processor lacks it\n", kernel.name);
    }

    std::printf("vorkas-bench%s: %u hardware threads, %d render threads, median of %d%s\n",
                quick ? " --quick" : "", std::thread::hardware_concurrency(), threads, repeat,
                repeat > 1 ? " (once or twice where a run is slow)" : "");
    std::printf(
        "rates in G iterations/s (the plain loop's iteration count); render: kernel %s "
        "(VORKAS_KERNEL) on %d threads\n\n",
        chosen.name, threads);
    std::printf("%-10s %6s %7s | %-12s %8s %6s %7s %7s %9s\n", "scene", "count", "G iter", "kernel",
                "time", "G/s", "xplain", "xx87", "certified");

    bool all_identical = true;
    bool any = false;
    struct Whole {
        const Scene* scene;
        int16_t count;
    };
    std::vector<Whole> whole;
    for (const Scene& sc : scenes) {
        if (only.empty() ? sc.quick_count == 0 : only != sc.name) continue;
        any = true;
        const int16_t count = count_of(sc, quick);
        Timing ref = time_rows(sc, count, repeat, plain_kernel);
        std::vector<Timing> runs;
        std::vector<CertifiedTally> tallies;
        for (const RenderKernel* kernel : kernels) {
            reset_certified_tally();
            runs.push_back(time_rows(sc, count, repeat, *kernel));
            tallies.push_back(certified_tally());
        }
        long wrong_pixels = 0;
        double all = time_renderer(sc, count, repeat, ref.counts, &wrong_pixels);
        double iters = 0;
        for (int16_t j : ref.counts) iters += j;
        const double g = iters / 1e9;
        // The x87 kernel's time, or none (a ratio of 0) where there is none.
        const double x87_seconds = x87 != nullptr ? runs[1].seconds : 0.0;
        std::printf("%-10s %6d %7.3f | %-12s %7.3fs %6.3f %7.2f %7.2f\n", sc.name, count, g,
                    "plain", ref.seconds, g / ref.seconds, 1.0, x87_seconds / ref.seconds);
        for (size_t k = 0; k < kernels.size(); ++k) {
            char certified[16] = "";
            if (tallies[k].pixels > 0)
                std::snprintf(certified, sizeof certified, "%8.2f%%",
                              100.0 * static_cast<double>(tallies[k].certified) /
                                  static_cast<double>(tallies[k].pixels));
            std::printf("%-10s %6s %7s | %-12s %7.3fs %6.3f %7.2f %7.2f %9s\n", "", "", "",
                        kernels[k]->name, runs[k].seconds, g / runs[k].seconds,
                        ref.seconds / runs[k].seconds, x87_seconds / runs[k].seconds, certified);
            const long d = differing(ref.counts, runs[k].counts);
            if (d != 0) {
                all_identical = false;
                std::printf("  kernel %s: %ld pixels differ from the plain loop\n",
                            kernels[k]->name, d);
            }
        }
        std::printf("%-10s %6s %7s | %-12s %7.3fs %6.2f %7.1f %7.2f\n", "", "", "", "render", all,
                    g / all, ref.seconds / all, x87_seconds / all);
        if (wrong_pixels != 0) {
            all_identical = false;
            std::printf("  renderer: %ld pixels differ from the plain loop's colours\n",
                        wrong_pixels);
        }
        if (sc.whole_program || !only.empty()) whole.push_back({&sc, count});
    }
    if (!any) usage();
    std::printf(
        "\nOne core, but render: the renderer with kernel %s on %d threads.\nxplain, xx87: "
        "time of the plain loop, of the x87 kernel with its cycle check, over this one's;\n"
        "certified: the share of pixels the certified pass decided (the others went to the x87 "
        "kernel, or the soft kernel where long double is not the x87's).\n",
        chosen.name, threads);

    // The whole program: start of a computation to the saved file.
    char folder_template[] = "/tmp/vorkas-bench-XXXXXX";
    if (mkdtemp(folder_template) == nullptr) {
        std::perror("vorkas-bench: temporary folder");
        return 2;
    }
    const std::filesystem::path previous = std::filesystem::current_path();
    std::filesystem::current_path(folder_template);
    std::printf("\nwhole program on %d threads, start of the computation to the saved file:\n",
                threads);
    // Against the x87 kernel, or where there is none the chosen kernel itself.
    const RenderKernel* baseline = x87 != nullptr ? x87 : &chosen;
    std::printf("%-10s %6s | %9s | %9s | %9s %8s %8s | %s\n", "scene", "count", "plain",
                baseline->name, chosen.name, "xplain", "xx87", "files");
    for (const Whole& w : whole) {
        std::string want, with_x87, got;
        double ref =
            median_time(repeat, [&] { return new_picture(*w.scene, w.count, true, &want); });
        choose_kernel(baseline);
        double x87_run =
            median_time(repeat, [&] { return new_picture(*w.scene, w.count, false, &with_x87); });
        choose_kernel(nullptr);
        double fast_run =
            median_time(repeat, [&] { return new_picture(*w.scene, w.count, false, &got); });
        bool same = !want.empty() && want == got && want == with_x87;
        if (!same) all_identical = false;
        std::printf("%-10s %6d | %8.3fs | %8.3fs | %8.3fs %8.1f %8.2f | %s\n", w.scene->name,
                    w.count, ref, x87_run, fast_run, ref / fast_run, x87_run / fast_run,
                    same ? "identical" : (want.empty() ? "NOT SAVED" : "DIFFERENT"));
    }
    std::remove("BENCH.PIC");

    // The smooth poster: counts and colours on the workers, one thread against all.
    {
        const std::string size = quick ? "160x120" : "1920x1080";
        std::string one, all;
        double t1 = median_time(repeat, [&] { return smooth_poster(size, 1, "SMOOTH.png", &one); });
        double tn =
            median_time(repeat, [&] { return smooth_poster(size, threads, "SMOOTH.png", &all); });
        bool same = !one.empty() && one == all;
        if (!same) all_identical = false;
        std::printf(
            "\nsmooth poster %s, count 600, banded: 1 thread %.3fs | %d threads %.3fs | "
            "x%.2f | %s\n",
            size.c_str(), t1, threads, tn, t1 / tn,
            same ? "identical" : (one.empty() ? "NOT SAVED" : "DIFFERENT"));
        std::remove("SMOOTH.png");
    }
    std::filesystem::current_path(previous);
    std::filesystem::remove_all(folder_template);

    std::printf("\ncounts, screens and files: %s\n",
                all_identical ? "identical in every run" : "DIFFERENT (see above)");
    return all_identical ? 0 : 1;
}
