// vorkas-poster: a picture's region (or one given) computed at any size
// with the explorer's own iteration and colouring, written row by row.
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "companions/companion_cli.h"
#include "companions/companion_io.h"
#include "companions/picture_image.h"
#include "render/renderer.h"

namespace {

// The region and colouring of one poster. The point (x, y) is the lower left corner, since rows
// run down from y + yside to y. The first and last samples lie on the region's edges, so a side of
// n pixels has n - 1 steps. The seed is read only when julia is nonzero.
struct Poster {
    double x = 0, y = 0, xside = 0, yside = 0;
    int16_t count = 0;
    int16_t bands = 0;
    int16_t julia = 0;
    double seed_x = 0, seed_y = 0;
    int width = 0, height = 0;
};

// The coordinates are formed as the renderer forms them: the column by
// repeated addition of the step from the left edge, the row from the top
// down by repeated subtraction, so a poster of 541 x 281 is the picture.
std::vector<double> row_imaginary_parts(const Poster& p) {
    // At 281 rows and a yside of 2.8 the step is 2.8 / 280 = 0.01. A single row has no step and
    // lies at p.y, which also avoids dividing by zero.
    const double row_step = p.height > 1 ? p.yside / (p.height - 1) : 0.0;
    std::vector<double> imag(static_cast<size_t>(p.height));
    // Rounding accumulates along this chain of subtractions, so computing each row directly from k
    // could change the last bits and with them some pixels.
    double r = row_step * (p.height - 1);
    for (int k = 0; k < p.height; ++k) {
        imag[static_cast<size_t>(k)] = r + p.y;
        r = r - row_step;
    }
    return imag;
}

// Fills p.width pixels at out. It only reads p and keeps no state between calls, so threads can
// run it together as long as each has its own row.
void compute_row(const Poster& p, double imag, uint32_t* out) {
    const double column_step = p.width > 1 ? p.xside / (p.width - 1) : 0.0;
    // The iteration and the colouring must get the same limit, as the colour is chosen from j
    // relative to it.
    const int16_t count = usable_count(p.count);
    double s = 0.0;
    for (int i = 0; i < p.width; ++i) {
        const double real = s + p.x;
        // A Julia picture holds the seed fixed and varies the last pair with the pixel; otherwise
        // the pixel comes first and the last pair is zero.
        const int16_t j = p.julia != 0 ? iterate_pixel(p.seed_x, p.seed_y, real, imag, count)
                                       : iterate_pixel(real, imag, 0.0, 0.0, count);
        // No colour: the cleared background, colour 0.
        const int16_t c = colour_of(j, count, p.bands);
        out[i] = palette_rgb(static_cast<uint8_t>(c < 0 ? 0 : c));
        s = s + column_step;
    }
}

void show_progress(int done, int total) {
    const int width = 40;
    // Division rounds down, so the bar is full only at the end: 136 of 281 rows give 19 marks, 21
    // dots and 48%. The total must not be zero, which parse_size ensures for the height.
    const int filled = static_cast<int>(static_cast<long long>(done) * width / total);
    // The carriage return redraws the bar in place, and the fixed length leaves nothing of the
    // previous one behind.
    std::fprintf(stderr, "\r[%s%s] %3d%%", std::string(static_cast<size_t>(filled), '#').c_str(),
                 std::string(static_cast<size_t>(width - filled), '.').c_str(),
                 static_cast<int>(static_cast<long long>(done) * 100 / total));
    if (done == total) std::fputc('\n', stderr);
    std::fflush(stderr);
}

// Leaves width and height untouched when it returns false.
bool parse_size(const std::string& text, int* width, int* height) {
    int w = 0, h = 0;
    char tail = 0;
    // The extra %c catches trailing text: "7680x4320" converts two items, "7680x4320p" three and
    // "7680" one, and only two is accepted.
    if (std::sscanf(text.c_str(), "%dx%d%c", &w, &h, &tail) != 2) return false;
    if (w < 1 || h < 1 || w > 65535 || h > 65535) return false;
    *width = w;
    *height = h;
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    CLI::App app{
        "Computes a picture's region, or the region given with --region, at any size with\n"
        "the explorer's own exact iteration and colouring (the picture's own count, scheme\n"
        "and kind, unless overridden), on every core, and writes it to a PNG row by row.\n"
        "The output does not depend on the number of threads; at 541x281 it equals the\n"
        "picture area of the picture file pixel for pixel.",
        "vorkas-poster"};
    std::string input;
    std::string output;
    std::vector<double> region;
    std::vector<double> seed;
    // Zero means not given, which the range check on --count keeps apart from any value a user can
    // enter.
    int count = 0;
    bool bands = false;
    bool plain = false;
    bool force = false;
    bool quiet = false;
    std::string size_text = "541x281";
    // hardware_concurrency may return 0 when the number is unknown; one thread is then used.
    unsigned threads = std::max(1u, std::thread::hardware_concurrency());
    app.add_option("OUT", output, "the PNG to write")->required();
    app.add_option("--picture", input, "take region, count, colouring and kind from this file");
    auto* region_opt = app.add_option("--region", region, "X Y XSIDE YSIDE of the region")
                           ->expected(4);
    app.add_option("--count", count, "the iteration limit (1..32767)")
        ->check(CLI::Range(1, 32767));
    app.add_option("--julia", seed, "a Julia picture with seed SEEDX SEEDY")->expected(2);
    auto* bands_flag = app.add_flag("--bands", bands, "banded colouring");
    app.add_flag("--plain", plain, "plain colouring")->excludes(bands_flag);
    app.add_option("--size", size_text, "WIDTHxHEIGHT in pixels (default 541x281)");
    app.add_option("--threads", threads, "how many threads compute rows")
        ->check(CLI::Range(1u, 1024u));
    app.add_flag("-q,--quiet", quiet, "no progress bar");
    app.add_flag("-f,--force", force, "replace OUT if it exists");
    // A negative status means carry on; zero or more is the exit status to end with.
    if (int status = parse_arguments(app, argc, argv); status >= 0) return status;

    Poster p;
    if (!parse_size(size_text, &p.width, &p.height))
        return fail(app, exit_bad_arguments, "--size must be WIDTHxHEIGHT, e.g. 7680x4320");
    if (input.empty() && region_opt->count() == 0)
        return fail(app, exit_bad_arguments, "give --picture or --region");
    if (!input.empty()) {
        PictureTrailer t;
        std::string error;
        if (!read_picture_trailer(input, &t, &error)) return fail(app, exit_file_problem, error);
        p.x = t.x;
        p.y = t.y;
        p.xside = t.xside;
        p.yside = t.yside;
        p.count = t.count;
        p.bands = t.bands != 0 ? 1 : 0;
        p.julia = t.julia != 0 ? 1 : 0;
        p.seed_x = t.seed_x;
        p.seed_y = t.seed_y;
    } else if (count == 0) {
        return fail(app, exit_bad_arguments, "--region needs --count");
    }
    // Options are applied after the picture's values, so they win. With both --picture and
    // --region, the count, colouring and kind still come from the picture.
    if (region.size() == 4) {
        p.x = region[0];
        p.y = region[1];
        p.xside = region[2];
        p.yside = region[3];
    }
    // The option's limit of 32767 is the largest int16_t, so the cast loses nothing.
    if (count != 0) p.count = static_cast<int16_t>(count);
    if (seed.size() == 2) {
        p.julia = 1;
        p.seed_x = seed[0];
        p.seed_y = seed[1];
    }
    if (bands) p.bands = 1;
    if (plain) p.bands = 0;

    // Opened before any row is computed, so an unusable output path is reported at once and not
    // after a long run.
    OutputFile out(output, force);
    if (!out.open()) return fail(app, exit_file_problem, out.error());
    PngRowWriter png;
    if (!png.begin(out.stream(), p.width, p.height, {{"Software", "vorkas-poster"},
                                                       {"vorkas.x", exact_decimal(p.x)},
                                                       {"vorkas.y", exact_decimal(p.y)},
                                                       {"vorkas.xside", exact_decimal(p.xside)},
                                                       {"vorkas.yside", exact_decimal(p.yside)},
                                                       {"vorkas.count", std::to_string(p.count)}}))
        return fail(app, exit_file_problem, output + ": the PNG could not be started");

    const std::vector<double> imag = row_imaginary_parts(p);
    const bool progress = !quiet && isatty(2);
    // Rows are computed a block at a time by all threads, then written in
    // order: memory stays at one block, the bytes at any thread count equal.
    const int block = std::max(1, std::min(p.height, static_cast<int>(threads) * 8));
    std::vector<uint32_t> rows(static_cast<size_t>(block) * static_cast<size_t>(p.width));
    for (int first = 0; first < p.height; first += block) {
        // The last block may be short: 4 threads make blocks of 32 rows, and 281 rows end with one
        // of 25.
        const int n = std::min(block, p.height - first);
        std::atomic<int> next{0};
        auto work = [&]() {
            // The shared counter gives each row to one thread, and a thread that draws slow rows
            // simply takes fewer. A number of n or more ends the loop.
            for (int k; (k = next.fetch_add(1)) < n;)
                compute_row(p, imag[static_cast<size_t>(first + k)],
                            &rows[static_cast<size_t>(k) * static_cast<size_t>(p.width)]);
        };
        std::vector<std::thread> pool;
        // Counting starts at 1 because the main thread works too, and no more threads are started
        // than there are rows to share.
        for (unsigned t = 1; t < threads && t < static_cast<unsigned>(n); ++t) pool.emplace_back(work);
        work();
        // The rows are complete only after the joins, and the workers hold references to next,
        // which ends with this pass.
        for (std::thread& t : pool) t.join();
        for (int k = 0; k < n; ++k)
            if (!png.write_row(&rows[static_cast<size_t>(k) * static_cast<size_t>(p.width)]))
                return fail(app, exit_file_problem, output + ": the PNG could not be written");
        if (progress) show_progress(first + n, p.height);
    }
    // commit runs only if finish succeeded, so an incomplete PNG is never committed.
    if (!png.finish() || !out.commit())
        return fail(app, exit_file_problem,
                    out.error().empty() ? output + ": could not be written" : out.error());
    return exit_ok;
}
