// vorkas-render --poster: the explorer's own pixels at any size, whatever
// the number of threads, the region's shape kept, with the smooth ramp, the
// smooth escape value and supersampling as options.
#include "companions/poster.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include "companions/companion_test_support.h"
#include "companions/picture_image.h"
#include "companions/smooth_colour.h"
#include "render/renderer.h"
#include "render/row.h"
#include "support/script_run.h"

namespace {

// Runs the render program as a process of its own in a folder made for each test, then judges it
// by its exit status, its standard error and the PNG files read back, pixels and texts alike. A
// test that needs a picture draws the .PIC file first and makes posters from it afterwards, all by
// names relative to that shared folder. Expected pixels come from a second route to the same
// result: another program, another thread count, a finer poster or a plain poster. The tests
// without the fixture call the colouring and row functions directly and need no folder.
class PosterCommand : public ::testing::Test {
protected:
    void SetUp() override { folder = make_temp_folder("poster"); }
    void TearDown() override {
        // A failed test leaves its folder behind, so the files it made can still be looked at.
        if (!HasFailure()) remove_tree(folder);
    }
    void render(const std::vector<std::string>& args) {
        RunResult r = run_program(VORKAS_RENDER, args, folder);
        // A failed ASSERT leaves only this helper: the calling test is marked as failed but goes
        // on to its next line.
        ASSERT_EQ(r.status, 0) << r.err;
    }
    // A poster run; a failing one must say why.
    int poster(const std::vector<std::string>& args, std::string* err = nullptr) {
        // The status is handed back instead of being asserted here, so the same helper serves runs
        // that must succeed and runs that must be refused.
        RunResult r = run_program(VORKAS_RENDER, args, folder);
        if (r.status != 0) {
            EXPECT_NE(r.err, "");
        }
        if (err) *err = r.err;
        return r.status;
    }
    std::string folder;
};

TEST_F(PosterCommand, PictureSizePosterIsThePictureArea) {
    // The first word names the .PIC file and the next five are X, Y, XSIDE, YSIDE and the count.
    // The poster run below repeats none of the options, so the Julia seed and the bands have to
    // reach the poster through the picture file.
    const std::vector<std::vector<std::string>> pictures = {
        {"MAND", "-2.25", "-1.25", "3", "2.5", "120"},
        {"JUL", "-1.5", "-1", "3", "2", "300", "--julia", "-0.8", "0.156", "--bands"},
        {"DEEP", "-0.7454", "0.1130", "0.0002", "0.00011", "700", "--bands"},
    };
    for (const std::vector<std::string>& args : pictures) {
        SCOPED_TRACE(args[0]);
        render(args);
        const std::string pic = args[0] + ".PIC";
        std::string err;
        // --stretch: the picture's region filling the size, as the explorer shows it.
        ASSERT_EQ(poster({"--poster", "poster.png", "--picture", pic, "-f", "--stretch"}, &err), 0);
        EXPECT_EQ(err, "");  // no progress bar when standard error is not a terminal
        // The reference is drawn from the same .PIC file by another program.
        ASSERT_EQ(run_program(VORKAS_PNG, {"--area", "-f", pic, "area.png"}, folder).status, 0);
        DecodedPng made, area;
        ASSERT_TRUE(read_png(folder + "/poster.png", &made));
        ASSERT_TRUE(read_png(folder + "/area.png", &area));
        // No --size was given, so this is also the check of the default size. It has to hold
        // before the loop below, which indexes the poster by the area's pixel numbers.
        ASSERT_EQ(made.width, 541);
        ASSERT_EQ(made.height, 281);
        // Differences are counted and reported once; a wrong colour scheme would otherwise print
        // up to 541 * 281 = 152021 failures.
        int wrong = 0;
        for (size_t i = 0; i < area.pixels.size(); ++i) wrong += made.pixels[i] != area.pixels[i];
        EXPECT_EQ(wrong, 0);
        // The typed X is parsed and written again in its shortest form, so the check is on the
        // number and not on how it was typed.
        EXPECT_EQ(made.texts["vorkas.x"], shortest_decimal(std::strtod(args[1].c_str(), nullptr)));
    }
}

TEST_F(PosterCommand, ADeepZoomPastTheDoublesLimitIsSaidOnStandardError) {
    // At -0.75 neighbouring doubles lie 1.1e-16 apart: a width of 1.2e-14
    // over 541 columns steps 2.2e-17, so most columns repeat their
    // neighbour. The picture still comes; the warning says why it is blocky.
    const struct {
        const char* what;
        std::vector<std::string> args;
        bool warned;
    } cases[] = {
        {"a picture at 1.2e-14", {"DEEP", "-0.75", "0.1", "1.2e-14", "1.2e-14", "50", "-f"}, true},
        {"a picture at 1e-12", {"DEEPISH", "-0.75", "0.1", "1e-12", "1e-12", "50", "-f"}, false},
        {"a poster at 1.2e-14, 640 wide",
         {"--poster", "deep.png", "-q", "-f", "--size", "640x4", "--stretch", "-0.75", "0.1",
          "1.2e-14", "1e-14", "50"},
         true},
        {"the same region 64 wide: its steps are still apart",
         {"--poster", "deep64.png", "-q", "-f", "--size", "64x4", "--stretch", "-0.75", "0.1",
          "1.2e-14", "1e-14", "50"},
         false},
        {"a poster whose rows only are too fine",
         {"--poster", "rows.png", "-q", "-f", "--stretch", "--size", "64x48", "-0.75", "0.1",
          "1e-10", "1e-16", "50"},
         true},
        {"a large poster at 1e-12 with samples",
         {"--poster", "ok.png", "-q", "-f", "--size", "200x100", "--supersample", "2", "-0.75",
          "0.1", "1e-11", "1e-11", "50"},
         false},
    };
    // The step is the side over one less than the samples. At 640 columns 1.2e-14 / 639 is
    // 1.9e-17, far below the 1.1e-16 between doubles; at 64 columns 1.2e-14 / 63 is 1.9e-16, just
    // above it. For the rows, doubles near 0.1 lie 1.4e-17 apart and 1e-16 / 47 is 2.1e-18, so the
    // height alone must bring the warning.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const RunResult r = run_program(VORKAS_RENDER, c.args, folder);
        EXPECT_EQ(r.status, 0) << r.err;
        // The search result becomes a bool so that one check covers both directions: a missing
        // warning fails and so does a needless one. The exit status stays 0 either way.
        EXPECT_EQ(r.err.find("finer than the doubles can tell apart") != std::string::npos,
                  c.warned)
            << r.err;
    }
}

