// vorkas-bench: the speed of the iteration and of the whole computation,
// side by side in one run.
//
// The scene table computes all 281 rows of every scene with the renderer's
// plain loop on one core, with the x87 kernel without its cycle check and
// with the kernel VORKAS_KERNEL chooses (by default the best there is) on
// one core, and with the renderer itself on all cores (rows committed to the
// headless screen in order, as in the program). Every kernel count
// must equal the plain loop's, and the renderer's screen the plain loop's
// colours. The whole-program table times a new picture from the start of
// the computation to the saved file: the plain loop on one core against the
// program's own start_computation on all cores, the two files compared byte
// for byte.
//
//   vorkas-bench [--quick] [--threads N] [--repeat N] [--scene NAME]
//
// Times are medians of --repeat runs (default 3); a measurement stops
// repeating once it has taken 15 s, so the slowest plain-loop runs are made
// once or twice. --quick: lower counts and one run, for a smoke test (the
// figures then say little). Exit status 1 when anything differs.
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
#include "picture/picture_state.h"
#include "picture/text_areas.h"
#include "platform/headless/headless.h"
#include "platform/platform.h"
#include "render/compute_control.h"
#include "render/fast_kernel.h"
#include "render/kernel.h"
#include "render/renderer.h"
#include "render/row.h"
#include "screen/ega.h"
#include "screen/text.h"

namespace {

constexpr int rows = 281;

struct Scene {
    const char* name;
    double x, y, xside, yside;
    int16_t count;
    int16_t quick_count;
    int16_t julia;
    double seed_x, seed_y;
    bool whole_program;  // also timed from the start to the saved file
};

const Scene scenes[] = {
    {"whole-set", -2.0, -1.25, 2.5, 2.5, 1000, 60, 0, 0.0, 0.0, true},
    {"boundary", -0.7410, 0.1126, 0.0004, 0.0003, 5000, 200, 0, 0.0, 0.0, true},
    {"julia", -1.6, -1.0, 3.2, 2.0, 1000, 60, 1, -0.75, 0.1, true},
    // Mostly inside the period-3 component on the real axis, its edge and
    // the filaments at the sides included.
    {"interior", -1.7620, -0.0100, 0.0160, 0.0200, 30000, 300, 0, 0.0, 0.0, false},
};

int16_t count_of(const Scene& sc, bool quick) { return quick ? sc.quick_count : sc.count; }

using Counts = std::vector<int16_t>;  // rows x 541, row n at n * 541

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
    const RowGrid grid = form_grid({.x = sc.x,
                                    .y = sc.y,
                                    .column_step = sc.xside / 540.0,
                                    .row_step = sc.yside / 280.0,
                                    .width = picture_columns,
                                    .rows = rows,
                                    .count = count,
                                    .julia = sc.julia,
                                    .seed_x = sc.seed_x,
                                    .seed_y = sc.seed_y,
                                    .kernel = &kernel});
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
        render_picture();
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
        if (render_picture_reference() != 0) save_finished_picture();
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
    const RenderKernel no_cycle_check = {"x87 without cycle check", x87_without_cycle_check,
                                         nullptr};

    std::printf("vorkas-bench%s: %u hardware threads, %d render threads, median of %d%s\n",
                quick ? " --quick" : "", std::thread::hardware_concurrency(), threads, repeat,
                repeat > 1 ? " (once or twice where a run is slow)" : "");
    std::printf("rates in G iterations/s (the plain loop's iteration count)\n");
    std::printf("kernel: %s; +cycle and render: kernel %s (VORKAS_KERNEL)\n\n", no_cycle_check.name,
                chosen.name);
    std::printf("%-10s %6s %7s | %7s %6s | %7s %6s %5s | %7s %6s %5s %5s | %7s %6s %6s %6s\n",
                "scene", "count", "G iter", "plain", "G/s", "kernel", "G/s", "x", "+cycle", "G/s",
                "x", "xnoc", "render", "G/s", "x", "xcore");

