// The poster mode of vorkas-render. Rows are computed ahead by the
// renderers' worker pipeline and written in order by the calling thread, so
// only a few rows are ever in memory and the bytes do not depend on the
// number of threads.
#include "companions/poster.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "companions/companion_io.h"
#include "companions/picture_image.h"
#include "companions/program_cli.h"
#include "companions/region_precision.h"
#include "companions/smooth_colour.h"
#include "render/renderer.h"
#include "render/row.h"
#include "render/row_pipeline.h"

// Places j on a ramp between two neighbouring scheme colours. With limit 100, plain colouring and
// j 50, the product is 750, v is 15 - 7 = 8 and rest is 50, so the result lies halfway between
// scheme colours 8 and 7.
uint32_t ramp_rgb(int16_t j, int16_t count, int16_t bands) {
    const int32_t limit = usable_count(count);
    // Points that reach the limit take colour 0. The test also keeps the quotient below scale, so
    // for j from 0 up v is at least 1 and v - 1 does not fall below 0.
    if (j >= limit) return palette_rgb(0);
    const int32_t scale = bands != 0 ? 255 : 15;
    const int32_t product = scale * static_cast<int32_t>(j);
    // The scheme's index is v; the exact position lies rest / limit below it.
    const int32_t v = scale - product / limit;
    const int32_t rest = product % limit;
    return mix_rgb(palette_rgb(ramp_scheme_colour(v, bands)),
                   palette_rgb(ramp_scheme_colour(v - 1, bands)), rest, limit);
}

// Smooth posters do not come through here; colour_row hands them to smooth_row_rgb.
uint32_t poster_rgb(int16_t j, int16_t count, int16_t bands, bool ramp) {
    if (ramp) return ramp_rgb(j, count, bands);
    // No colour: the cleared background, colour 0.
    return palette_rgb(static_cast<uint8_t>(colour_of(j, count, bands)));
}

// Only one side is changed, and only to grow, so the region asked for stays wholly inside the new
// one. With across 200, down 100 and both sides 1, the aspect is 2: xside becomes 2 and x moves
// left by 0.5, while y and yside stay.
void keep_region_shape(double* x, double* y, double* xside, double* yside, int across, int down) {
    // A side of zero or a size below 1 has no usable ratio, so the region is left as it is.
    if (across < 1 || down < 1 || *xside == 0.0 || *yside == 0.0) return;
    const double aspect = static_cast<double>(across) / down;
    // Sides may be negative. They are compared by magnitude, and copysign gives the new side its
    // old direction.
    const double wide = std::fabs(*xside), high = std::fabs(*yside);
    if (wide < high * aspect) {
        // The new side is held apart because x must be worked out from the old xside; storing it
        // first would lose the centre.
        const double widened = std::copysign(high * aspect, *xside);
        *x = (*x + *xside / 2) - widened / 2;
        *xside = widened;
    } else if (high < wide / aspect) {
        // As for the width: the centre needs the old yside, so y is set before it.
        const double heightened = std::copysign(wide / aspect, *yside);
        *y = (*y + *yside / 2) - heightened / 2;
        *yside = heightened;
    }
}

