// The interface of vorkas-script itself: its arguments, where the keys come
// from, and how it ends when they run out.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "support/script_run.h"

namespace {

class ScriptDriver : public ::testing::Test {
protected:
    void SetUp() override { folder = make_temp_folder("driver"); }
    void TearDown() override { remove_tree(folder); }
    std::string folder;
};

TEST_F(ScriptDriver, BadArgumentsEndWithStatus2BeforeTheProgramStarts) {
    struct Case {
        std::vector<std::string> args;
        const char* named;
    } cases[] = {
        {{"Space", "Bogus", "Q"}, "Bogus"},
        {{"--clock"}, "--clock"},
        {{"--clock", "ten"}, "ten"},
        {{"--tick", "99999999999"}, "99999999999"},
        {{"--equipment", "4"}, "4"},
        {{"--screen", "shot.bmp"}, "shot.bmp"},
        {{"--keys", "missing.keys"}, "missing.keys"},
        {{"--frobnicate"}, "--frobnicate"},
        {{"--keys", "-", "--keys", "-"}, "--keys"},
        {{"@wait=x"}, "@wait=x"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.named);
        RunResult r = run_script(c.args, folder, "Q\n");
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.out, "");  // not even the title screen's key was asked for
        EXPECT_NE(r.err.find(c.named), std::string::npos) << r.err;
    }
    EXPECT_EQ(run_script({"--keys", "-"}, folder, "a\nnot-a-key\n").status, 2);
}

// A key file far too long to be a script, or one without an end: refused
// at the limit, never read on into all memory.
TEST_F(ScriptDriver, AHugeOrEndlessKeyFileIsRefused) {
    write_file(folder + "/huge.keys", "");
    ASSERT_EQ(truncate((folder + "/huge.keys").c_str(), off_t{1} << 30), 0);
    for (const char* file : {"huge.keys", "/dev/zero"}) {
        SCOPED_TRACE(file);
        RunResult r = run_script({"--keys", file}, folder);
        EXPECT_EQ(r.status, 2);
        EXPECT_NE(r.err.find(std::string("key file '") + file + "' is longer than 16 MiB"),
                  std::string::npos)
            << r.err;
    }
}

TEST_F(ScriptDriver, KeysComeFromTheFileThenFromTheArguments) {
    write_file(folder + "/keys", "# dismiss the title\nSpace\n@snap=a.cells # in graphics mode\n");
    RunResult r = run_script({"--keys", "keys", "Q"}, folder);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(file_exists(folder + "/a.cells"));

    // Standard input as the key file; its last key is not the end, the
    // argument Q is.
    r = run_script({"--keys", "-", "@snap=b.idx", "Q"}, folder, "Space Space");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(read_file(folder + "/b.idx").size(), 224000u);
}

TEST_F(ScriptDriver, RunningOutOfKeysWritesTheScreenAndEndsWithStatus3) {
    RunResult r = run_script({"--screen", "end.cells"}, folder);
    EXPECT_EQ(r.status, 3);
    EXPECT_EQ(r.err, "vorkas-script: keys ran out\n");
    // Stopped at the title screen: the text page holds the banner's corner.
    std::string cells = read_file(folder + "/end.cells");
    ASSERT_EQ(cells.size(), 4000u);
    EXPECT_EQ(static_cast<uint8_t>(cells[0]), 0xC9);
}

// Before the program installs its handler a break has the default effect of
// the interrupt signal.
TEST_F(ScriptDriver, BreakAtTheTitleEndsAsTheInterruptSignalDoes) {
    RunResult r = run_script({"Ctrl+Break", "Space", "Q"}, folder);
    EXPECT_EQ(r.status, 130);
    EXPECT_EQ(r.out, "");
}

}  // namespace