    bool all_identical = true;
    bool any = false;
    struct Whole {
        const Scene* scene;
        int16_t count;
    };
    std::vector<Whole> whole;
    // The soft kernel beside the x87 one, both with the cycle check, one core.
    const RenderKernel* soft = find_kernel("soft");
    const RenderKernel* x87 = find_kernel("x87");
    struct SoftRow {
        const Scene* scene;
        int16_t count;
        double plain, x87, soft;  // seconds; x87 < 0 where there is none
    };
    std::vector<SoftRow> soft_rows;
    for (const Scene& sc : scenes) {
        if (!only.empty() && only != sc.name) continue;
        any = true;
        const int16_t count = count_of(sc, quick);
        Timing ref = time_rows(sc, count, repeat, plain_kernel);
        Timing k1 = time_rows(sc, count, repeat, no_cycle_check);
        Timing kc = time_rows(sc, count, repeat, chosen);
        long wrong_pixels = 0;
        double all = time_renderer(sc, count, repeat, ref.counts, &wrong_pixels);
        double iters = 0;
        for (int16_t j : ref.counts) iters += j;
        double g = iters / 1e9;
        std::printf(
            "%-10s %6d %7.3f | %6.2fs %6.3f | %6.2fs %6.3f %5.2f | %6.2fs %6.3f %5.2f "
            "%5.2f | %6.3fs %6.2f %6.1f %6.2f\n",
            sc.name, count, g, ref.seconds, g / ref.seconds, k1.seconds, g / k1.seconds,
            ref.seconds / k1.seconds, kc.seconds, g / kc.seconds, ref.seconds / kc.seconds,
            k1.seconds / kc.seconds, all, g / all, ref.seconds / all, kc.seconds / all);
        const Timing* runs[] = {&k1, &kc};
        const char* names[] = {no_cycle_check.name, chosen.name};
        for (int r = 0; r < 2; ++r) {
            long d = differing(ref.counts, runs[r]->counts);
            if (d != 0) {
                all_identical = false;
                std::printf("  kernel %s: %ld pixels differ from the plain loop\n", names[r], d);
            }
        }
        if (wrong_pixels != 0) {
            all_identical = false;
            std::printf("  renderer: %ld pixels differ from the plain loop's colours\n",
                        wrong_pixels);
        }
        if (sc.whole_program || !only.empty()) whole.push_back({&sc, count});
        if (soft != nullptr) {
            const Timing* x87_run = &kc;
            Timing x87_own;
            if (x87 != nullptr && x87 != &chosen) {
                x87_own = time_rows(sc, count, repeat, *x87);
                x87_run = &x87_own;
            }
            Timing ks = soft == &chosen ? kc : time_rows(sc, count, repeat, *soft);
            const Timing* checked[] = {&ks, x87_run};
            for (const Timing* t : checked) {
                long d = differing(ref.counts, t->counts);
                if (d != 0) {
                    all_identical = false;
                    std::printf("  kernel %s: %ld pixels differ from the plain loop\n",
                                t == &ks ? "soft" : "x87", d);
                }
            }
            soft_rows.push_back(
                {&sc, count, ref.seconds, x87 != nullptr ? x87_run->seconds : -1.0, ks.seconds});
        }
    }
    if (!any) usage();
    std::printf(
        "\nx: over the plain loop on one core; xnoc: the cycle check over the same "
        "kernel without it;\nxcore: the renderer on %d threads over the kernel with "
        "the cycle check on one core.\n",
        threads);

    if (!soft_rows.empty()) {
        std::printf(
            "\nthe soft kernel (software extended precision) beside the x87 one, one core:\n");
        std::printf("%-10s %6s | %8s | %8s %6s | %8s %6s %6s\n", "scene", "count", "plain", "x87",
                    "x", "soft", "x", "/x87");
        for (const SoftRow& r : soft_rows) {
            if (r.x87 >= 0)
                std::printf("%-10s %6d | %7.2fs | %7.2fs %6.2f | %7.2fs %6.2f %6.2f\n",
                            r.scene->name, r.count, r.plain, r.x87, r.plain / r.x87, r.soft,
                            r.plain / r.soft, r.x87 / r.soft);
            else
                std::printf("%-10s %6d | %7.2fs | %8s %6s | %7.2fs %6.2f %6s\n", r.scene->name,
                            r.count, r.plain, "-", "-", r.soft, r.plain / r.soft, "-");
        }
        std::printf(
            "x: over the plain loop; /x87: the soft kernel's speed over the x87 kernel's.\n");
    }

    // The whole program: start of a computation to the saved file.
    char folder_template[] = "/tmp/vorkas-bench-XXXXXX";
    if (mkdtemp(folder_template) == nullptr) {
        std::perror("vorkas-bench: temporary folder");
        return 2;
    }
    const std::filesystem::path previous = std::filesystem::current_path();
    std::filesystem::current_path(folder_template);
    std::printf("\nwhole program, start of the computation to the saved file:\n");
    std::printf("%-10s %6s | %9s | %9s %8s | %s\n", "scene", "count", "plain", "program", "x",
                "files");
    for (const Whole& w : whole) {
        std::string want, got;
        double ref =
            median_time(repeat, [&] { return new_picture(*w.scene, w.count, true, &want); });
        double fast_run =
            median_time(repeat, [&] { return new_picture(*w.scene, w.count, false, &got); });
        bool same = !want.empty() && want == got;
        if (!same) all_identical = false;
        std::printf("%-10s %6d | %8.3fs | %8.3fs %8.1f | %s\n", w.scene->name, w.count, ref,
                    fast_run, ref / fast_run,
                    same ? "identical" : (want.empty() ? "NOT SAVED" : "DIFFERENT"));
    }
    std::remove("BENCH.PIC");
    std::filesystem::current_path(previous);
    std::filesystem::remove_all(folder_template);

    std::printf("\ncounts, screens and files: %s\n",
                all_identical ? "identical in every run" : "DIFFERENT (see above)");
    return all_identical ? 0 : 1;
}