namespace {

// The settings the drawing functions work from. poster_main fills them in and changes nothing once
// the shape is settled. For a poster, bands and julia hold just 0 or 1.
struct Poster {
    double x = 0, y = 0, xside = 0, yside = 0;
    int16_t count = 1;
    int16_t bands = 0;
    int16_t julia = 0;
    bool ramp = false;
    bool smooth = false;
    double seed_x = -0.75, seed_y = 0.1;
    int width = picture_columns, height = picture_rows;
    int samples = 1;  // per pixel each way
};

void keep_shape(Poster* p) {
    // The ratio is taken from the steps between samples, not from the samples, because poster_grid
    // spans the region from edge to edge. At 541 x 281 with one sample a pixel it is 540 to 280,
    // which makes the column and row steps equal in size.
    keep_region_shape(&p->x, &p->y, &p->xside, &p->yside, p->width * p->samples - 1,
                      p->height * p->samples - 1);
}

// The region as rows of samples: the columns and rows span xside and yside
// exactly, from edge to edge; samples x samples of them make one pixel.
RowGrid poster_grid(const Poster& p) {
    // N samples have N - 1 steps between them: an xside of 5.4 over 541 columns gives a step of
    // 0.01. A single column or row gets step 0, which avoids a division by zero.
    const int across = p.width * p.samples;
    const int down = p.height * p.samples;
    return form_grid({.x = p.x,
                      .y = p.y,
                      .column_step = across > 1 ? p.xside / (across - 1) : 0.0,
                      .row_step = down > 1 ? p.yside / (down - 1) : 0.0,
                      .width = across,
                      .rows = down,
                      .count = p.count,
                      .julia = p.julia,
                      .seed_x = p.seed_x,
                      .seed_y = p.seed_y});
}

// The colours of sample row k.
void colour_row(const Poster& p, const RowGrid& grid, int k, const int16_t* counts, uint32_t* out) {
    // counts and out both need room for one entry per grid column.
    if (p.smooth) {
        smooth_row_rgb(grid, k, counts, p.bands, out);
        return;
    }
    for (size_t i = 0; i < grid.real.size(); ++i)
        out[i] = poster_rgb(counts[i], p.count, p.bands, p.ramp);
}

// The colours of sample rows first .. first + count - 1 (their counts one
// after the other in counts) into out, on up to threads threads at once:
// smooth colouring costs as much as the counts themselves. Each pixel's
// colour depends on that pixel alone, so the bytes are the same however
// the rows are shared out.
void colour_rows(const Poster& p, const RowGrid& grid, int first, int count,
                 const std::vector<int16_t>& counts, std::vector<uint32_t>* out, int threads) {
    const size_t across = grid.real.size();
    // The shared counter hands out the rows. Each next++ gives a thread a number no other thread
    // gets, so no two threads write the same part of out and no lock is needed.
    std::atomic<int> next{0};
    const auto work = [&] {
        for (int r = next++; r < count; r = next++)
            colour_row(p, grid, first + r, counts.data() + static_cast<size_t>(r) * across,
                       out->data() + static_cast<size_t>(r) * across);
    };
    std::vector<std::thread> helpers;
    // The calling thread is one of the workers, so 4 threads start 3 helpers. There are no more
    // workers than rows: 2 rows start one helper at most.
    for (int t = 1; t < std::min(threads, count); ++t) {
        try {
            helpers.emplace_back(work);
        } catch (const std::system_error&) {
            break;  // the system gives no more threads: fewer do the work
        }
    }
    // The caller takes rows too, so the work is completed even if no helper could be started.
    work();
    // The helpers use next and the other locals by reference and write into out, so they must end
    // before this returns.
    for (std::thread& h : helpers) h.join();
}

// Draws a one-line bar on standard error, going back to the start of the line with a carriage
// return for each redraw.
class ProgressBar {
public:
    explicit ProgressBar(bool shown) : shown_(shown) {}
    // total must be above zero, since it is divided by.
    void show(int done, int total) {
        if (!shown_) return;
        const int percent = static_cast<int>(static_cast<long long>(done) * 100 / total);
        // Redraws only when the whole percentage changes: with 200 rows, row 2 shows 1% and row 3
        // draws nothing. The last row is drawn in any case, because it has to end the line.
        if (percent == last_percent_ && done != total) return;
        last_percent_ = percent;
        const int width = 40;
        const int filled = percent * width / 100;
        std::fprintf(stderr, "\rvorkas-render: [%s%s] %3d%% %d/%d rows",
                     std::string(static_cast<size_t>(filled), '#').c_str(),
                     std::string(static_cast<size_t>(width - filled), '.').c_str(), percent, done,
                     total);
        if (done == total) std::fputc('\n', stderr);
        std::fflush(stderr);
    }
    // A failure message starts on a line of its own.
    void break_line() {
        // A last percentage from 0 to 99 means a bar is still standing on an open line. At 100
        // show has ended the line itself, and at -1 nothing was drawn.
        if (shown_ && last_percent_ >= 0 && last_percent_ < 100) std::fputc('\n', stderr);
        shown_ = false;
    }

private:
    bool shown_;
    // -1 differs from every real percentage, so the first call draws even at 0%.
    int last_percent_ = -1;
};

// The whole text must be one number: "1.5x" and an empty text are refused, and so are "inf", "nan"
// and an overflowing "1e999" by the isfinite test. On failure the value keeps what it had.
bool parse_finite(const std::string& text, double* value) {
    char* end = nullptr;
    const double v = std::strtod(text.c_str(), &end);
    if (end == text.c_str() || *end != '\0' || !std::isfinite(v)) return false;
    *value = v;
    return true;
}

bool parse_count(const std::string& text, int16_t* value) {
    char* end = nullptr;
    // Base 10 stops at the x of "0x10" and at the point of "12.5", which the end test then
    // refuses. A number too big for long comes back as the largest or smallest long and fails the
    // range test.
    const long v = std::strtol(text.c_str(), &end, 10);
    if (end == text.c_str() || *end != '\0' || v < 1 || v > INT16_MAX) return false;
    *value = static_cast<int16_t>(v);
    return true;
}

// Called after the shape is settled, so the entries hold the region actually drawn, which may be
// larger than the one asked for.
std::vector<PngText> poster_texts(const Poster& p) {
    std::vector<PngText> texts = {{"Software", "vorkas-render"},
                                  {"vorkas.x", shortest_decimal(p.x)},
                                  {"vorkas.y", shortest_decimal(p.y)},
                                  {"vorkas.xside", shortest_decimal(p.xside)},
                                  {"vorkas.yside", shortest_decimal(p.yside)},
                                  {"vorkas.count", std::to_string(p.count)},
                                  {"vorkas.colouring", p.bands != 0 ? "banded" : "plain"},
                                  {"vorkas.ramp", p.ramp ? "yes" : "no"},
                                  {"vorkas.smooth", p.smooth ? "yes" : "no"},
                                  {"vorkas.supersample", std::to_string(p.samples)},
                                  {"vorkas.kind", p.julia != 0 ? "Julia" : "parameter plane"}};
    // Poster carries default seeds even for a parameter plane, so they are written only where they
    // were used.
    if (p.julia != 0) {
        texts.push_back({"vorkas.seed_x", shortest_decimal(p.seed_x)});
        texts.push_back({"vorkas.seed_y", shortest_decimal(p.seed_y)});
    }
    return texts;
}

}  // namespace