TEST_F(PosterCommand, SameBytesForAnyThreadCountInEveryColouring) {
    render({"JUL", "-1.5", "-1", "3", "2", "300", "--julia", "-0.8", "0.156"});
    const std::vector<std::vector<std::string>> colourings = {
        {}, {"--bands"}, {"--ramp"}, {"--bands", "--ramp"}};
    // Holds the file made by each colouring, to show at the end that no two of them came out the
    // same.
    std::set<std::string> distinct;
    for (const std::vector<std::string>& colouring : colourings) {
        // front() and back() need at least one element, so the empty colouring gets a name of its
        // own.
        SCOPED_TRACE(colouring.empty() ? "plain" : colouring.back() + " " + colouring.front());
        // The list is taken by value: each run adds the common options to its own copy, and the
        // next one starts without them.
        auto run = [&](std::vector<std::string> args, const std::string& out) {
            args.insert(args.end(), {"--size", "257x123", "-f", "--poster", out});
            args.insert(args.end(), colouring.begin(), colouring.end());
            return poster(args);
        };
        ASSERT_EQ(run({"--picture", "JUL.PIC", "--threads", "1"}, "one.png"), 0);
        ASSERT_EQ(run({"--picture", "JUL.PIC", "--threads", "5"}, "five.png"), 0);
        // The third run types the region and seed that JUL.PIC was drawn with, so a poster must
        // not depend on whether its region came from a file or from the command line.
        ASSERT_EQ(run({"--threads", "3", "-1.5", "-1", "3", "2", "300", "--julia", "-0.8", "0.156"},
                      "given.png"),
                  0);
        const std::string one = read_file(folder + "/one.png");
        // Whole files are compared, not just pixels: the PNG texts and the compressed data must
        // also be free of any trace of the thread count or the source of the region.
        EXPECT_EQ(read_file(folder + "/five.png"), one);
        EXPECT_EQ(read_file(folder + "/given.png"), one);
        distinct.insert(one);
        DecodedPng png;
        ASSERT_TRUE(read_png(folder + "/one.png", &png));
        EXPECT_EQ(png.width, 257);
        EXPECT_EQ(png.height, 123);
        EXPECT_EQ(png.texts["vorkas.kind"], "Julia");
        // The typed number as typed: the shortest form that reads back the same.
        EXPECT_EQ(png.texts["vorkas.seed_x"], "-0.8");
        EXPECT_EQ(std::strtod(png.texts["vorkas.seed_x"].c_str(), nullptr), -0.8);
    }
    // An option without any effect on the file would repeat an earlier file's bytes and leave
    // fewer than four entries.
    EXPECT_EQ(distinct.size(), colourings.size());
}

