// The pointer in the explorer: a click and a drag act as the keys that move
// the cursor and set the mark, clamped as they are, and do nothing while a
// dialogue waits or a picture is computed.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "support/script_run.h"

namespace {

// Runs a script once with pointer actions and once with the keys they should equal, then compares
// the two final screens as whole strings. screen_of puts the screen option and the opening Space
// in front of both scripts and hands back the saved screen. The last test checks instead that
// malformed or off-screen pointer tokens are refused.
class Pointer : public ::testing::Test {
protected:
    void SetUp() override { folder = make_temp_folder("pointer"); }
    void TearDown() override { remove_tree(folder); }

    std::string screen_of(std::vector<std::string> keys) {
        // The counter gives each run its own file, so a run that wrote no screen cannot pass with
        // an earlier one's.
        const std::string file = folder + "/screen" + std::to_string(runs++) + ".idx";
        keys.insert(keys.begin(), {"--screen", file, "Space"});
        std::remove((folder + "/T.PIC").c_str());  // each run computes it afresh
        const RunResult r = run_script(keys, folder);
        EXPECT_EQ(r.status, 3) << r.err;
        return read_file(file);
    }

    std::string folder;
    int runs = 0;
};

// The drag goes from 295 to 345, 50 pixels for two Rights, and from 161 to 189, 28 pixels for two
// Downs.
TEST_F(Pointer, ActsAsTheEquivalentKeys) {
    struct Case {
        const char* name;
        std::vector<std::string> pointer;
        std::vector<std::string> keys;
    } cases[] = {
        {"click", {"@click=345,161"}, {"Right", "Up"}},
        {"click clamped to the picture area",
         {"@click=10,340"},
         {"Left", "Left", "Left", "Left", "Left", "Left", "Left", "Left", "Left", "Left", "Left",
          "Down", "Down", "Down", "Down", "Down", "Down", "Down", "Down", "Down", "Down"}},
        {"drag", {"@drag=295,161,345,189"}, {"Left", "Up", "M", "Right", "Right", "Down", "Down"}},
        {"click in the Load prompt", {"L", "@click=100,100", "Enter", "Up"}, {"L", "Enter", "Up"}},
        {"click in the Coords prompt", {"C", "@click=100,100", "Enter"}, {"C", "Enter"}},
        {"click during a computation",
         {"C", "\"-2\"", "Enter", "\"-1.25\"", "Enter", "\"2.5\"", "Enter", "\"2.5\"", "Enter",
          "Enter", "\"T\"", "Enter", "@click=100,100"},
         {"C", "\"-2\"", "Enter", "\"-1.25\"", "Enter", "\"2.5\"", "Enter", "\"2.5\"", "Enter",
          "Enter", "\"T\"", "Enter"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string by_pointer = screen_of(c.pointer);
        // Two empty strings would compare equal, so the first screen must hold something.
        EXPECT_FALSE(by_pointer.empty());
        EXPECT_EQ(by_pointer, screen_of(c.keys));
    }
}

// Columns run from 0 to 639 and rows from 0 to 349, so 640 and 350 are the first values refused.
TEST_F(Pointer, ScriptsRefusePixelsOffTheScreen) {
    for (const char* token : {"@click=640,0", "@click=0,350", "@click=1", "@drag=1,2,3",
                              "@drag=1,2,3,4,5", "@click=-1,0"}) {
        SCOPED_TRACE(token);
        const RunResult r = run_script({token}, folder);
        EXPECT_EQ(r.status, 2);
        EXPECT_NE(r.err.find(token), std::string::npos) << r.err;
    }
}

}  // namespace
