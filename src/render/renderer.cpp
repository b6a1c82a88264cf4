// The escape-time renderer. The arithmetic follows a fixed order so that a
// picture computed in several sessions equals one computed in one go: the
// steps are divided out once, columns advance by addition, rows by
// subtraction after one multiplication, and each pixel's orbit stays in x87
// extended precision from its first step to its last.

#include "render/renderer.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include "picture/picture_state.h"
#include "platform/platform.h"
#include "render/compute_control.h"
#include "render/fast_kernel.h"
#include "screen/ega.h"

int16_t iterate_pixel(double cr, double ci, double zr, double zi, int16_t count) {
    const long double c_re = cr;
    const long double c_im = ci;
    long double z_re = zr;
    long double z_im = zi;
    int16_t j = 0;
    while (j < count) {
        const long double a = z_re * z_re;
        const long double b = z_im * z_im;
        // Tested before the update, so the starting z is tested too.
        if (a + b >= 4.0L) break;
        z_im = (z_re + z_re) * z_im + c_im;
        z_re = (c_re + a) - b;
        ++j;
    }
    return j;
}

int16_t usable_count(int16_t count) { return count < 1 ? 1 : count; }

int16_t colour_of(int16_t j, int16_t count, int16_t bands) {
    const int32_t limit = usable_count(count);
    if (bands == 0) return static_cast<int16_t>(15 - (15 * static_cast<int32_t>(j)) / limit);
    const int32_t v = 255 - (255 * static_cast<int32_t>(j)) / limit;
    if (v == 0) return 0;
    const int32_t colour = v & 15;
    return static_cast<int16_t>(colour == 0 ? 1 : colour);
}

void compute_row_counts_width(double imag, double x, double column_step, int width, int16_t count,
                              int16_t julia, double seed_x, double seed_y, int16_t* counts) {
    double s = 0.0;
    for (int i = 0; i < width; ++i) {
        const double real = s + x;
        if (julia != 0)
            counts[i] = iterate_pixel(seed_x, seed_y, real, imag, count);
        else
            counts[i] = iterate_pixel(real, imag, 0.0, 0.0, count);
        s = s + column_step;
    }
}

void fast_row_counts_width(double imag, double x, double column_step, int width, int16_t count,
                           int16_t julia, double seed_x, double seed_y, int16_t* counts) {
    // A wide row goes to the kernel a piece at a time: the column sum runs
    // on across the pieces, so the coordinates are those of the plain loop.
    constexpr int piece = 1024;
    PixelStart pixels[piece];
    double s = 0.0;
    for (int first = 0; first < width; first += piece) {
        const int n = width - first < piece ? width - first : piece;
        for (int i = 0; i < n; ++i) {
            const double real = s + x;
            if (julia != 0)
                pixels[i] = {seed_x, seed_y, real, imag};
            else
                pixels[i] = {real, imag, 0.0, 0.0};
            s = s + column_step;
        }
        fast_pixel_counts(pixels, n, count, counts + first, 1);
    }
}

void compute_row_counts(double imag, double x, double column_step, int16_t count, int16_t julia,
                        double seed_x, double seed_y, int16_t* counts) {
    compute_row_counts_width(imag, x, column_step, picture_columns, count, julia, seed_x, seed_y,
                             counts);
}

void row_imaginary_parts(double y, double row_step, int top_row, int rows, double* imag) {
    double r = row_step * top_row;
    for (int k = 0; k < rows; ++k) {
        imag[k] = r + y;
        r = r - row_step;
    }
}

void plot_row_counts(int16_t n, const int16_t* counts, int16_t count, int16_t bands) {
    const int16_t screen_y = static_cast<int16_t>(315 - n);
    for (int i = 0; i < picture_columns; ++i) {
        const int16_t colour = colour_of(counts[i], count, bands);
        if (colour != 0)
            plot_pixel_colour(static_cast<int16_t>(50 + i), screen_y, static_cast<uint8_t>(colour));
    }
}

// The start both renderers share: the steps divided out once, the clock
// started, and the counter of the first row to compute (negative when the
// picture is finished).
struct RenderStart {
    double column_step;
    double row_step;
    int16_t n;
};

// The window's title follows the computation: rows done before row n.
static void show_progress(int16_t n) {
    const int done = n > picture_rows - 1 ? 0 : picture_rows - 1 - n;
    plat_show_picture(picture_state.name, done, picture_rows);
}

static RenderStart begin_render() {
    RenderStart start;
    start.column_step = picture_state.xside / 540.0;
    start.row_step = picture_state.yside / 280.0;
    elapsed_clock(0);
    start.n = picture_state.rows_left;
    return start;
}

// The title names the picture again once its computation has stopped.
static int16_t shown_stopped(int16_t result) {
    plat_show_picture(picture_state.name, 0, 0);
    return result;
}