TEST_F(PosterCommand, KeepsTheRegionsShapeUnlessStretched) {
    struct Case {
        const char* what;
        std::vector<std::string> region;  // X Y XSIDE YSIDE
        const char* size;
        std::vector<std::string> extra;
        bool widened;  // else heightened; neither when the shape is the size's already
        bool same;
    } cases[] = {
        {"square region, wide poster", {"-2", "-1.25", "2.5", "2.5"}, "401x201", {}, true, false},
        {"wide region, tall poster", {"-2", "-1", "3", "2"}, "101x301", {}, false, false},
        {"the samples decide the shape",
         {"-2", "-1", "3", "2"},
         "100x50",
         {"--supersample", "3"},
         true,
         false},
        {"already the size's shape", {"-2", "-1", "4", "2"}, "201x101", {}, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::string> args = {"--poster", "kept.png", "-f", "--size", c.size, "-q"};
        args.insert(args.end(), c.extra.begin(), c.extra.end());
        // The region and the count go last, behind "--"; further options therefore have to be put
        // in front of it.
        args.push_back("--");
        args.insert(args.end(), c.region.begin(), c.region.end());
        args.push_back("40");
        ASSERT_EQ(poster(args), 0);
        DecodedPng kept;
        ASSERT_TRUE(read_png(folder + "/kept.png", &kept));
        auto value = [&](const char* key) { return std::strtod(kept.texts[key].c_str(), nullptr); };
        // The texts hold the region after its shape was adjusted. For the 2.5 x 2.5 square at
        // 401x201 the rows are 2.5 / 200 = 0.0125 apart, so 400 column steps make xside 5, and
        // keeping the centre at -0.75 moves x from -2 to -3.25.
        const double x = value("vorkas.x"), y = value("vorkas.y");
        const double xside = value("vorkas.xside"), yside = value("vorkas.yside");
        double given[4];
        for (int i = 0; i < 4; ++i)
            given[i] = std::strtod(c.region[static_cast<size_t>(i)].c_str(), nullptr);
        // The only extra option in the table is a supersample of 3. There the shape follows 300 x
        // 150 samples and xside becomes 299 * 2 / 149 = 4.013; counting the 100 x 50 pixels
        // instead would give 99 * 2 / 49 = 4.041, which the next check tells apart.
        const int n = c.extra.empty() ? 1 : 3;
        // Samples as far apart across as down, about the same centre.
        EXPECT_NEAR(xside / (kept.width * n - 1), yside / (kept.height * n - 1), 1e-15);
        EXPECT_NEAR(x + xside / 2, given[0] + given[2] / 2, 1e-14);
        EXPECT_NEAR(y + yside / 2, given[1] + given[3] / 2, 1e-14);
        // One side at most may grow. The other must come back exactly as typed, hence the exact
        // comparison and not a tolerance.
        if (c.same || !c.widened) {
            EXPECT_EQ(xside, given[2]);
        }
        if (c.same || c.widened) {
            EXPECT_EQ(yside, given[3]);
        }
        if (!c.same) {
            EXPECT_NE(c.widened ? xside : yside, c.widened ? given[2] : given[3]);
        }

        // What the texts say is what was drawn: stretching that region gives
        // the same pixels; stretching the given one gives today's poster.
        std::vector<std::string> again = {"--poster", "again.png", "-f",       "--size",
                                          c.size,     "-q",        "--stretch"};
        // Any supersample has to be repeated, as the number of samples sets the step between them.
        again.insert(again.end(), c.extra.begin(), c.extra.end());
        again.insert(again.end(), {"--", kept.texts["vorkas.x"], kept.texts["vorkas.y"],
                                   kept.texts["vorkas.xside"], kept.texts["vorkas.yside"], "40"});
        ASSERT_EQ(poster(again), 0);
        // Equal bytes here need texts that read back to exactly the doubles that were drawn; a
        // digit lost in writing them could shift the samples. This comparison must come before the
        // stretched run, which writes over kept.png.
        EXPECT_EQ(read_file(folder + "/again.png"), read_file(folder + "/kept.png"));
        // Inserted at the front because args already ends with "--" and the region.
        args.insert(args.begin(), "--stretch");
        ASSERT_EQ(poster(args), 0);
        DecodedPng stretched;
        ASSERT_TRUE(read_png(folder + "/kept.png", &stretched));
        EXPECT_EQ(stretched.texts["vorkas.xside"], shortest_decimal(given[2]));
        EXPECT_EQ(stretched.texts["vorkas.yside"], shortest_decimal(given[3]));
    }
}

TEST_F(PosterCommand, SupersamplingAveragesTheSamplesOfAPixel) {
    const std::vector<std::string> region = {"--", "-0.7513", "0.1055", "0.012", "0.0085", "300"};
    // Every run gets the same region and count, so the posters differ by size and samples alone.
    auto run = [&](std::vector<std::string> args) {
        args.insert(args.end(), region.begin(), region.end());
        return poster(args);
    };
    ASSERT_EQ(run({"--poster", "fine.png", "--size", "120x90", "--bands"}), 0);
    // With 3 samples a side, 40 x 30 pixels have the same 120 x 90 samples as fine.png. Both runs
    // therefore stretch the height alike, to 89 * 0.012 / 119, about 0.00897, and sample the same
    // points.
    ASSERT_EQ(run({"--poster", "avg.png", "--size", "40x30", "--supersample", "3", "--bands"}), 0);
    ASSERT_EQ(run({"--poster", "one.png", "--size", "40x30", "--supersample", "1", "--bands"}), 0);
    ASSERT_EQ(run({"--poster", "none.png", "--size", "40x30", "--bands"}), 0);
    // A supersample of 1 must leave the file as if the option had not been given, texts included.
    EXPECT_EQ(read_file(folder + "/one.png"), read_file(folder + "/none.png"));
    DecodedPng fine, avg;
    ASSERT_TRUE(read_png(folder + "/fine.png", &fine));
    ASSERT_TRUE(read_png(folder + "/avg.png", &avg));
    ASSERT_EQ(avg.width, 40);
    ASSERT_EQ(avg.height, 30);
    // 3 x 3 samples a pixel are the 120 x 90 poster's pixels of the same
    // region, each channel their rounded mean.
    int wrong = 0, mixed = 0;
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 40; ++x) {
            uint32_t expected = 0;
            bool one_colour = true;
            // Each channel is a byte of the packed colour, at bit 0, 8 or 16, and has to be
            // averaged by itself: a mean of the packed values would carry from one channel into
            // the next.
            for (int shift = 0; shift <= 16; shift += 8) {
                uint32_t sum = 0;
                for (int dy = 0; dy < 3; ++dy)
                    for (int dx = 0; dx < 3; ++dx) {
                        // The shift binds tighter than the mask, so this is (colour >> shift) &
                        // 255. Nine samples add up to 2295 at most.
                        sum += fine.at(3 * x + dx, 3 * y + dy) >> shift & 255;
                        one_colour =
                            one_colour && fine.at(3 * x + dx, 3 * y + dy) == fine.at(3 * x, 3 * y);
                    }
                // Adding 4 before dividing by 9 rounds to the nearest level: a sum of 4 gives 8 /
                // 9 = 0 and a sum of 5 gives 9 / 9 = 1. With nine samples no mean falls exactly on
                // a half. The division comes before the shift.
                expected |= (sum + 4) / 9 << shift;
            }
            wrong += avg.at(x, y) != expected;
            // Counts pixels whose nine samples are not all alike. On flat areas any way of picking
            // a sample would pass, so these are the pixels that prove the averaging.
            mixed += !one_colour;
        }
    EXPECT_EQ(wrong, 0);
    EXPECT_GT(mixed, 100);  // the region has detail for the mean to show
    EXPECT_EQ(avg.texts["vorkas.supersample"], "3");
    EXPECT_EQ(avg.texts["vorkas.xside"], fine.texts["vorkas.xside"]);
}

