// Pictures named after a Windows device through the explorer: a valid name
// to it, but on every host saving one fails with its own message and
// loading one finds no file, and nothing reaches a device.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>

#include "scripted/screen_check.h"
#include "support/script_run.h"

using namespace screen_check;

namespace {

class DeviceNames : public ::testing::Test {
protected:
    void SetUp() override { folder = make_temp_folder("device-names"); }
    void TearDown() override { remove_tree(folder); }
    std::string folder;
};

TEST_F(DeviceNames, SavingOrLoadingOneFailsWithTheExplorersOwnMessages) {
    for (const char* name : {"PRN", "CON", "AUX", "NUL", "COM1", "LPT9"}) {
        SCOPED_TRACE(name);
        // Coords for the root region under the device's name, to the end.
        RunResult r =
            run_script({"Space", "C",          typed("-2"), "Enter",          typed("-1.25"),
                        "Enter", typed("2.5"), "Enter",     typed("2.5"),     "Enter",
                        "Enter", typed(name),  "Enter",     "@wait=400",      "@snap=save.idx",
                        "L",     typed(name),  "Enter",     "@snap=load.idx", "Q"},
                       folder);
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_TRUE(text_at(read_file(folder + "/save.idx"), 42, 10,
                            "File " + std::string(name) + " not saved.", 9));
        EXPECT_TRUE(text_at(read_file(folder + "/load.idx"), 42, 10,
                            "Can't open file " + std::string(name) + ".PIC", 9));
        std::set<std::string> left;
        for (const auto& e : std::filesystem::directory_iterator(folder))
            left.insert(e.path().filename().string());
        EXPECT_EQ(left, (std::set<std::string>{"load.idx", "save.idx"}));
        for (const char* snap : {"/save.idx", "/load.idx"}) std::filesystem::remove(folder + snap);
    }
}

}  // namespace
