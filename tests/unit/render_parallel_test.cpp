// The renderer on worker threads against the plain loop on the program's
// thread: the same screen, the same file, the same counters and clock, for
// new and resumed pictures, keys between rows, aborts and the end of the
// program from the compute menu, with one, two and all threads.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "commands/compute_menu.h"
#include "picture/picture_state.h"
#include "picture/text_areas.h"
#include "platform/headless/headless.h"
#include "platform/platform.h"
#include "render/renderer.h"
#include "screen/scan_codes.h"
#include "screen/text.h"
#include "support/render_support.h"
#include "support/script_run.h"

using namespace render_support;

namespace {

struct Picture {
    const char* what;
    double x, y, xside, yside;
    int16_t count, bands, julia;
    double seed_x, seed_y;
};

// Small counts keep the file quick; every picture has escaping and
// non-escaping pixels, so both schemes and the cycle shortcut are used.
const Picture pictures[] = {
    {"whole set, plain", -2.0, -1.25, 2.5, 2.5, 60, 0, 0, 0.0, 0.0},
    {"boundary, banded", -0.7460, 0.0980, 0.0100, 0.0080, 120, 1, 0, 0.0, 0.0},
    {"julia, plain", -1.6, -1.0, 3.2, 2.0, 50, 0, 1, -0.75, 0.1},
    {"julia, banded", -1.5, -1.2, 3.0, 2.4, 40, 1, 1, -0.8, 0.156},
    {"damaged count", -2.0, -1.25, 2.5, 2.5, 0, 1, 0, 0.0, 0.0},
    {"zero height", -2.0, 0.0, 2.5, 0.0, 30, 0, 0, 0.0, 0.0},
};

enum class Way { reference, threads };

struct Outcome {
    int16_t result = -1;
    int exit_status = -1;  // when a compute key ended the program
    DisplayMemory screen{};
    int16_t rows_left = 0;
    int32_t elapsed = 0;
    int16_t bands = 0;
    std::string out;   // beeps and anything else written
    std::string file;  // TEST.PIC, if saved
};

void use_picture(const Picture& p) {
    set_region(p.x, p.y, p.xside, p.yside, p.count);
    picture_state.bands = p.bands;
    picture_state.julia = p.julia;
    picture_state.seed_x = p.seed_x;
    picture_state.seed_y = p.seed_y;
}

std::string thread_name(int threads) {
    return threads == 0 ? "all threads" : std::to_string(threads) + " threads";
}

class ParallelRenderer : public ::testing::Test {
protected:
    void SetUp() override {
        folder = make_temp_folder("render_parallel");
        previous = std::filesystem::current_path();
        std::filesystem::current_path(folder);
    }
    void TearDown() override {
        set_render_threads(0);
        std::filesystem::current_path(previous);
        remove_tree(folder);
    }

    // A fresh screen holding `p`, prepared by `before` (keys, earlier
    // rows); then `body` runs the computation the chosen way.
    Outcome run(const Picture& p, const std::function<void()>& before,
                const std::function<int16_t(Way)>& body, Way way, int threads) {
        graphics_screen();
        std::remove("TEST.PIC");
        use_picture(p);
        headless_set_clock(1000, 1);
        before();
        set_render_threads(threads);
        Outcome o;
        try {
            o.result = body(way);
        } catch (const ExitCalled& e) {
            o.exit_status = e.status;
        }
        set_render_threads(0);
        o.screen = display_memory;
        o.rows_left = picture_state.rows_left;
        o.elapsed = picture_state.elapsed_seconds;
        o.bands = picture_state.bands;
        o.out = headless_stdout();
        if (file_exists(folder + "/TEST.PIC")) o.file = read_file(folder + "/TEST.PIC");
        return o;
    }

    // The reference run, then each thread count, all compared in full.
    void expect_same_for_all_threads(const Picture& p, const std::function<void()>& before,
                                     const std::function<int16_t(Way)>& body,
                                     const std::string& what) {
        const Outcome want = run(p, before, body, Way::reference, 1);
        for (int threads : {1, 2, 0}) {
            SCOPED_TRACE(std::string(p.what) + ", " + what + ", " + thread_name(threads));
            const Outcome got = run(p, before, body, Way::threads, threads);
            EXPECT_EQ(got.result, want.result);
            EXPECT_EQ(got.exit_status, want.exit_status);
            EXPECT_EQ(std::memcmp(&got.screen, &want.screen, sizeof got.screen), 0)
                << "the screens differ";
            EXPECT_EQ(got.rows_left, want.rows_left);
            EXPECT_EQ(got.elapsed, want.elapsed);
            EXPECT_EQ(got.bands, want.bands);
            EXPECT_EQ(got.out, want.out);
            EXPECT_EQ(got.file.size(), want.file.size());
            EXPECT_TRUE(got.file == want.file) << "the saved files differ";
        }
    }