TEST_F(PosterCommand, SmoothKeepsTheExactInteriorAndTheThreadsBytes) {
    const std::vector<std::string> region = {"--", "-2", "-1.25", "2.5", "2.5", "80"};
    auto run = [&](std::vector<std::string> args) {
        args.insert(args.end(), {"--size", "200x150", "-f"});
        args.insert(args.end(), region.begin(), region.end());
        return poster(args);
    };
    ASSERT_EQ(run({"--poster", "s1.png", "--smooth", "--threads", "1"}), 0);
    ASSERT_EQ(run({"--poster", "s4.png", "--smooth", "--threads", "4"}), 0);
    // The same region without --smooth is the reference for which pixels are inside the set.
    ASSERT_EQ(run({"--poster", "plain.png"}), 0);
    EXPECT_EQ(read_file(folder + "/s1.png"), read_file(folder + "/s4.png"));
    DecodedPng smooth, plain;
    ASSERT_TRUE(read_png(folder + "/s1.png", &smooth));
    ASSERT_TRUE(read_png(folder + "/plain.png", &plain));
    EXPECT_EQ(smooth.texts["vorkas.smooth"], "yes");
    // Black exactly where the exact count says the orbit never escaped.
    int differ = 0, inside = 0;
    for (size_t i = 0; i < plain.pixels.size(); ++i) {
        const bool black = plain.pixels[i] == palette_rgb(0);
        inside += black;
        // Counts a mismatch in either direction: an interior pixel that was given a colour, and an
        // exterior one that was painted black.
        differ += black != (smooth.pixels[i] == palette_rgb(0));
    }
    EXPECT_EQ(differ, 0);
    // Makes sure the comparison had an interior to look at; with none, the count of differences
    // would say little.
    EXPECT_GT(inside, 1000);
}