// Settings are built up in layers: Poster's defaults, then the region or the picture's trailer,
// then the options that override them. The arguments and the input picture are checked before the
// output is opened, so a bad one ends the command with nothing written. After that, one loop takes
// sample rows from the pipeline, averages them into pixels and writes each output row.
int poster_main(int argc, char** argv) {
    CLI::App app{
        "Poster mode: computes a region at any size with the explorer's own exact\n"
        "iteration and colouring, on every core, and writes it to a PNG row by row, so\n"
        "memory stays small. The region comes from a picture file (--picture, with its\n"
        "count, colouring, kind and seed unless overridden) or from the command line\n"
        "(X Y XSIDE YSIDE COUNT). The region keeps its shape: it is widened or heightened\n"
        "about its centre to the size's (--stretch fills the size with it instead). The\n"
        "bytes do not depend on the number of threads; at 541x281 with --stretch the image\n"
        "equals the picture area of the picture pixel for pixel.\n"
        "A progress bar is shown when standard error is a terminal.\n"
        "The other form, vorkas-render NAME X Y XSIDE YSIDE COUNT ..., saves a picture\n"
        "file (vorkas-render --help).",
        "vorkas-render"};
    std::string output;
    std::string input;
    std::vector<std::string> region_text;
    std::vector<double> seed;
    // 0 stands for no --count, which the option's range of 1 to 32767 cannot produce.
    int count = 0;
    bool bands = false;
    bool plain = false;
    bool ramp = false;
    bool smooth = false;
    bool stretch = false;
    int samples = 1;
    bool force = false;
    bool quiet = false;
    std::string size_text = "541x281";
    int threads = 0;
    app.add_option("--poster", output, "the PNG to write")->required();
    auto* picture_opt =
        app.add_option("--picture", input, "take region, count, colouring and kind from this file");
    app.add_option("REGION", region_text, "X Y XSIDE YSIDE COUNT: the region and the limit")
        ->expected(5)
        ->excludes(picture_opt);
    // The REGION form carries its own COUNT, so this option goes with a picture only.
    app.add_option("--count", count, "another iteration limit for the picture (1..32767)")
        ->check(CLI::Range(1, 32767))
        ->needs(picture_opt);
    app.add_option("--julia", seed, "a Julia picture with seed SEEDX SEEDY")->expected(2);
    auto* bands_flag = app.add_flag("--bands", bands, "banded colouring");
    app.add_flag("--plain", plain, "plain colouring")->excludes(bands_flag);
    auto* ramp_flag = app.add_flag("--ramp", ramp, "a smooth ramp through the palette colours");
    app.add_flag("--smooth", smooth,
                 "colour by a continuous escape value (found after the exact count) along the "
                 "ramp, so it has no steps")
        ->excludes(ramp_flag);
    app.add_option("--supersample", samples, "average N x N samples a pixel (1..8, default 1)")
        ->check(CLI::Range(1, 8));
    app.add_flag("--stretch", stretch,
                 "stretch the region to the size; by default it is widened or heightened about "
                 "its centre to the size's shape");
    app.add_option("--size", size_text, "WIDTHxHEIGHT in pixels (default 541x281)");
    app.add_option("--threads", threads, "worker threads, 0 (the default) for one per core")
        ->check(CLI::Range(0, 1024));
    app.add_flag("-q,--quiet", quiet, "no progress bar");
    app.add_flag("-f,--force", force, "replace the PNG if it exists");
    // A negative status means carry on; any other value is the command's exit status.
    if (int status = parse_arguments(app, argc, argv); status >= 0) return status;
    chosen_kernel();  // a kernel this machine lacks ends the command before any output

    Poster p;
    // The upper bound also keeps the sample sizes within int: 65535 pixels at 8 samples make
    // 524280 columns.
    if (!parse_size(size_text, 1, 65535, &p.width, &p.height))
        return fail(app, exit_bad_arguments,
                    "--size must be WIDTHxHEIGHT, each from 1 to 65535, e.g. 7680x4320");
    // The parser already refuses both sources together; this refuses neither.
    if (input.empty() && region_text.empty())
        return fail(app, exit_bad_arguments, "give --picture FILE or X Y XSIDE YSIDE COUNT");
    if (!region_text.empty()) {
        if (!parse_finite(region_text[0], &p.x) || !parse_finite(region_text[1], &p.y) ||
            !parse_finite(region_text[2], &p.xside) || !parse_finite(region_text[3], &p.yside))
            return fail(app, exit_bad_arguments, "X, Y, XSIDE and YSIDE must be finite numbers");
        if (!parse_count(region_text[4], &p.count))
            return fail(app, exit_bad_arguments, "COUNT must be a whole number from 1 to 32767");
    }
    for (double s : seed)
        if (!std::isfinite(s)) return fail(app, exit_bad_arguments, "the seed must be finite");
    // This has to come before the output is opened, and --force has no say in it.
    if (const std::string refused = refused_output(output, {input}, "the PNG"); !refused.empty())
        return fail(app, exit_bad_arguments, refused);
    if (!input.empty()) {
        PictureTrailer t;
        std::string error;
        if (!read_picture_trailer(input, &t, &error)) return fail(app, exit_file_problem, error);
        p.x = t.x;
        p.y = t.y;
        p.xside = t.xside;
        p.yside = t.yside;
        p.count = usable_count(t.count);
        // The trailer may hold any nonzero value for a set flag; it is brought down to 1 here.
        p.bands = t.bands != 0 ? 1 : 0;
        p.julia = t.julia != 0 ? 1 : 0;
        p.seed_x = t.seed_x;
        p.seed_y = t.seed_y;
        if (count != 0) p.count = static_cast<int16_t>(count);
    }
    // The seed and colouring options are applied after the trailer so that they win over it. With
    // neither --bands nor --plain, a picture keeps its own colouring and a typed region stays
    // plain.
    if (seed.size() == 2) {
        p.julia = 1;
        p.seed_x = seed[0];
        p.seed_y = seed[1];
    }
    if (bands) p.bands = 1;
    if (plain) p.bands = 0;
    p.ramp = ramp;
    p.smooth = smooth;
    p.samples = samples;
    // The shape depends on the final size and samples, so this step must follow both.
    if (!stretch) keep_shape(&p);
    // Past the doubles' limit the poster still comes, blocky: said first.
    if (const std::string problem = region_precision_problem(
            p.x, p.y, p.xside, p.yside, p.width * p.samples, p.height * p.samples);
        !problem.empty())
        std::fprintf(stderr, "vorkas-render: %s\n", problem.c_str());

    OutputFile out(output, force);
    if (!out.open()) return fail(app, exit_file_problem, out.error());
    PngRowWriter png;
    if (!png.begin(out.stream(), p.width, p.height, poster_texts(p)))
        return fail(app, exit_file_problem, output + ": the PNG could not be started");

    if (threads == 0) threads = render_threads();
    // Descriptor 2 is standard error, where the bar is drawn; redirected to a file, it gets no
    // bar.
    ProgressBar progress(!quiet && isatty(2) == 1);
    {
        // The grid is declared before the pipeline built on it, so it is destroyed after it. The
        // block ends the pipeline before the PNG is finished.
        const RowGrid grid = poster_grid(p);
        RowPipeline rows(grid, threads);
        const size_t across = grid.real.size();
        const auto n = static_cast<size_t>(p.samples);
        // Smooth colours are made a batch of output rows at a time on every
        // thread; the batch stays within about 64 MiB of counts and colours.
        const size_t fits = std::max<size_t>(1, (size_t{64} << 20) / (across * 6 * n));
        // Each sample takes 6 bytes, 2 for its count and 4 for its colour. At 65535 pixels across
        // and 8 samples, an output row needs about 25 million bytes, so fits is 2. Otherwise a
        // batch has two output rows a thread, and without smooth colouring it is one row.
        const int batch = p.smooth ? static_cast<int>(std::min<size_t>(
                                         fits, static_cast<size_t>(2 * std::max(threads, 1))))
                                   : 1;
        const size_t batch_samples = static_cast<size_t>(batch) * n;
        std::vector<int16_t> batch_counts(p.smooth ? batch_samples * across : 0);
        std::vector<uint32_t> samples_rgb(batch_samples * across);
        // Three running sums a pixel, for red, green and blue. Even 64 samples of 255 add up to
        // only 16320.
        std::vector<uint32_t> sums(3 * static_cast<size_t>(p.width));
        std::vector<uint32_t> rgb(static_cast<size_t>(p.width));
        for (int k = 0; k < p.height; ++k) {
            const int in_batch = k % batch;
            if (p.smooth && in_batch == 0) {
                // The counts of the batch's sample rows, each let go once copied.
                const int first = k * p.samples;
                // The last batch may be short: with height 10 and batch 4, the one starting at row
                // 8 has 2 output rows.
                const int sample_rows = std::min(batch, p.height - k) * p.samples;
                for (int r = 0; r < sample_rows; ++r) {
                    // Rows are asked for in rising order, and c must not be used after done. The
                    // copy lets the whole batch be coloured later, when the pipeline has its rows
                    // back.
                    const int16_t* c = rows.row(first + r);
                    std::copy(c, c + across,
                              batch_counts.begin() +
                                  static_cast<std::ptrdiff_t>(static_cast<size_t>(r) * across));
                    rows.done(first + r);
                }
                colour_rows(p, grid, first, sample_rows, batch_counts, &samples_rgb, threads);
            }
            std::fill(sums.begin(), sums.end(), 0u);
            for (int sub = 0; sub < p.samples; ++sub) {
                const int row = k * p.samples + sub;
                // Finds the sample row inside the batch: in_batch 3 with 2 samples and sub 1 is
                // row 3 * 2 + 1 = 7.
                const uint32_t* colours =
                    samples_rgb.data() +
                    (static_cast<size_t>(in_batch) * n + static_cast<size_t>(sub)) * across;
                if (!p.smooth) {
                    // Each sample row is let go as soon as its colours are made.
                    colour_row(p, grid, row, rows.row(row), samples_rgb.data());
                    rows.done(row);
                    colours = samples_rgb.data();
                }
                // i / n is the pixel a sample belongs to: with n 2, samples 4 and 5 both add to
                // pixel 2, whose sums are entries 6 to 8. The shift runs 16, 8, 0 for red, green
                // and blue.
                for (size_t i = 0; i < across; ++i)
                    for (size_t c = 0; c < 3; ++c)
                        sums[3 * (i / n) + c] += colours[i] >> (16 - 8 * c) & 0xFF;
            }
            // Each pixel has n * n samples, and adding half of that rounds to the nearest value:
            // with n 3, a sum of 14 gives (14 + 4) / 9 = 2.
            const uint32_t all = static_cast<uint32_t>(n * n);
            for (size_t i = 0; i < rgb.size(); ++i)
                rgb[i] = (sums[3 * i] + all / 2) / all << 16 |
                         (sums[3 * i + 1] + all / 2) / all << 8 | (sums[3 * i + 2] + all / 2) / all;
            if (!png.write_row(rgb.data())) {
                progress.break_line();
                return fail(app, exit_file_problem,
                            output + ": the PNG could not be written" + png_failure_reason());
            }
            progress.show(k + 1, p.height);
        }
    }
    // The order matters: commit runs only once finish has succeeded, and the failing returns above
    // leave without it. If out has no error of its own, a general message is used.
    if (!png.finish() || !out.commit())
        return fail(app, exit_file_problem,
                    out.error().empty() ? output + ": could not be written" : out.error());
    return exit_ok;
}
