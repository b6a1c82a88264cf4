// vorkas-poster: the explorer's own pixels at any size, whatever the
// number of threads.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "companions/companion_test_support.h"
#include "support/script_run.h"

namespace {

class PosterCommand : public ::testing::Test {
protected:
    void SetUp() override { folder = make_temp_folder("poster"); }
    void TearDown() override {
        if (!HasFailure()) remove_tree(folder);
    }
    void render(const std::vector<std::string>& args) {
        RunResult r = run_program(VORKAS_RENDER, args, folder);
        ASSERT_EQ(r.status, 0) << r.err;
    }
    int run(const std::vector<std::string>& args) {
        RunResult r = run_program(VORKAS_POSTER, args, folder);
        if (r.status != 0) {
            EXPECT_NE(r.err, "");
        }
        return r.status;
    }
    std::string folder;
};

TEST_F(PosterCommand, PictureSizePosterIsThePictureArea) {
    const std::vector<std::vector<std::string>> pictures = {
        {"MAND", "-2.25", "-1.25", "3", "2.5", "120"},
        {"JUL", "-1.5", "-1", "3", "2", "300", "--julia", "-0.8", "0.156", "--bands"},
        {"DEEP", "-0.7454", "0.1130", "0.0002", "0.00011", "700", "--bands"},
    };
    for (const std::vector<std::string>& args : pictures) {
        SCOPED_TRACE(args[0]);
        render(args);
        const std::string pic = args[0] + ".PIC";
        ASSERT_EQ(run({"--picture", pic, "poster.png", "-f", "-q"}), 0);
        ASSERT_EQ(run_program(VORKAS_PNG, {"--area", "-f", pic, "area.png"}, folder).status, 0);
        DecodedPng poster, area;
        ASSERT_TRUE(read_png(folder + "/poster.png", &poster));
        ASSERT_TRUE(read_png(folder + "/area.png", &area));
        ASSERT_EQ(poster.width, 541);
        ASSERT_EQ(poster.height, 281);
        int wrong = 0;
        for (size_t i = 0; i < area.pixels.size(); ++i) wrong += poster.pixels[i] != area.pixels[i];
        EXPECT_EQ(wrong, 0);
    }
}

TEST_F(PosterCommand, SameBytesForAnyThreadCountAndRegionOnTheCommandLine) {
    render({"JUL", "-1.5", "-1", "3", "2", "300", "--julia", "-0.8", "0.156"});
    ASSERT_EQ(run({"--picture", "JUL.PIC", "--size", "257x123", "--threads", "1", "one.png"}), 0);
    ASSERT_EQ(run({"--picture", "JUL.PIC", "--size", "257x123", "--threads", "5", "five.png"}), 0);
    ASSERT_EQ(run({"--region", "-1.5", "-1", "3", "2", "--count", "300", "--julia", "-0.8",
                   "0.156", "--size", "257x123", "--threads", "3", "given.png"}),
              0);
    const std::string one = read_file(folder + "/one.png");
    EXPECT_EQ(read_file(folder + "/five.png"), one);
    EXPECT_EQ(read_file(folder + "/given.png"), one);
    DecodedPng png;
    ASSERT_TRUE(read_png(folder + "/one.png", &png));
    EXPECT_EQ(png.width, 257);
    EXPECT_EQ(png.height, 123);
    // Banded is another picture.
    ASSERT_EQ(run({"--picture", "JUL.PIC", "--bands", "--size", "257x123", "banded.png"}), 0);
    EXPECT_NE(read_file(folder + "/banded.png"), one);
}

TEST_F(PosterCommand, RefusesDamagedPicturesAndBadArguments) {
    write_file(folder + "/BAD.PIC", std::string(1000, 'x'));
    write_file(folder + "/taken.png", "keep");
    render({"OK", "-2", "-1", "3", "2", "20"});
    struct Case {
        std::vector<std::string> args;
        int status;
    };
    const std::vector<Case> cases = {
        {{"--picture", "BAD.PIC", "out.png"}, 1},
        {{"--picture", "NONE.PIC", "out.png"}, 1},
        {{"--picture", "OK.PIC", "taken.png"}, 1},
        {{"out.png"}, 2},
        {{"--region", "0", "0", "1", "1", "out.png"}, 2},
        {{"--picture", "OK.PIC", "--size", "0x10", "out.png"}, 2},
        {{"--picture", "OK.PIC", "--size", "12by10", "out.png"}, 2},
        {{"--picture", "OK.PIC", "--bands", "--plain", "out.png"}, 2},
        {{"--picture", "OK.PIC", "--threads", "0", "out.png"}, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.back() + " " + std::to_string(c.args.size()));
        EXPECT_EQ(run(c.args), c.status);
        EXPECT_FALSE(file_exists(folder + "/out.png"));
    }
    EXPECT_EQ(read_file(folder + "/taken.png"), "keep");
}

}  // namespace