TEST(PosterSmooth, TheEscapeValueHasNoStepsWhereTheCountSteps) {
    // Across the exterior along y = 1.2 the count changes a few times; the
    // value changes by a step of about 1 there if it is not continuous.
    int steps = 0;
    double largest_change = 0;
    // -1 stands for no earlier sample, so the first point is not compared with anything.
    int16_t previous_j = -1;
    double previous_s = 0;
    for (int i = 0; i <= 4000; ++i) {
        // Steps of 2.5 / 4000 = 0.000625, small enough that a continuous value moves very little
        // between neighbours.
        const double x = -2.0 + 2.5 * i / 4000;
        // For the Mandelbrot set the point goes in the first pair, with 0, 0 after it. For a Julia
        // set the seed goes first and the point second, as in the last check of this test.
        const int16_t j = iterate_pixel(x, 1.2, 0.0, 0.0, 30);
        // A count below the limit means the orbit escaped, which is the case the escape value is
        // tested for here.
        ASSERT_LT(j, 30);
        const double s = escape_value({x, 1.2, 0.0, 0.0}, j);
        // The value may leave its whole count, but has to stay between j - 1 and j + 2.
        EXPECT_GT(s, j - 1.0);
        EXPECT_LT(s, j + 2.0);
        if (previous_j >= 0) {
            steps += j != previous_j;
            largest_change = std::max(largest_change, std::fabs(s - previous_s));
        }
        previous_j = j;
        previous_s = s;
    }
    // The line must cross places where the count changes, or the small largest change would prove
    // nothing about them.
    EXPECT_GE(steps, 2);
    EXPECT_LT(largest_change, 0.01);
    // The same for a Julia set's plane.
    const int16_t j = iterate_pixel(-0.8, 0.156, 1.5, 0.3, 200);
    ASSERT_LT(j, 200);
    // The same bounds as above in another form: j + 0.5 give or take 1.5 is j - 1 to j + 2.
    EXPECT_NEAR(escape_value({-0.8, 0.156, 1.5, 0.3}, j), j + 0.5, 1.5);
}

