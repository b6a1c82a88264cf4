// vorkas-bench: the speed of the iteration, side by side in one run.
//
// For every scene it computes all 281 rows with the renderer's plain loop on
// one core, with the fast kernel on one core (without and with the cycle
// check) and with the fast kernel on all cores, checks that every pixel's
// count is the same in every run, and prints iterations per second (the
// plain loop's iterations, whatever shortcut a run takes) and the ratios.
//
//   vorkas-bench [--threads N] [--repeat N] [--scene NAME]
//
// Times are medians over --repeat runs (default 3). Exit status 1 when any
// count differs.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "render/fast_kernel.h"
#include "render/renderer.h"

namespace {

constexpr int rows = 281;

struct Scene {
    const char* name;
    double x, y, xside, yside;
    int16_t count;
    int16_t julia;
    double seed_x, seed_y;
};

const Scene scenes[] = {
    {"whole-set", -2.0, -1.25, 2.5, 2.5, 1000, 0, 0.0, 0.0},
    {"boundary", -0.7410, 0.1126, 0.0004, 0.0003, 5000, 0, 0.0, 0.0},
    {"julia", -1.6, -1.0, 3.2, 2.0, 1000, 1, -0.75, 0.1},
    // Mostly inside the period-3 component on the real axis, its edge and
    // the filaments at the sides included.
    {"interior", -1.7620, -0.0100, 0.0160, 0.0200, 30000, 0, 0.0, 0.0},
};

// The row coordinates exactly as the renderer forms them: one
// multiplication, then repeated subtraction.
std::vector<double> row_imags(const Scene& sc) {
    std::vector<double> imag(rows);
    double row_step = sc.yside / 280.0;
    double r = row_step * 280;
    for (int n = 280; n >= 0; --n) {
        imag[n] = r + sc.y;
        r = r - row_step;
    }
    return imag;
}

using Counts = std::vector<int16_t>;  // rows x 541, row n at n * 541
using RowFunction = std::function<void(const Scene&, double imag, int16_t* out)>;

void run_rows(const Scene& sc, const std::vector<double>& imag, Counts& out, int threads,
              const RowFunction& row) {
    std::atomic<int> next{0};
    auto worker = [&] {
        for (int k; (k = next.fetch_add(1)) < rows;) {
            int n = 280 - k;
            row(sc, imag[n], out.data() + n * row_columns);
        }
    };
    if (threads <= 1) {
        worker();
        return;
    }
    std::vector<std::thread> pool;
    for (int t = 0; t < threads; ++t) pool.emplace_back(worker);
    for (std::thread& t : pool) t.join();
}

struct Timing {
    double seconds;
    Counts counts;
};

Timing time_runs(const Scene& sc, int threads, int repeat, const RowFunction& row) {
    std::vector<double> imag = row_imags(sc);
    Timing result{0.0, Counts(rows * row_columns, -1)};
    std::vector<double> times;
    for (int i = 0; i < repeat; ++i) {
        auto t0 = std::chrono::steady_clock::now();
        run_rows(sc, imag, result.counts, threads, row);
        auto t1 = std::chrono::steady_clock::now();
        times.push_back(std::chrono::duration<double>(t1 - t0).count());
    }
    std::sort(times.begin(), times.end());
    result.seconds = times[times.size() / 2];
    return result;
}

long differing(const Counts& a, const Counts& b) {
    long n = 0;
    for (size_t i = 0; i < a.size(); ++i) n += a[i] != b[i];
    return n;
}

void usage() {
    std::fprintf(stderr, "usage: vorkas-bench [--threads N] [--repeat N] [--scene NAME]\n");
    std::exit(2);
}

}  // namespace

int main(int argc, char** argv) {
    int threads = static_cast<int>(std::thread::hardware_concurrency());
    if (threads < 1) threads = 1;
    int repeat = 3;
    std::string only;
    for (int i = 1; i < argc; ++i) {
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

    RowFunction plain = [](const Scene& sc, double imag, int16_t* out) {
        compute_row_counts(imag, sc.x, sc.xside / 540.0, sc.count, sc.julia, sc.seed_x,
                           sc.seed_y, out);
    };
    RowFunction fast_nocycle = [](const Scene& sc, double imag, int16_t* out) {
        fast_row_counts(imag, sc.x, sc.xside / 540.0, sc.count, sc.julia, sc.seed_x,
                        sc.seed_y, out, 0);
    };
    RowFunction fast = [](const Scene& sc, double imag, int16_t* out) {
        fast_row_counts(imag, sc.x, sc.xside / 540.0, sc.count, sc.julia, sc.seed_x,
                        sc.seed_y, out, 1);
    };

    std::printf("vorkas-bench: %u hardware threads, %d threads for the all-core runs, "
                "median of %d\n",
                std::thread::hardware_concurrency(), threads, repeat);
    std::printf("rates in G iterations/s (the plain loop's iteration count)\n\n");
    std::printf("%-10s %6s %7s | %7s %7s | %7s %7s %5s | %7s %7s %5s %5s | %7s %7s %5s %6s\n",
                "scene", "count", "G iter", "plain", "G/s", "kernel", "G/s", "x",
                "+cycle", "G/s", "x", "xnoc", "all", "G/s", "x", "xcore");

    bool all_identical = true;
    bool any = false;
    for (const Scene& sc : scenes) {
        if (!only.empty() && only != sc.name) continue;
        any = true;
        Timing ref = time_runs(sc, 1, repeat, plain);
        Timing k1 = time_runs(sc, 1, repeat, fast_nocycle);
        Timing kc = time_runs(sc, 1, repeat, fast);
        Timing kall = time_runs(sc, threads, repeat, fast);
        double iters = 0;
        for (int16_t j : ref.counts) iters += j;
        double g = iters / 1e9;
        std::printf("%-10s %6d %7.3f | %6.2fs %7.3f | %6.2fs %7.3f %5.2f | %6.2fs %7.3f %5.2f "
                    "%5.2f | %6.3fs %7.3f %5.2f %6.2f\n",
                    sc.name, sc.count, g, ref.seconds, g / ref.seconds, k1.seconds,
                    g / k1.seconds, ref.seconds / k1.seconds, kc.seconds, g / kc.seconds,
                    ref.seconds / kc.seconds, k1.seconds / kc.seconds, kall.seconds,
                    g / kall.seconds, ref.seconds / kall.seconds, kc.seconds / kall.seconds);
        const Timing* runs[] = {&k1, &kc, &kall};
        const char* names[] = {"kernel", "kernel with cycle check", "all-core kernel"};
        for (int r = 0; r < 3; ++r) {
            long d = differing(ref.counts, runs[r]->counts);
            if (d != 0) {
                all_identical = false;
                std::printf("  %s: %ld pixels differ from the plain loop\n", names[r], d);
            }
        }
    }
    if (!any) usage();
    std::printf("\nx: speed-up over the plain loop on one core; xnoc: the cycle check over "
                "the same kernel without it;\nxcore: all cores over one core, both with the "
                "cycle check.\n");
    std::printf("counts: %s\n", all_identical ? "every pixel identical in every run"
                                               : "DIFFERENT (see above)");
    return all_identical ? 0 : 1;
}