int16_t render_picture_reference() {
    const RenderStart start = begin_render();
    int16_t n = start.n;
    if (n < 0) return 1;
    const int16_t count = usable_count(picture_state.count);
    double r = start.row_step * n;
    int16_t counts[picture_columns];
    while (n >= 0) {
        show_progress(n);
        show_time(1);
        if (key_waiting() != 0 && handle_compute_key(n) == 0) return shown_stopped(0);
        const double imag = r + picture_state.y;
        compute_row_counts(imag, picture_state.x, start.column_step, count, picture_state.julia,
                           picture_state.seed_x, picture_state.seed_y, counts);
        // The scheme as it is now: B in the compute menu acts from this row on.
        plot_row_counts(n, counts, count, picture_state.bands);
        r = r - start.row_step;
        --n;
    }
    picture_state.rows_left = -1;
    return shown_stopped(1);
}

namespace {

int threads_setting = 0;

// The smallest piece of a row a worker takes: below this the kernel's
// start-up and its last pixels, finished one lane at a time, cost more than
// the better balance gains.
constexpr int smallest_piece = 24;

// One computation's rows, shared by the committing thread and the workers.
// Row k is the k-th row to commit (row counter rows_left - k); its counts
// go to slot k % slots, which is free once row k - slots is committed. The
// workers read only what is copied here and never touch the screen or
// PictureState.
//
// Workers take whole rows while many are left; towards the end the pieces
// shrink with the work left (a share of it per thread), down to a part of
// a row, so that no thread is left with a whole row while the others idle.
struct RowPipeline {
    double seed_x = 0.0, seed_y = 0.0;
    int16_t count = 1, julia = 0;
    std::vector<double> real;     // real part of column i
    std::vector<double> imag;     // imaginary part of row k
    std::vector<int16_t> counts;  // slots x 541
    std::vector<int16_t> left;    // columns of row k not yet computed
    std::vector<uint8_t> ready;   // row k's counts are in its slot
    int rows = 0;
    int slots = 0;
    int threads = 0;

    std::mutex lock;
    std::condition_variable work_wanted;  // workers wait here
    std::condition_variable row_done;     // the committing thread waits here
    int next_row = 0;                     // the row the next piece comes from
    int next_column = 0;                  // and its first column
    int committed = 0;                    // rows handed to the screen so far
    int awaited = -1;                     // the row the committing thread sleeps on
    int idle = 0;                         // workers asleep for want of a free slot
    bool stopping = false;
    std::vector<std::thread> workers;

    int16_t* slot(int k) { return counts.data() + static_cast<size_t>(k % slots) * row_columns; }

    // Every column coordinate once, formed as the plain loop forms them.
    void set_columns(double x, double column_step) {
        real.resize(picture_columns);
        double s = 0.0;
        for (size_t i = 0; i < real.size(); ++i) {
            real[i] = s + x;
            s = s + column_step;
        }
    }

    void compute(int k, int first, int n) {
        PixelStart pixels[picture_columns];
        const double im = imag[static_cast<size_t>(k)];
        const double* column = real.data() + first;
        for (int i = 0; i < n; ++i) {
            if (julia != 0)
                pixels[i] = {seed_x, seed_y, column[i], im};
            else
                pixels[i] = {column[i], im, 0.0, 0.0};
        }
        fast_pixel_counts(pixels, n, count, slot(k) + first, 1);
    }

    bool can_take() const { return next_row < rows && next_row < committed + slots; }

    // The width of the next piece; the lock is held.
    int piece_width() const {
        const int rest_of_row = picture_columns - next_column;
        const long long pixels_left =
            static_cast<long long>(rows - next_row) * picture_columns - next_column;
        const long long share = pixels_left / (2LL * threads);
        if (share >= rest_of_row) return rest_of_row;
        return share > smallest_piece
                   ? static_cast<int>(share)
                   : (rest_of_row < smallest_piece ? rest_of_row : smallest_piece);
    }

    void work() {
        std::unique_lock<std::mutex> held(lock);
        for (;;) {
            while (!stopping && !can_take()) {
                if (next_row >= rows) return;  // nothing left to take
                ++idle;
                work_wanted.wait(held);
                --idle;
            }
            if (stopping) return;
            const int k = next_row;
            const int first = next_column;
            const int n = piece_width();
            next_column += n;
            if (next_column == picture_columns) {
                next_column = 0;
                ++next_row;
            }
            // A freed slot wakes one worker; if more is free, it passes on.
            if (idle > 0 && can_take()) work_wanted.notify_one();
            held.unlock();
            compute(k, first, n);
            held.lock();
            const auto row = static_cast<size_t>(k);
            left[row] = static_cast<int16_t>(left[row] - n);
            if (left[row] == 0) {
                ready[row] = 1;
                // Waking the committing thread for rows it is not waiting
                // for would only cost it a trip through the scheduler.
                if (awaited == k) row_done.notify_one();
            }
        }
    }