TEST(PosterSmooth, AtWholeValuesTheRampsColours) {
    for (int16_t bands : {int16_t{0}, int16_t{1}}) {
        for (int16_t count : {int16_t{30}, int16_t{255}, int16_t{1000}}) {
            SCOPED_TRACE(std::to_string(bands) + " " + std::to_string(count));
            int largest_difference = 0;
            for (int j = 0; j < count; ++j) {
                // The smooth function takes a real value and the ramp an integer count, so the two
                // can be compared at whole values only.
                const uint32_t smooth = smooth_rgb(j, count, bands);
                const uint32_t ramp = ramp_rgb(static_cast<int16_t>(j), count, bands);
                for (int shift = 0; shift <= 16; shift += 8)
                    largest_difference = std::max(largest_difference,
                                                  std::abs(static_cast<int>(smooth >> shift & 255) -
                                                           static_cast<int>(ramp >> shift & 255)));
            }
            EXPECT_LE(largest_difference, 1);  // only the rounding of a half may differ
            // Out of range values are held to the ramp's ends, never black.
            EXPECT_EQ(smooth_rgb(-3.0, count, bands), smooth_rgb(0.0, count, bands));
            EXPECT_EQ(smooth_rgb(count + 5.0, count, bands), smooth_rgb(count, count, bands));
            // Here the two functions part: ramp_rgb at j == count is the interior's black, while
            // smooth_rgb at the same value must still be a colour of the exterior.
            EXPECT_NE(smooth_rgb(count, count, bands), palette_rgb(0));
            EXPECT_NE(smooth_rgb(std::nan(""), count, bands), palette_rgb(0));
        }
    }
}

// A poster row is the plain loop's row: the same coordinates at any width,
// whichever kernel of this build computes it.
TEST(PosterRows, WideRowsEqualThePlainLoop) {
    struct Case {
        double imag, x, step;
        int width;
        int16_t count, julia;
    };
    // The widths include a single column with a step of 0 and both even and uneven ends: a kernel
    // taking four columns at a time would finish 1024 exactly and have two left over at 1026.
    const Case cases[] = {{0.1, -2.0, 3.0 / 2999, 3000, 200, 0},
                          {-0.3, -1.6, 3.2 / 1023, 1024, 150, 1},
                          {0.0, -0.75, 0.0, 1, 50, 0},
                          {0.5, -2.0, 2.5 / 1025, 1026, 80, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.width);
        auto row = [&c](const RenderKernel& kernel) {
            // The seed is given for every case. With julia at 0 it must have no effect, as the
            // check by iterate_pixel below leaves it out.
            const RowGrid grid = form_grid({.x = c.x,
                                            .y = c.imag,
                                            .column_step = c.step,
                                            .width = c.width,
                                            .rows = 1,
                                            .count = c.count,
                                            .julia = c.julia,
                                            .seed_x = -0.8,
                                            .seed_y = 0.156,
                                            .kernel = &kernel});
            // -7 is no count, so a column that row_counts leaves unwritten shows up as wrong
            // against iterate_pixel, even if all kernels were to skip it.
            std::vector<int16_t> counts(static_cast<size_t>(c.width), -7);
            row_counts(grid, 0, 0, c.width, counts.data());
            return counts;
        };
        // The plain kernel is compared with the others here and then with iterate_pixel itself, so
        // agreement among the kernels is not taken as proof that they are right.
        const std::vector<int16_t> plain = row(plain_kernel);
        for (const RenderKernel& kernel : render_kernels()) {
            if (!kernel_usable(kernel)) continue;  // this processor lacks it
            EXPECT_EQ(row(kernel), plain) << kernel.name;
        }
        // Column by column from its own coordinate, formed by addition.
        double s = 0.0;
        int wrong = 0;
        // The offset is summed step by step and x is added last, in that order. Using i * step, or
        // summing from x, can round differently in the last bit, and near the set's edge that is
        // enough to change a count.
        for (int i = 0; i < c.width; ++i, s = s + c.step) {
            const double real = s + c.x;
            wrong += plain[static_cast<size_t>(i)] !=
                     (c.julia ? iterate_pixel(-0.8, 0.156, real, c.imag, c.count)
                              : iterate_pixel(real, c.imag, 0.0, 0.0, c.count));
        }
        EXPECT_EQ(wrong, 0);
    }
}