    std::string folder;
    std::filesystem::path previous;
};

int16_t render(Way way) {
    return way == Way::reference ? compute_picture(render_picture_reference) : compute_picture();
}

// A new picture from its start to the saved file: the program's own
// sequence for the threads, the same steps around the plain loop for the
// reference.
int16_t new_picture(Way way) {
    if (way == Way::threads) {
        start_computation();
        return picture_state.rows_left == -1 ? 1 : 0;
    }
    clear_picture_area();
    draw_picture_frame(2);
    show_file_count();
    picture_state.rows_left = 280;
    picture_state.elapsed_seconds = 0;
    if (compute_picture(render_picture_reference) == 0) return 0;
    save_finished_picture();
    return 1;
}

TEST_F(ParallelRenderer, NewPicturesEqualTheReference) {
    for (const Picture& p : pictures)
        expect_same_for_all_threads(
            p, [] {}, new_picture, "new picture");
    // Results the reference gives whatever the threads: a finished picture.
    const Outcome o = run(
        pictures[0], [] {}, new_picture, Way::threads, 0);
    EXPECT_EQ(o.rows_left, -1);
    EXPECT_FALSE(o.file.empty());
    EXPECT_GT(o.elapsed, 280);  // one clock reading a row, one second a reading
}

TEST_F(ParallelRenderer, ResumedPicturesEqualTheReference) {
    // The screen holds the reference's rows above k (a computation aborted
    // at row k), the file's earlier time is 125 s; the rest is computed and
    // saved as the Load command completes a picture.
    auto complete = [](Way way) {
        const int16_t result = render(way);
        if (result != 0) save_finished_picture();
        return result;
    };
    for (const Picture& p : {pictures[1], pictures[2]}) {
        for (int k : {280, 201, 77, 1, 0}) {
            graphics_screen();
            use_picture(p);
            clear_picture_area();
            draw_picture_frame(2);
            picture_state.rows_left = 280;
            headless_push_wait(280 - k);
            press(key_a);
            press(key_y);
            ASSERT_EQ(compute_picture(render_picture_reference), 0);
            const DisplayMemory aborted = display_memory;
            auto before = [k, &aborted] {
                display_memory = aborted;
                picture_state.rows_left = static_cast<int16_t>(k);
                picture_state.elapsed_seconds = 125;
            };
            expect_same_for_all_threads(p, before, complete, "resumed at " + std::to_string(k));
        }
    }
}

TEST_F(ParallelRenderer, KeysBetweenRowsActAsInTheReference) {
    struct Script {
        const char* what;
        std::function<void()> keys;
    };
    const Script scripts[] = {
        {"bands at the first row", [] { press(key_b); }},
        {"bands in the middle",
         [] {
             headless_push_wait(140);
             press(key_b);
         }},
        {"bands twice",
         [] {
             headless_push_wait(30);
             press(key_b);
             headless_push_wait(100);
             press(key_b);
         }},
        {"bands at the last row",
         [] {
             headless_push_wait(280);
             press(key_b);
         }},
        {"two keys at once, then bands",
         [] {
             headless_push_wait(50);
             press(key_x);
             press(key_b);
         }},
        {"abort answered no",
         [] {
             headless_push_wait(9);
             press(key_a);
             press(key_n);
         }},
        {"saved for later",
         [] {
             headless_push_wait(90);
             press(key_q);
             press(key_y);
         }},
        {"quit without saving",
         [] {
             headless_push_wait(60);
             press(key_q);
             press(key_n);
         }},
        {"a break",
         [] {
             headless_push_wait(70);
             headless_push_break();
         }},
    };
    for (const Script& s : scripts)
        for (const Picture& p : {pictures[0], pictures[3]})
            expect_same_for_all_threads(p, s.keys, new_picture, s.what);
}

TEST_F(ParallelRenderer, AbortLeavesExactlyTheRowsAbove) {
    for (int n : {280, 200, 1, 0}) {
        auto keys = [n] {
            headless_push_wait(280 - n);
            press(key_a);
            press(key_y);
        };
        expect_same_for_all_threads(pictures[0], keys, new_picture,
                                    "aborted at " + std::to_string(n));
        // Independently of the reference: the rows above n, nothing of row n.
        const Outcome o = run(pictures[0], keys, new_picture, Way::threads, 0);
        EXPECT_EQ(o.result, 0);
        EXPECT_EQ(o.rows_left, 280);
        EXPECT_TRUE(o.file.empty());
        display_memory = o.screen;
        const std::vector<uint8_t> want = expected_rows(280, n + 1, [](int) { return false; });
        EXPECT_EQ(picture_area(), want) << "aborted at " << n;
    }
}

TEST_F(ParallelRenderer, ThreadSetting) {
    set_render_threads(3);
    EXPECT_EQ(render_threads(), 3);
    set_render_threads(0);
    const int cores = render_threads();
    EXPECT_GE(cores, 1);
    set_render_threads(-4);
    EXPECT_EQ(render_threads(), cores);
    // More threads than rows, and a picture already finished.
    graphics_screen();
    use_picture(pictures[2]);
    picture_state.rows_left = 2;
    set_render_threads(40);
    EXPECT_EQ(compute_picture(), 1);
    EXPECT_EQ(picture_state.rows_left, -1);
    EXPECT_EQ(picture_area(), expected_rows(2, 0, [](int) { return false; }));
    const std::vector<uint8_t> before = picture_area();
    EXPECT_EQ(compute_picture(), 1);
    EXPECT_EQ(picture_state.rows_left, -1);
    EXPECT_EQ(picture_area(), before);
}

TEST_F(ParallelRenderer, RenderCommandFilesDoNotDependOnThreads) {
    std::string first;
    for (const char* threads : {"1", "2", "0"}) {
        const std::string sub = folder + "/t" + threads;
        std::filesystem::create_directory(sub);
        const RunResult run = run_render({"J", "-1.6", "-1.0", "3.2", "2.0", "60", "--julia",
                                          "-0.75", "0.1", "--threads", threads},
                                         sub);
        ASSERT_EQ(run.status, 0) << run.err;
        std::string data = read_file(sub + "/J.PIC");
        ASSERT_GT(data.size(), 4u * plane_bytes);
        data.resize(4 * plane_bytes);  // the planes; the trailer holds the wall time
        if (first.empty()) first = data;
        EXPECT_TRUE(data == first) << "--threads " << threads;
    }
    for (const char* bad : {"-1", "x", "2000"}) {
        const RunResult run = run_render({"J", "0", "0", "1", "1", "30", "--threads", bad}, folder);
        EXPECT_EQ(run.status, 2) << bad;
    }
}

}  // namespace