    void start(int wanted) {
        for (int t = 0; t < wanted; ++t) {
            try {
                workers.emplace_back([this] { work(); });
            } catch (const std::system_error&) {
                break;  // fewer threads than asked for: the rest still works
            }
        }
    }

    // Row k's counts, computed by a worker or, without any, right here.
    // While a long row is under way the window is presented now and then.
    const int16_t* wait_for(int k) {
        if (workers.empty()) {
            compute(k, 0, picture_columns);
            return slot(k);
        }
        std::unique_lock<std::mutex> held(lock);
        const auto row = static_cast<size_t>(k);
        while (ready[row] == 0) {
            awaited = k;
            const bool timed_out =
                row_done.wait_for(held, std::chrono::milliseconds(50)) == std::cv_status::timeout;
            awaited = -1;
            if (timed_out && ready[row] == 0) {
                held.unlock();
                plat_present();
                held.lock();
            }
        }
        return slot(k);
    }

    void release(int k) {
        std::lock_guard<std::mutex> held(lock);
        committed = k + 1;
        // One slot came free: one worker can take one more row.
        if (idle > 0) work_wanted.notify_one();
    }

    // Also on an abort and when a key handler ends the program by an
    // exception: rows computed ahead are dropped, no thread outlives the call.
    ~RowPipeline() {
        {
            std::lock_guard<std::mutex> held(lock);
            stopping = true;
        }
        work_wanted.notify_all();
        for (std::thread& t : workers) t.join();
    }
};

}  // namespace

void set_render_threads(int threads) { threads_setting = threads < 0 ? 0 : threads; }

int render_threads() {
    if (threads_setting > 0) return threads_setting;
    const unsigned cores = std::thread::hardware_concurrency();
    return cores == 0 ? 1 : static_cast<int>(cores);
}

int16_t render_picture() {
    const RenderStart start = begin_render();
    int16_t n = start.n;
    if (n < 0) return 1;

    RowPipeline pipeline;
    pipeline.rows = n + 1;
    pipeline.set_columns(picture_state.x, start.column_step);
    pipeline.count = usable_count(picture_state.count);
    pipeline.julia = picture_state.julia;
    pipeline.seed_x = picture_state.seed_x;
    pipeline.seed_y = picture_state.seed_y;
    // Every row coordinate up front, in the order the plain loop forms them.
    pipeline.imag.resize(static_cast<size_t>(pipeline.rows));
    row_imaginary_parts(picture_state.y, start.row_step, n, pipeline.rows, pipeline.imag.data());
    // A thread for every core, but none without a piece of its own.
    const long long pieces =
        static_cast<long long>(pipeline.rows) * picture_columns / smallest_piece + 1;
    pipeline.threads = render_threads() < pieces ? render_threads() : static_cast<int>(pieces);
    // Room for every row of a picture: the workers never wait for the
    // committing thread, which finds most rows done when it comes to them.
    // Only the rows of a damaged file's counter beyond that share slots.
    pipeline.slots = pipeline.rows < 1024 ? pipeline.rows : 1024;
    pipeline.counts.resize(static_cast<size_t>(pipeline.slots) * row_columns);
    pipeline.ready.assign(static_cast<size_t>(pipeline.rows), 0);
    pipeline.left.assign(static_cast<size_t>(pipeline.rows), picture_columns);
    pipeline.start(pipeline.threads);

    for (int k = 0; n >= 0; ++k, --n) {
        show_progress(n);
        show_time(1);
        if (key_waiting() != 0 && handle_compute_key(n) == 0) return shown_stopped(0);
        const int16_t* counts = pipeline.wait_for(k);
        // The scheme as it is now: B in the compute menu acts from this row on.
        plot_row_counts(n, counts, pipeline.count, picture_state.bands);
        pipeline.release(k);
    }
    picture_state.rows_left = -1;
    return shown_stopped(1);
}

// Truncation toward zero to a pixel coordinate. A value that does not fit
// in 16 bits saturates, and NaN becomes the lowest value, so a point with no
// sensible pixel always lands off the screen instead of wrapping onto it.
static int16_t pixel_coordinate(long double value) {
    if (value != value) return INT16_MIN;
    if (value >= 32768.0L) return INT16_MAX;
    if (value <= -32769.0L) return INT16_MIN;
    return static_cast<int16_t>(static_cast<int32_t>(value));
}

void plane_to_screen(double px, double py, PixelPoint* point) {
    const long double x = picture_state.x;
    const long double y = picture_state.y;
    const long double xside = picture_state.xside;
    const long double yside = picture_state.yside;
    // A region of zero width or height has no mapping: its pixels are off
    // the screen.
    if (xside == 0.0L)
        point->x = INT16_MIN;
    else
        point->x = pixel_coordinate(((px - x) * 540.0L) / xside + 50.0L);
    if (yside == 0.0L)
        point->y = INT16_MIN;
    else
        point->y = pixel_coordinate(315.0L - ((py - y) * 280.0L) / yside);
}
