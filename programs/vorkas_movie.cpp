// vorkas-movie: a zoom flight from an ancestor down to a picture, computed
// with the explorer's exact iteration and encoded with FFmpeg's libraries;
// or, with --join, parts of one movie put together without encoding again.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <future>
#include <string>
#include <system_error>
#include <vector>

extern "C" {
#include <libavutil/log.h>
}

#include "companions/companion_io.h"
#include "companions/picture_image.h"
#include "companions/program_cli.h"
#include "companions/region_precision.h"
#include "kernels/kernel.h"
#include "movie/movie_compare.h"
#include "movie/movie_encode.h"
#include "movie/movie_frames.h"
#include "movie/movie_join.h"
#include "movie/movie_path.h"
#include "render/renderer.h"

namespace {

using Clock = std::chrono::steady_clock;

// Measured on the steady clock, so a change of the system time during a long run cannot bend the
// rates or the time left.
double seconds_since(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// One line on standard error, redrawn in place with a carriage return. The line is ended by show
// once done reaches total, or by break_line when the run fails and a message has to follow.
class ProgressBar {
public:
    explicit ProgressBar(bool shown) : shown_(shown), start_(Clock::now()) {}
    void show(int64_t done, int64_t total) {
        if (!shown_) return;
        const double spent = seconds_since(start_);
        // Redraws at most about five times a second, except for the final state. last_ starts at
        // -1, so the first call passes at once: 0 - (-1) is more than 0.2.
        if (done != total && spent - last_ < 0.2) return;
        last_ = spent;
        // The average since the start, not the current speed. With 100 of 300 frames done after 50
        // s the rate is 2 and the time left 200 / 2 = 100 s. At zero frames both stay 0 and no
        // division by zero takes place.
        const double rate = spent > 0 ? static_cast<double>(done) / spent : 0.0;
        const long left = rate > 0 ? std::lround(static_cast<double>(total - done) / rate) : 0;
        const int width = 30;
        // Multiplied before dividing, so the whole-number division keeps its precision: 75 of 300
        // frames fill 75 * 30 / 300 = 7 of the 30 places. total must not be zero.
        const int filled = static_cast<int>(done * width / total);
        std::fprintf(stderr, "\rvorkas-movie: [%s%s] %lld/%lld frames  %.1f frames/s  %s left ",
                     std::string(static_cast<size_t>(filled), '#').c_str(),
                     std::string(static_cast<size_t>(width - filled), '.').c_str(),
                     static_cast<long long>(done), static_cast<long long>(total), rate,
                     duration_text(static_cast<int32_t>(left)).c_str());
        if (done == total) std::fputc('\n', stderr);
        std::fflush(stderr);
    }
    void break_line() {
        // Ends a half-drawn line so that the error message starts on a fresh one. If nothing was
        // drawn yet no newline is needed, and later calls to show do nothing.
        if (shown_ && last_ >= 0) std::fputc('\n', stderr);
        shown_ = false;
    }

private:
    bool shown_;
    Clock::time_point start_;
    double last_ = -1;
};

// Reads "2/5" as part 2 of 5 and refuses "5/2", where the part exceeds the number of parts. *k and
// *n are written on success alone, so the caller's values survive a refusal.
bool parse_part(const std::string& text, int* k, int* n) {
    const size_t slash = text.find('/');
    if (slash == std::string::npos) return false;
    long long part = 0, parts = 0;
    if (!parse_whole(text.substr(0, slash), 1, 100000, &part) ||
        !parse_whole(text.substr(slash + 1), 1, 100000, &parts) || part > parts)
        return false;
    *k = static_cast<int>(part);
    *n = static_cast<int>(parts);
    return true;
}

// Where the movie went when a file of its name appeared while it was made.
int kept_beside(const CLI::App& app, OutputFile& out) {
    // The finished movie is saved under another name, returned in kept, so hours of computing are
    // not lost. The exit status still tells of a failure, because OUT is not the new movie.
    std::string kept;
    if (!out.keep_beside(&kept)) return fail(app, exit_file_problem, out.error());
    return fail(app, exit_file_problem,
                out.path() +
                    " appeared while the movie was made and is kept as it is; the movie "
                    "is " +
                    kept);
}

// Collects and checks the names, lets join_parts write into a pending output, and gives it its
// name by commit after the join has succeeded.
int join_main(int argc, char** argv) {
    CLI::App app{
        "Joins the parts of one movie (made with --part K/N) into OUT without encoding\n"
        "them again. The parts may be given in any order; they must cover the movie.",
        "vorkas-movie"};
    std::string output;
    std::vector<std::string> parts;
    bool force = false;
    bool join = false;
    // main has already chosen this form by finding the word; the flag is declared so that the
    // parser accepts it and shows it in the help.
    app.add_flag("--join", join, "join parts (this form of the command)")->required();
    app.add_option("OUT", output, "the movie to write (.mp4, .mkv or .webm)")->required();
    app.add_option("PARTS", parts, "the parts")->required();
    app.add_flag("-f,--force", force, "replace OUT if it exists");
    if (int status = parse_arguments(app, argc, argv); status >= 0) return status;
    // Every packet is decoded to find damage; what is wrong is said once, below.
    av_log_set_level(AV_LOG_FATAL);
    // This test and the next come before OUT is opened, so a refused command leaves the parts
    // untouched even with --force.
    for (const std::string& p : parts)
        if (p == output) return fail(app, exit_bad_arguments, "OUT would replace a part");
    if (const std::string why = refused_output(output, parts, "OUT"); !why.empty())
        return fail(app, exit_bad_arguments, why);
    OutputFile out(output, force);
    if (!out.open()) return fail(app, exit_file_problem, out.error());
    std::string error;
    if (!join_parts(parts, out.stream(), output, &error))
        return fail(app, exit_file_problem, error);
    // Two failures are told apart: if a file of that name appeared meanwhile, the joined movie is
    // kept under another name; otherwise the error is reported.
    if (!out.commit())
        return out.appeared() ? kept_beside(app, out) : fail(app, exit_file_problem, out.error());
    return exit_ok;
}

// Holds the command line as given. Zero in count, threads and keyint, and -1 in quality, stand for
// "not given"; quality needs a negative mark because 0 is a valid setting.
struct Options {
    std::string picture, output, from, size_text = "1280x720", codec, part_text;
    double seconds = 10;
    int fps = 30, count = 0, threads = 0, keyint = 0, quality = -1;
    bool bands = false, plain = false, ramp = false, smooth = false, quiet = false, force = false;
    bool compare = false;
};

}  // namespace

// Checks what can be checked cheaply, reads the chain of pictures, plans the flight and this
// part's range of frames, and only then opens OUT. The frames are then computed and encoded in
// overlapping turns, and commit gives the movie its name at the end.
int movie_main(int argc, char** argv) {
    CLI::App app{
        "A zoom flight down the family tree: from the oldest ancestor of PICTURE (its\n"
        "parent, the parent's parent, ... as Ancest lists them) down to PICTURE, each\n"
        "frame computed with the explorer's exact iteration on every core, encoded\n"
        "with FFmpeg: H.264 in .mp4 or .mkv, VP9 (or AV1 with --codec av1) in .webm,\n"
        "or a GIF of the palette's colours. The zoom speed is constant; the frames do\n"
        "not depend on the number of threads nor on a split into parts (--part K/N,\n"
        "then vorkas-movie --join OUT PARTS...). A progress bar is shown when standard\n"
        "error is a terminal.",
        "vorkas-movie"};
    Options o;
    app.add_option("PICTURE", o.picture, "the picture the flight ends at")->required();
    app.add_option("OUT", o.output, "the movie to write")->required();
    app.add_option("--from", o.from, "start at this picture of the chain, not the oldest");
    app.add_option("--seconds", o.seconds, "length of the movie (default 10)")
        ->check(CLI::Range(0.001, 86400.0));
    app.add_option("--fps", o.fps, "frames per second (default 30)")->check(CLI::Range(1, 240));
    app.add_option("--size", o.size_text, "WIDTHxHEIGHT, even numbers (default 1280x720)");
    app.add_option("--count", o.count,
                   "one iteration limit for every frame (default: "
                   "the pictures' counts, interpolated)")
        ->check(CLI::Range(1, 32767));
    auto* bands_flag = app.add_flag("--bands", o.bands, "banded colouring");
    // Refused together with --bands. With neither flag the colouring follows the target picture's
    // own setting.
    app.add_flag("--plain", o.plain, "plain colouring")->excludes(bands_flag);
    auto* ramp_flag = app.add_flag("--ramp", o.ramp, "the poster's ramp through the palette");
    app.add_flag("--smooth", o.smooth, "the poster's smooth colouring by a continuous escape value")
        ->excludes(ramp_flag);
    app.add_option("--threads", o.threads, "worker threads, 0 (the default) for one per core")
        ->check(CLI::Range(0, 1024));
    app.add_option("--codec", o.codec, "h264, vp9, av1 or gif (default: by OUT's extension)");
    app.add_option("--keyint", o.keyint,
                   "frames from one key frame to the next (default "
                   "2 seconds); parts split between them")
        ->check(CLI::Range(1, 100000));
    app.add_option("--quality", o.quality,
                   "0 (smallest file) to 100 (best picture), one scale for every codec (default " +
                       std::to_string(default_quality) + ": H.264 CRF 23, VP9 and AV1 CRF 28)")
        ->check(CLI::Range(0, 100));
    app.add_option("--part", o.part_text, "K/N: only the K-th of N ranges of frames");
    app.add_flag("-q,--quiet", o.quiet, "no progress bar and no summary");
    app.add_flag("--compare", o.compare,
                 "after the movie, time the explorer's renderer on the frames' regions");
    app.add_flag("-f,--force", o.force, "replace OUT if it exists");
    if (int status = parse_arguments(app, argc, argv); status >= 0) return status;

    // NaN compares false with both bounds, so a range test can let it through, and the frame count
    // worked out from it further down would be meaningless.
    if (!std::isfinite(o.seconds))
        return fail(app, exit_bad_arguments, "--seconds must be a number from 0.001 to 86400");
    int width = 0, height = 0;
    if (!parse_size(o.size_text, 2, 16384, &width, &height) || width % 2 != 0 || height % 2 != 0)
        return fail(app, exit_bad_arguments,
                    "--size must be WIDTHxHEIGHT of even numbers from 2 to 16384");
    // One part of one is the whole movie, so a command without --part needs no case of its own
    // later.
    int part = 1, parts = 1;
    if (!o.part_text.empty() && !parse_part(o.part_text, &part, &parts))
        return fail(app, exit_bad_arguments, "--part must be K/N with 1 <= K <= N");
    if (o.output == o.picture || (!o.from.empty() && o.output == o.from))
        return fail(app, exit_bad_arguments, "OUT would replace a picture");
    if (const std::string why =
            refused_output(o.output,
                           o.from.empty() ? std::vector<std::string>{o.picture}
                                          : std::vector<std::string>{o.picture, o.from},
                           "OUT");
        !why.empty())
        return fail(app, exit_bad_arguments, why);
    // A codec named by the user is kept, and codec_usable then judges it together with the file
    // name. An empty codec after this line means that the extension gave none.
    if (o.codec.empty()) o.codec = default_codec_for(o.output);
    std::string why;
    if (o.codec.empty())
        return fail(app, exit_bad_arguments, o.output + ": name a .mp4, .mkv, .webm or .gif file");
    if (!codec_usable(o.output, o.codec, &why)) return fail(app, exit_bad_arguments, why);
    if (o.quality >= 0 && !codec_has_quality(o.codec))
        return fail(app, exit_bad_arguments, "a GIF keeps every colour exactly: no --quality");
    if (o.codec == "gif" && (o.smooth || o.ramp))
        return fail(app, exit_bad_arguments,
                    "a GIF holds the palette's colours only: no --smooth nor --ramp");

    // A kernel this machine lacks ends the command before any output.
    const RenderKernel& kernel = chosen_kernel();

    // The flight runs from the front of the chain to its back: the front is the start and the back
    // is PICTURE, from which the style is taken.
    Chain chain;
    // A value to start from; read_chain gets its address and can replace it with a status that
    // fits its failure better.
    int status = exit_file_problem;
    if (!read_chain(o.picture, o.from, &chain, &why, &status)) return fail(app, status, why);
    if (!o.quiet)
        for (const std::string& note : chain.notes)
            std::fprintf(stderr, "vorkas-movie: %s\n", note.c_str());

    // Refers into chain.pictures, so the chain must not be changed while target is in use.
    const PictureTrailer& target = chain.pictures.back().trailer;
    std::vector<Region> keys;
    std::vector<int16_t> counts;
    for (const ChainPicture& p : chain.pictures) {
        const PictureTrailer& t = p.trailer;
        // The pictures' regions are fitted to the movie's width and height before planning, so the
        // flight passes between regions meant for the same frame.
        keys.push_back(fit_region({t.x, t.y, t.xside, t.yside}, width, height));
        // The option's upper limit of 32767 is the largest int16_t, so the cast loses nothing. The
        // keys and counts run in step: entry i of both belongs to picture i.
        counts.push_back(o.count != 0 ? static_cast<int16_t>(o.count) : usable_count(t.count));
    }
    const Flight flight = plan_flight(keys, counts);
    FrameStyle style;
    // The target's stored flag is reduced to 0 or 1, and a flag on the command line then overrides
    // it.
    style.bands = target.bands != 0 ? 1 : 0;
    if (o.bands) style.bands = 1;
    if (o.plain) style.bands = 0;
    // Colours at the deepest count of the flight, so they stay put while the
    // counts of the frames move between the pictures' (no strobing bands).
    style.colour_count = *std::max_element(counts.begin(), counts.end());
    style.ramp = o.ramp;
    style.smooth = o.smooth;
    // Kind and seed come from PICTURE and hold for the whole flight; from frame to frame the
    // region and the count are what changes.
    style.julia = target.julia != 0 ? 1 : 0;
    style.seed_x = target.seed_x;
    style.seed_y = target.seed_y;

    // Ten seconds at 30 frames give 300. A very short movie, such as 0.001 s at 30, rounds to 0
    // and is raised to one frame.
    const int64_t total = std::max<int64_t>(1, std::llround(o.seconds * o.fps));
    VideoSettings video;
    video.codec = o.codec;
    video.width = width;
    video.height = height;
    video.fps = o.fps;
    // Without --keyint a key frame comes every two seconds, which is 60 frames at 30 per second.
    // The splitting into parts below uses this same number.
    video.keyint = o.keyint != 0 ? o.keyint : 2 * o.fps;
    video.quality = o.quality >= 0 ? o.quality : default_quality;
    for (uint8_t c = 0; c < 16; ++c) video.palette.push_back(palette_rgb(c));
    // Parts are whole groups of key frames, so they hold the whole movie's packets.
    const int64_t groups = (total + video.keyint - 1) / video.keyint;
    // With more parts than groups some part would hold no frames.
    if (parts > groups)
        return fail(app, exit_bad_arguments,
                    "the movie has " + std::to_string(groups) + " groups of --keyint " +
                        std::to_string(video.keyint) + " frames, fewer than " +
                        std::to_string(parts) + " parts");
    // Whole groups, split where the estimated cost is shared out evenly
    // (deep frames cost most).
    int64_t first = 0, end = total;
    if (parts > 1) {
        // starts is read at part - 1 and at part, so it must hold parts + 1 entries. Runs for
        // different parts have to use the same settings, or their ranges would not meet.
        const std::vector<int64_t> starts =
            split_groups(group_costs(flight, total, video.keyint, style, width, height), parts);
        first = std::min(total, starts[static_cast<size_t>(part - 1)] * video.keyint);
        // The limit matters for a short last group: 310 frames with keyint 60 make 6 groups, and
        // if part 2 of 2 starts at group 4 it covers frames 240 up to, not including, 310, where 6
        // * 60 would give 360.
        end = std::min(total, starts[static_cast<size_t>(part)] * video.keyint);
    }
    PartInfo info;
    info.movie = chain.pictures.front().name + " to " + chain.pictures.back().name;
    info.pictures = digest_of(chain_fields(chain));
    // Names the settings that shape the movie as a whole. The number of threads is left out, since
    // the frames do not depend on it, and so is the part, whose range goes into fields of its own.
    info.options = std::to_string(width) + "x" + std::to_string(height) + " " +
                   std::to_string(o.fps) + " fps " + std::to_string(total) + " frames " + o.codec +
                   " quality " + std::to_string(video.quality) + " keyint " +
                   std::to_string(video.keyint) + " count " + std::to_string(o.count) +
                   (style.bands != 0 ? " banded" : " plain") + (style.ramp ? " ramp" : "") +
                   (style.smooth ? " smooth" : "");
    info.version = vorkas_version;
    info.first = first;
    info.frames = end - first;
    info.total = total;
    video.tags = part_tags(info);

    // Past the doubles' limit the frames still come, blocky: said once.
    for (int64_t f = first; f < end; ++f) {
        // Works out the regions without rendering, so the warning comes before the long
        // computation. The loop stops at the first frame with a problem.
        const Region r = flight_frame(flight, f, total).region;
        const std::string problem =
            region_precision_problem(r.x, r.y, r.xside, r.yside, width, height);
        if (problem.empty()) continue;
        std::fprintf(stderr, "vorkas-movie: from frame %lld on, %s\n", static_cast<long long>(f),
                     problem.c_str());
        break;
    }

    // Opened after the checks above, so a refused command creates nothing. It is declared before
    // writer and therefore outlives it, which keeps the stream there for as long as the writer
    // exists.
    OutputFile out(o.output, o.force);
    if (!out.open()) return fail(app, exit_file_problem, out.error());
    VideoWriter writer;
    if (!writer.open(out.stream(), o.output, video, &why)) return fail(app, exit_file_problem, why);

    FrameRenderer renderer(width, height, o.threads != 0 ? o.threads : render_threads());
    const size_t pixels = static_cast<size_t>(width) * static_cast<size_t>(height);
    // Two buffers that take turns: one is filled by the renderer while the encoder reads the
    // other.
    std::vector<uint32_t> frames[2] = {std::vector<uint32_t>(pixels),
                                       std::vector<uint32_t>(pixels)};
    ProgressBar progress(!o.quiet && isatty(2) == 1);
    const Clock::time_point start = Clock::now();
    double rendering = 0;
    uint64_t steps = 0;
    // Frame f is encoded while frame f + 1 is computed.
    std::future<bool> encoding;
    std::string encode_error;
    for (int64_t f = first; f < end; ++f) {
        // Counted from the part's first frame, so neighbouring frames land in different buffers.
        std::vector<uint32_t>& rgb = frames[(f - first) % 2];
        const FrameView view = flight_frame(flight, f, total);
        const Clock::time_point began = Clock::now();
        steps += renderer.render(view.region, view.count, style, rgb.data());
        // Covers rendering alone, not the wait for the encoder below, so the rate of iterations is
        // the renderer's own.
        rendering += seconds_since(began);
        // Waits for the previous frame before handing over the next. This keeps the frames in
        // order, lets one write run at a time, and frees the buffer the next turn will overwrite.
        // get() also empties the future, so after a failure encode_error is what remains to tell
        // of it.
        if (encoding.valid() && !encoding.get()) break;
        // f is captured by value because the loop moves on while the task runs; the buffer is
        // captured by reference and must stay unchanged until the task has ended.
        const auto encode = [&writer, &rgb, f, &encode_error] {
            return writer.write(rgb.data(), f, &encode_error);
        };
        try {
            encoding = std::async(std::launch::async, encode);
        } catch (const std::system_error&) {
            // No thread to be had: the frame is encoded on this one, in turn.
            encoding = std::async(std::launch::deferred, encode);
        }
        // Counts the frames before this one, so the bar does not reach its total inside the loop,
        // and the closing newline waits for a successful commit.
        progress.show(f - first, end - first);
    }
    // Collects the last frame's result, which the loop did not wait for. After an early break the
    // future is empty and passes the first test, and the error text then marks the failure.
    const bool encoded = (!encoding.valid() || encoding.get()) && encode_error.empty();
    // finish is called only when the frames were written, and the message below picks the text of
    // whichever step failed.
    if (!encoded || !writer.finish(&why)) {
        progress.break_line();
        return fail(app, exit_file_problem, o.output + ": " + (encoded ? why : encode_error));
    }
    // Until this succeeds the movie does not stand under the name OUT. The progress line is ended
    // before a message is printed.
    if (!out.commit()) {
        progress.break_line();
        return out.appeared() ? kept_beside(app, out) : fail(app, exit_file_problem, out.error());
    }
    progress.show(end - first, end - first);
    if (!o.quiet) {
        // Includes encoding and the commit, unlike rendering, so the printed percentage shows how
        // much of the whole time the renderer took.
        const double spent = seconds_since(start);
        const double done = static_cast<double>(end - first);
        std::printf(
            "vorkas-movie: %s: %lld frames of %dx%d, %s, in %.2f s; %.2f frames/s; renderer "
            "%.4g iterations/s on %d threads, kernel %s (%.0f %% of the time)\n",
            o.output.c_str(), static_cast<long long>(end - first), width, height, o.codec.c_str(),
            spent, spent > 0 ? done / spent : 0.0,
            rendering > 0 ? static_cast<double>(steps) / rendering : 0.0, renderer.threads(),
            kernel.name, spent > 0 ? 100.0 * rendering / spent : 0.0);
    }
    if (o.compare && rendering > 0) {
        // Side by side in one run: the same machine, kernel and threads.
        const double movie_rate = static_cast<double>(steps) / rendering;
        // The explorer computes the regions of up to 30 of the frames, evenly
        // spread, at its own 541 x 281, so both rates come from the same mix.
        std::vector<FrameView> sample;
        // A short movie uses each frame once; a longer one uses 30. For 100 frames the picks are
        // 0, 3, 6, 10 and so on, because i * 100 is divided by 30 after the product, which keeps
        // them spread to the end.
        const int64_t done = end - first, taken = std::min<int64_t>(done, 30);
        for (int64_t i = 0; i < taken; ++i)
            sample.push_back(flight_frame(flight, first + i * done / taken, total));
        // Uses the movie's style and thread count, so the ratio printed below compares the
        // renderers and not their settings.
        const double explorer_rate =
            explorer_iterations_per_second(sample, style, renderer.threads());
        std::printf(
            "vorkas-movie: the explorer's renderer on %lld of the frames' regions: %.4g "
            "iterations/s on %d threads; the movie's renderer ran at %.2f times that\n",
            static_cast<long long>(taken), explorer_rate, renderer.threads(),
            explorer_rate > 0 ? movie_rate / explorer_rate : 0.0);
    }
    return exit_ok;
}

int main(int argc, char** argv) {
    // FFmpeg's own chatter stays out of the terminal; its errors still come.
    av_log_set_level(AV_LOG_ERROR);
    // A file size limit fails the write, which says so, instead of killing.
    std::signal(SIGXFSZ, SIG_IGN);
    return run_companion("vorkas-movie", [&] {
        // Looks for the word anywhere after the program's name, before a parser is set up, because
        // the two forms take different arguments.
        for (int a = 1; a < argc; ++a)
            if (std::string(argv[a]) == "--join") return join_main(argc, argv);
        return movie_main(argc, argv);
    });
}