TEST(PosterRamp, PassesThroughTheSchemeColoursSmoothly) {
    for (int16_t bands : {int16_t{0}, int16_t{1}}) {
        for (int16_t count : {int16_t{30}, int16_t{255}, int16_t{3000}}) {
            SCOPED_TRACE(std::to_string(bands) + " " + std::to_string(count));
            // The scheme's index runs over 255 parts with bands and 15 without, and is scale * j /
            // count.
            const int scale = bands ? 255 : 15;
            std::set<int> whole_colours;
            int largest_step = 0;
            for (int j = 0; j < count; ++j) {
                const uint32_t rgb = ramp_rgb(static_cast<int16_t>(j), count, bands);
                // Where the scheme's index is whole, the scheme's own colour.
                if (scale * j % count == 0) {
                    const int16_t c = colour_of(static_cast<int16_t>(j), count, bands);
                    EXPECT_EQ(rgb, palette_rgb(static_cast<uint8_t>(c))) << j;
                    whole_colours.insert(c);
                }
                if (j > 0) {
                    const uint32_t before = ramp_rgb(static_cast<int16_t>(j - 1), count, bands);
                    for (int shift = 0; shift <= 16; shift += 8)
                        largest_step = std::max(
                            largest_step, std::abs(static_cast<int>((rgb >> shift) & 255) -
                                                   static_cast<int>((before >> shift) & 255)));
                }
            }
            // j == count lies outside the loop: it marks the interior and must be black, not the
            // ramp's last colour.
            EXPECT_EQ(ramp_rgb(count, count, bands), palette_rgb(0));
            if (count == 3000) {
                // Every drawn colour of the scheme is on the ramp, and a step
                // of one in j moves each channel by a few levels at most.
                EXPECT_EQ(whole_colours.size(), 15u);
                // At count 3000 a step in j moves the index by 255 / 3000 = 0.085 with bands and
                // by 15 / 3000 = 0.005 without, 17 times as far, so the limit with bands is wider.
                EXPECT_LE(largest_step, bands ? 30 : 4);
            }
        }
    }
}

