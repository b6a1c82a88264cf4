/*
 * Starts the picture command through run_render in a temporary folder and judges each run by its
 * exit status, its output and the files it leaves. Picture files are checked twice over: the
 * trailer against the arguments, and the pixels against expected_picture, which this process
 * computes from the global picture_state. That state therefore has to be reset and filled before
 * each such comparison. Kernels are chosen for the child programs through the VORKAS_KERNEL
 * environment variable, which must be unset again before anything is computed here. Exit status 2
 * stands for refused arguments or a refused kernel, status 1 for a picture that could not be
 * written.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "app/make_picture.h"
#include "kernels/kernel.h"
#include "kernels/soft_kernel.h"
#include "kernels/target.h"
#include "picture/picture_file.h"
#include "picture/picture_state.h"
#include "platform/platform.h"
#include "support/render_support.h"
#include "support/script_run.h"

using namespace render_support;

namespace {

// The frame drawn one pixel outside the picture area.
bool on_frame(int x, int y) {
    const int left = picture_left - 1, right = picture_right + 1;
    const int top = picture_top - 1, bottom = picture_bottom + 1;
    // Each side is bounded by the other coordinate as well, so the four lines meet at the corners
    // and do not run on across the screen.
    return ((x == left || x == right) && y >= top && y <= bottom) ||
           ((y == top || y == bottom) && x >= left && x <= right);
}

// Copies the trailer out of a picture file held in memory. The length is not checked here, so data
// must hold a whole file.
PictureTrailer trailer_of(const std::string& data) {
    PictureTrailer trailer{};
    trailer_from_bytes(reinterpret_cast<const uint8_t*>(data.data()) + trailer_offset, &trailer);
    return trailer;
}

// The root region has the shape the picture area has on the monitor, where
// a screen pixel is 350/480 as wide as it is tall: the set is not stretched.
TEST(RootPicture, TheRegionHasThePictureAreasShapeOnTheMonitor) {
    // Both edges belong to the picture area, hence the + 1. With columns 50 to 590 and rows 35 to
    // 315 that is 541 by 281 pixels: 541 * 350 / 480 / 281 is about 1.404, against 3.5 / 2.5 = 1.4
    // for the region.
    const double area_shape =
        (picture_right - picture_left + 1) * 350.0 / 480.0 / (picture_bottom - picture_top + 1);
    const double region_shape = root_picture_request.xside / root_picture_request.yside;
    // Dividing the two shapes makes the tolerance relative: one percent, whatever the shape itself
    // is. The numbers above give about 0.997.
    EXPECT_NEAR(region_shape / area_shape, 1.0, 0.01) << region_shape << " against " << area_shape;
    EXPECT_EQ(root_picture_request.count, 100);
}

// Gives each test a folder of its own, so a picture left by one test cannot make the command
// refuse the same name in another.
class RenderCommand : public ::testing::Test {
protected:
    void SetUp() override { folder = make_temp_folder("render_command"); }
    void TearDown() override { remove_tree(folder); }
    std::string folder;
};

TEST_F(RenderCommand, MakesPicturesThatReadBack) {
    // One command line and what the file's trailer must then hold. The seed is expected even where
    // julia is 0: without --julia the trailer still carries -0.75 and 0.1.
    struct Case {
        std::vector<std::string> args;
        const char* file;
        const char* parent;
        double x, y, xside, yside;
        int16_t count, bands, julia;
        double seed_x, seed_y;
    } cases[] = {
        {{"vorkas", "-2.0", "-1.25", "2.5", "2.5", "100"},
         "VORKAS.PIC",
         "",
         -2.0,
         -1.25,
         2.5,
         2.5,
         100,
         0,
         0,
         -0.75,
         0.1},
        // Without a region: the root picture's.
        {{"root"}, "ROOT.PIC", "", -2.5, -1.25, 3.5, 2.5, 100, 0, 0, -0.75, 0.1},
        {{"j_1", "-1.6", "-1.0", "3.2", "2.0", "40", "--julia", "-0.8", "0.156", "--bands",
          "--parent", "Root"},
         "J_1.PIC",
         "ROOT",
         -1.6,
         -1.0,
         3.2,
         2.0,
         40,
         1,
         1,
         -0.8,
         0.156},
    };
    // The names are given in small letters and the files looked for in capitals, so every case
    // also checks that the command folds the name; the third does the same for the parent, Root to
    // ROOT.
    for (const Case& c : cases) {
        const RunResult run = run_render(c.args, folder);
        ASSERT_EQ(run.status, 0) << run.err;
        EXPECT_NE(run.out.find(c.file), std::string::npos) << run.out;
        // Exactly one line of output, so a script that calls the command can rely on it.
        EXPECT_EQ(std::count(run.out.begin(), run.out.end(), '\n'), 1) << run.out;

        const std::string data = read_file(folder + "/" + c.file);
        // This has to stop the test on failure: the trailer and pixel reads below index into data
        // at fixed offsets.
        ASSERT_EQ(data.size(), static_cast<size_t>(picture_file_bytes));
        const PictureTrailer t = trailer_of(data);
        EXPECT_EQ(std::string(t.tag, picture_tag_length), picture_tag);
        // The read ends at the first null byte or after ten bytes, whichever comes first, so a
        // field without a null is not overrun.
        EXPECT_EQ(std::string(t.parent_name, strnlen(t.parent_name, 10)), c.parent);
        // Compared exactly, not within a tolerance. Values such as -0.8 have no exact binary form,
        // so the command must turn the text into the same double as the compiler does.
        EXPECT_EQ(t.x, c.x);
        EXPECT_EQ(t.y, c.y);
        EXPECT_EQ(t.xside, c.xside);
        EXPECT_EQ(t.yside, c.yside);
        EXPECT_EQ(t.count, c.count);
        // -1 marks a finished picture; an unfinished one has 0 or more here.
        EXPECT_EQ(t.rows_left, -1);
        EXPECT_EQ(t.bands, c.bands);
        EXPECT_EQ(t.julia, c.julia);
        EXPECT_EQ(t.seed_x, c.seed_x);
        EXPECT_EQ(t.seed_y, c.seed_y);
        EXPECT_GE(t.elapsed_seconds, 0);

        // The planes: the picture as an independent evaluation gives it, the
        // frame in colour 2 and nothing else.
        reset_picture_state();
        // expected_picture takes no arguments and works from picture_state, so every field that
        // shapes the picture is set first. The values come from the case, not from the trailer, so
        // a wrong trailer cannot hide a wrong picture.
        set_region(c.x, c.y, c.xside, c.yside, c.count);
        picture_state.bands = c.bands;
        picture_state.julia = c.julia;
        picture_state.seed_x = c.seed_x;
        picture_state.seed_y = c.seed_y;
        const std::vector<uint8_t> want = expected_picture();
        int wrong = 0, stray = 0;
        // Walks the whole 640 by 350 screen and only counts the differences, so a bad picture
        // gives one failure with a total instead of one for each pixel.
        for (int y = 0; y < 350; ++y)
            for (int x = 0; x < 640; ++x) {
                const int got = file_pixel(data, x, y);
                // The expected picture has its row 0 at the bottom, while screen rows count
                // downwards: y = picture_bottom is row 0, and x = picture_left is column 0.
                if (x >= picture_left && x <= picture_right && y >= picture_top &&
                    y <= picture_bottom)
                    wrong += got != want[at(picture_bottom - y, x - picture_left)];
                else if (on_frame(x, y))
                    wrong += got != 2;
                else
                    stray += got != 0;
            }
        EXPECT_EQ(wrong, 0) << c.file;
        EXPECT_EQ(stray, 0) << c.file;
    }
}

// Writes a picture with the command and loads it in this process, so the writer and load_picture
// are held to the same format.
TEST_F(RenderCommand, LoadPictureReadsTheFileBack) {
    const RunResult run =
        run_render({"back", "0.25", "-0.5", "0.125", "0.0625", "55", "--bands"}, folder);
    ASSERT_EQ(run.status, 0) << run.err;
    // load_picture is given a bare name, so the file has to be in the current folder. The old
    // folder is restored before the first ASSERT after the load, because a failed ASSERT leaves
    // the test at once and TearDown would then remove the folder the process is still in.
    const std::filesystem::path previous = std::filesystem::current_path();
    std::filesystem::current_path(folder);
    graphics_screen();
    const int16_t loaded = load_picture("BACK");
    std::filesystem::current_path(previous);
    ASSERT_EQ(loaded, 1);
    EXPECT_EQ(picture_state.x, 0.25);
    EXPECT_EQ(picture_state.y, -0.5);
    EXPECT_EQ(picture_state.xside, 0.125);
    EXPECT_EQ(picture_state.yside, 0.0625);
    EXPECT_EQ(picture_state.count, 55);
    EXPECT_EQ(picture_state.bands, 1);
    EXPECT_EQ(picture_state.julia, 0);
    EXPECT_EQ(picture_state.rows_left, -1);
    EXPECT_STREQ(picture_state.parent_name, "");
    // The expected pixels are computed from the state that load_picture has just filled in, so the
    // loaded region, count and flags must agree with the pixels on the screen.
    EXPECT_EQ(picture_area(), expected_picture());
}

// Each row breaks one rule: a missing count, an argument too many, a name that cannot be used,
// text that is not a finite number, a count out of range, an option without its values or an
// unknown option. 1e999 is beyond the range of a double, and 32768 is one more than the int16_t
// count field can hold.
TEST_F(RenderCommand, BadArgumentsGiveStatusTwo) {
    const std::vector<std::vector<std::string>> cases = {
        {},
        {"A", "1", "2", "3", "4"},
        {"A", "1", "2", "3", "4", "30", "31"},
        {"BAD/NAME", "0", "0", "1", "1", "30"},
        {"TOOLONGNAM", "0", "0", "1", "1", "30"},
        // Nine characters fit a parent field but no name prompt: L could not load it.
        {"NINECHARS", "0", "0", "1", "1", "30"},
        {"", "0", "0", "1", "1", "30"},
        {"A", "x", "0", "1", "1", "30"},
        {"A", "0", "0", "1", "1e999", "30"},
        {"A", "nan", "0", "1", "1", "30"},
        {"A", "0", "0", "1", "1", "0"},
        {"A", "0", "0", "1", "1", "32768"},
        {"A", "0", "0", "1", "1", "12.5"},
        {"A", "0", "0", "1", "1", "30", "--julia", "1"},
        {"A", "0", "0", "1", "1", "30", "--parent"},
        {"A", "0", "0", "1", "1", "30", "--parent", "../up"},
        {"A", "0", "0", "1", "1", "30", "--colour"},
    };
    for (const auto& args : cases) {
        const RunResult run = run_render(args, folder);
        std::string shown;
        // The brackets make an empty argument, or an empty list, visible in the failure message.
        for (const std::string& a : args) shown += "[" + a + "] ";
        EXPECT_EQ(run.status, 2) << shown;
        EXPECT_NE(run.err.find("usage: vorkas-render"), std::string::npos) << shown;
        // Most rows use the name A, so a run that went ahead by mistake would leave this file.
        EXPECT_FALSE(file_exists(folder + "/A.PIC")) << shown;
    }
}

TEST_F(RenderCommand, AnExistingPictureIsReplacedOnlyWithForce) {
    // The first picture has count 30 and the later runs ask for 31, so the count in the trailer
    // tells which run wrote the file.
    ASSERT_EQ(run_render({"KEEP", "0", "0", "1", "1", "30"}, folder).status, 0);
    const std::string first = read_file(folder + "/KEEP.PIC");
    // Any letter case names the same picture, as L finds it.
    for (const char* name : {"KEEP", "keep"}) {
        const RunResult again = run_render({name, "0", "0", "1", "1", "31"}, folder);
        // Status 1, not 2: the arguments are valid, it is the file in the folder that stands in
        // the way.
        EXPECT_EQ(again.status, 1) << name;
        EXPECT_NE(again.err.find("KEEP.PIC exists"), std::string::npos) << again.err;
        // The whole file is compared, so even a rewritten trailer would show. EXPECT_TRUE keeps a
        // failure from printing two binary files.
        EXPECT_TRUE(read_file(folder + "/KEEP.PIC") == first) << name;
    }
    const RunResult forced = run_render({"keep", "0", "0", "1", "1", "31", "--force"}, folder);
    ASSERT_EQ(forced.status, 0) << forced.err;
    EXPECT_EQ(trailer_of(read_file(folder + "/KEEP.PIC")).count, 31);
}

TEST_F(RenderCommand, UnsavableFileGivesStatusOne) {
    // A folder in the way of the file: the save cannot replace it.
    std::filesystem::create_directories(folder + "/HELD.PIC/inside");
    const RunResult run = run_render({"held", "0", "0", "1", "1", "30"}, folder);
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find("HELD.PIC"), std::string::npos) << run.err;
    EXPECT_TRUE(std::filesystem::is_directory(folder + "/HELD.PIC/inside"));
}

// VORKAS_KERNEL set for the programs this test starts, and unset again
// before this process computes anything itself.
class KernelVariable {
public:
    // The 1 overwrites a value that is already set. The environment belongs to the whole process
    // and child programs inherit it.
    explicit KernelVariable(const std::string& value) { setenv("VORKAS_KERNEL", value.c_str(), 1); }
    // Unsets the variable rather than restoring an earlier value, so two of these objects must not
    // overlap in lifetime.
    ~KernelVariable() { unsetenv("VORKAS_KERNEL"); }
};

// The pixels of a file's picture area that differ from an independent
// evaluation of the boundary region the kernel tests compute.
int wrong_picture_pixels(const std::string& data) {
    reset_picture_state();
    set_region(-0.7460, 0.0980, 0.0100, 0.0080, 150);
    const std::vector<uint8_t> want = expected_picture();
    int wrong = 0;
    for (int y = picture_top; y <= picture_bottom; ++y)
        for (int x = picture_left; x <= picture_right; ++x)
            wrong += file_pixel(data, x, y) != want[at(315 - y, x - 50)];
    return wrong;
}

// Runs one region once for each usable choice of kernel and demands the same pixels from all of
// them, and that the output names the kernel that did the work.
TEST_F(RenderCommand, EveryKernelThisMachineHasGivesThePlainLoopsPicture) {
    const RenderKernel* best = find_kernel("auto");
    ASSERT_NE(best, nullptr);
    // Pairs of the value to set and the kernel name the output must then report. They differ for
    // auto, which stands for the best kernel found.
    std::vector<std::pair<std::string, std::string>> choices = {{"auto", best->name},
                                                                {"", best->name}};
    for (const RenderKernel& kernel : render_kernels()) {
        if (kernel_usable(kernel))
            choices.push_back({kernel.name, kernel.name});
        else
            std::printf("kernel %s: not run, this processor lacks it\n", kernel.name);
    }
    // The soft kernel runs everywhere; the x87 one wherever long double is
    // the x87's format.
    for (const char* always : {"soft", long_double_is_x87 ? "x87" : "soft"})
        ASSERT_NE(std::find_if(choices.begin(), choices.end(),
                               [always](const auto& c) { return c.first == always; }),
                  choices.end())
            << always;
    for (const auto& [value, name] : choices) {
        SCOPED_TRACE("VORKAS_KERNEL=" + value);
        // Without --force the command refuses a name that exists, so the picture of the previous
        // choice has to go first.
        std::filesystem::remove(folder + "/K.PIC");
        RunResult run;
        {
            // Lives only for this block, so the variable is unset before wrong_picture_pixels
            // computes in this process.
            KernelVariable variable(value);
            run = run_render(
                {"k", "-0.7460", "0.0980", "0.0100", "0.0080", "150", "--threads", "3"}, folder);
        }
        ASSERT_EQ(run.status, 0) << run.err;
        // The certified kernels add the share of pixels they certified.
        const std::string tag = ", kernel " + name;
        const size_t at = run.out.find(tag);
        ASSERT_NE(at, std::string::npos) << run.out;
        // Everything after the name is checked, so a longer kernel name that merely begins with
        // the expected one fails below.
        const std::string rest = run.out.substr(at + tag.size());
        if (name == "avx512" || name == "avx2" || name == "scalar" || name == "neon" ||
            name == "simd128") {
            // %n stores how many characters were read but does not count as a conversion, so a
            // full match returns 1. If the text after the number differs, used stays 0 and the
            // check that nothing is left over fails.
            double share = -1.0;
            int used = 0;
            ASSERT_EQ(std::sscanf(rest.c_str(), ", %lf%% of pixels certified\n%n", &share, &used),
                      1)
                << run.out;
            EXPECT_EQ(rest.substr(static_cast<size_t>(used)), "") << run.out;
            EXPECT_GT(share, 50.0) << run.out;
            EXPECT_LE(share, 100.0) << run.out;
        } else {
            EXPECT_EQ(rest, "\n") << run.out;
        }
        EXPECT_EQ(wrong_picture_pixels(read_file(folder + "/K.PIC")), 0);
    }
}

TEST_F(RenderCommand, AKernelThisMachineLacksIsRefusedWithStatusTwo) {
    // Near misses: the names are matched letter for letter, so capitals or a trailing space make a
    // known name unknown. Kernels that exist but cannot run here are added and must be refused in
    // the same way.
    std::vector<std::string> names = {"bogus", "X87", "x87 ", "AUTO", "plain"};
    for (const RenderKernel& kernel : render_kernels())
        if (!kernel_usable(kernel)) names.push_back(kernel.name);
    for (const std::string& name : names) {
        SCOPED_TRACE("VORKAS_KERNEL=" + name);
        // Stays set through all three runs below, and is unset at the end of each turn of the
        // loop.
        KernelVariable variable(name);
        // The explorer, a picture and a poster: each refuses before any output.
        const RunResult runs[] = {
            run_script({"--screen", "S.png", "Space", "Q"}, folder),
            run_render({"k", "0", "0", "1", "1", "30"}, folder),
            run_render({"--poster", "K.png", "0", "0", "1", "1", "30", "--size", "8x8"}, folder)};
        for (const RunResult& run : runs) {
            EXPECT_EQ(run.status, 2) << run.err;
            EXPECT_EQ(run.out, "");
            EXPECT_NE(run.err.find("VORKAS_KERNEL=" + name + ":"), std::string::npos) << run.err;
            // The message must also help: it lists names that would work, the best kernel here and
            // auto among them.
            EXPECT_NE(run.err.find(std::string(find_kernel("auto")->name) + ", "),
                      std::string::npos)
                << run.err;
            EXPECT_NE(run.err.find("auto"), std::string::npos) << run.err;
        }
        EXPECT_FALSE(file_exists(folder + "/S.png"));
        EXPECT_FALSE(file_exists(folder + "/K.PIC"));
        EXPECT_FALSE(file_exists(folder + "/K.png"));
    }
}

// Whole pictures of every kind, and a poster of the cardioid edge at count
// 5000 (where a binary128 loop gives other counts), are the same with the
// soft kernel as with the x87 one: the planes and the poster's bytes.
TEST_F(RenderCommand, SoftKernelPicturesEqualTheX87Kernels) {
    if (!long_double_is_x87) GTEST_SKIP() << "not run: no x87 kernel on this processor";
    // The first letter of each picture's name becomes its file name below, so the names are single
    // letters.
    const std::vector<std::vector<std::string>> pictures = {
        {"w", "-2.25", "-1.25", "3", "2.5", "100"},
        {"e", "-0.7410", "0.1126", "0.0004", "0.0003", "600", "--bands"},
        {"j", "-1.6", "-1.0", "3.2", "2.0", "300", "--julia", "-0.75", "0.1"},
        {"u", "-1.5", "-1.0", "3.0", "2.0", "200", "--julia", "0", "0"},
        {"--poster", "P.png", "-0.7410", "0.1126", "0.0004", "0.0003", "5000", "--size", "136x71",
         "-q"},
    };
    for (const std::vector<std::string>& args : pictures) {
        SCOPED_TRACE(args[0] + " " + args[2]);
        const bool poster = args[0] == "--poster";
        // The picture's name in capitals, as the program writes it.
        const std::string file =
            folder +
            (poster ? "/P.png"
                    : "/" + std::string(1, static_cast<char>(std::toupper(args[0][0]))) + ".PIC");
        std::string made[2];
        const char* kernels[2] = {"x87", "soft"};
        for (int k = 0; k < 2; ++k) {
            // Besides avoiding the refusal of an existing name, this makes sure that the second
            // file read is not the first kernel's.
            std::filesystem::remove(file);
            RunResult run;
            {
                KernelVariable variable(kernels[k]);
                run = run_render(args, folder);
            }
            ASSERT_EQ(run.status, 0) << run.err;
            // The poster is made with -q, so the kernel's name is looked for only in the output of
            // the picture runs.
            if (!poster) {
                EXPECT_NE(run.out.find(std::string(", kernel ") + kernels[k]), std::string::npos);
            }
            ASSERT_TRUE(file_exists(file));
            made[k] = read_file(file);
            // The picture's planes; the trailer holds the time spent.
            if (!poster) made[k].resize(trailer_offset);
        }
        // Two empty strings would compare equal and prove nothing.
        ASSERT_FALSE(made[0].empty());
        EXPECT_TRUE(made[0] == made[1]);
    }
}

}  // namespace