TEST_F(PosterCommand, RefusesDamagedPicturesAndBadArguments) {
    write_file(folder + "/BAD.PIC", std::string(1000, 'x'));
    write_file(folder + "/taken.png", "keep");
    // A sound picture is needed so that the cases naming OK.PIC fail for their arguments; a
    // picture that is not there gives status 1, not 2.
    render({"OK", "-2", "-1", "3", "2", "20"});
    struct Case {
        std::vector<std::string> args;
        int status;
    };
    // Status 1 stands for trouble with files: a damaged picture, a missing one, or an output that
    // already exists. Status 2 stands for a command line that is wrong in itself, such as a
    // missing count, a region given twice or options that exclude each other.
    const std::vector<Case> cases = {
        {{"--picture", "BAD.PIC", "--poster", "out.png"}, 1},
        {{"--picture", "NONE.PIC", "--poster", "out.png"}, 1},
        {{"--picture", "OK.PIC", "--poster", "taken.png"}, 1},
        {{"--poster", "out.png"}, 2},
        {{"--poster", "out.png", "0", "0", "1", "1"}, 2},
        {{"--poster", "out.png", "0", "0", "1", "1", "0"}, 2},
        {{"--poster", "out.png", "0", "0", "1", "nan", "10"}, 2},
        {{"--poster", "out.png", "0", "0", "1", "1", "10", "--picture", "OK.PIC"}, 2},
        {{"--poster", "out.png", "0", "0", "1", "1", "10", "--count", "5"}, 2},
        {{"--picture", "OK.PIC", "--size", "0x10", "--poster", "out.png"}, 2},
        {{"--picture", "OK.PIC", "--size", "12by10", "--poster", "out.png"}, 2},
        {{"--picture", "OK.PIC", "--bands", "--plain", "--poster", "out.png"}, 2},
        {{"--picture", "OK.PIC", "--threads", "-1", "--poster", "out.png"}, 2},
        {{"--picture", "OK.PIC", "--poster", "out.png", "--colour"}, 2},
        {{"--picture", "OK.PIC", "--poster"}, 2},
        {{"--picture", "OK.PIC", "--supersample", "0", "--poster", "out.png"}, 2},
        {{"--picture", "OK.PIC", "--supersample", "9", "--poster", "out.png"}, 2},
        {{"--picture", "OK.PIC", "--smooth", "--ramp", "--poster", "out.png"}, 2},
    };
    for (const Case& c : cases) {
        std::string shown;
        for (const std::string& a : c.args) shown += a + " ";
        SCOPED_TRACE(shown);
        // poster() also expects a message on standard error from every one of these refusals.
        EXPECT_EQ(poster(c.args), c.status);
        // No case may create out.png, so the name stays free for the next one and a file left by
        // an earlier case cannot hide.
        EXPECT_FALSE(file_exists(folder + "/out.png"));
    }
    // The refused run must leave the existing file's contents as they were, not merely return an
    // error.
    EXPECT_EQ(read_file(folder + "/taken.png"), "keep");
    // Asked to, it replaces the file.
    EXPECT_EQ(poster({"--picture", "OK.PIC", "--poster", "taken.png", "--force"}), 0);
    DecodedPng png;
    EXPECT_TRUE(read_png(folder + "/taken.png", &png));
    // Help for both forms, on standard output.
    for (const std::vector<std::string>& help :
         {std::vector<std::string>{"--help"}, std::vector<std::string>{"--poster", "--help"}}) {
        RunResult r = run_program(VORKAS_RENDER, help, folder);
        EXPECT_EQ(r.status, 0) << help.size();
        EXPECT_NE(r.out.find("--poster"), std::string::npos) << help.size();
    }
}

TEST_F(PosterCommand, ProgressBarOnlyOnATerminalAndNotWhenQuiet) {
    const std::vector<std::string> args = {"--poster", "p.png", "-f", "--size", "300x200",
                                           "-2",       "-1.25", "3",  "2.5",    "60"};
    // Starts as a value no check accepts, so a status that was not filled in would be noticed.
    int status = -1;
    const std::string shown = on_terminal(VORKAS_RENDER, folder, args, &status);
    EXPECT_EQ(status, 0) << shown;
    // The last state of the bar: all 200 rows of the 300x200 poster are counted.
    EXPECT_NE(shown.find("100% 200/200 rows"), std::string::npos) << shown;
    // The carriage return brings the cursor back to the start of the line, so the bar is redrawn
    // in place.
    EXPECT_NE(shown.find('\r'), std::string::npos) << shown;

    std::vector<std::string> quiet = args;
    quiet.push_back("-q");
    // Nothing at all may be shown on the terminal with -q. The -f in the shared arguments lets
    // this second run replace p.png; without it the existing file would be refused.
    EXPECT_EQ(on_terminal(VORKAS_RENDER, folder, quiet, &status), "");
    EXPECT_EQ(status, 0);
}

}  // namespace
