// The window's settings file: read back as written, and never a way to
// write into another file or to hang the start or the end of the program
// (a link or a FIFO where the file or its temporary used to go).
#include "platform/common/window_settings.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "support/script_run.h"

namespace {

// Gives each test a folder of its own. SetUp does not create the vorkas subfolder, so the first
// test relies on write_window_settings to make it, while the others create it themselves to plant
// a file, link or FIFO there.
class WindowSettings : public ::testing::Test {
protected:
    void SetUp() override {
        folder = make_temp_folder("settings");
        path = folder + "/vorkas/window.conf";
    }
    void TearDown() override { remove_tree(folder); }
    std::string folder, path;
};

// Runs what in a child given 5 seconds: a call that blocks fails the test
// instead of hanging it.
#define WITHIN_5_SECONDS(what) \
    EXPECT_EXIT(               \
        {                      \
            alarm(5);          \
            what;              \
            _exit(0);          \
        },                     \
        ::testing::ExitedWithCode(0), "")

TEST_F(WindowSettings, WhatIsWrittenIsReadBack) {
    // The geometry reads width, height, x, y, have_position, fullscreen. Without a position the x
    // and y lines are left out of the file, and a negative x has to survive the round trip.
    struct Case {
        WindowGeometry g;
        const char* text;
    } cases[] = {
        {{1100, 900, 200, 50, true, false}, "width 1100\nheight 900\nx 200\ny 50\nfullscreen 0\n"},
        {{2560, 1920, 0, 0, false, true}, "width 2560\nheight 1920\nfullscreen 1\n"},
        {{1280, 960, -1920, 0, true, false},
         "width 1280\nheight 960\nx -1920\ny 0\nfullscreen 0\n"},
    };
    for (const Case& c : cases) {
        // All cases write to one path, so the later ones also replace an existing file. The second
        // text is shorter than the first and must leave no tail of it behind.
        write_window_settings(path, c.g);
        EXPECT_EQ(read_file(path), c.text);
        WindowGeometry back;
        ASSERT_TRUE(read_window_settings(path, &back));
        EXPECT_EQ(back.width, c.g.width);
        EXPECT_EQ(back.height, c.g.height);
        EXPECT_EQ(back.have_position, c.g.have_position);
        if (c.g.have_position) {
            EXPECT_EQ(back.x, c.g.x);
            EXPECT_EQ(back.y, c.g.y);
        }
        EXPECT_EQ(back.fullscreen, c.g.fullscreen);
    }
    // Nothing but the file is left in its folder.
    int entries = 0;
    for (const auto& e : std::filesystem::directory_iterator(folder + "/vorkas")) {
        EXPECT_EQ(e.path().filename(), "window.conf");
        ++entries;
    }
    EXPECT_EQ(entries, 1);
}

TEST_F(WindowSettings, ALinkIsNeitherFollowedNorWrittenThrough) {
    const WindowGeometry g{1100, 900, 10, 20, true, false};
    const std::string victim = folder + "/victim.txt";
    // The link stands first in the place of the settings file, then in that of the temporary. In
    // the first case the link stays and the read is refused; in the second the settings are saved
    // in spite of it and read back.
    for (const char* name : {"window.conf", "window.conf.new"}) {
        SCOPED_TRACE(name);
        // Without this the window.conf link of the first round would still be there in the second
        // and make its read fail.
        remove_tree(folder + "/vorkas");
        std::filesystem::create_directories(folder + "/vorkas");
        // The victim holds settings of an acceptable size, so a read that followed the link would
        // succeed and be noticed, and 700 could not be mistaken for the 1100 of g.
        write_file(victim, "width 700\nheight 500\n");
        ASSERT_EQ(symlink(victim.c_str(), (folder + "/vorkas/" + name).c_str()), 0);
        write_window_settings(path, g);
        EXPECT_EQ(read_file(victim), "width 700\nheight 500\n");
        WindowGeometry back;
        if (std::string(name) == "window.conf") {
            EXPECT_FALSE(read_window_settings(path, &back)) << "the link's target was read";
            EXPECT_TRUE(std::filesystem::is_symlink(path));
        } else {
            ASSERT_TRUE(read_window_settings(path, &back));
            EXPECT_EQ(back.width, 1100);
        }
    }
}

TEST_F(WindowSettings, AFifoNeverBlocksTheStartOrTheEnd) {
    const WindowGeometry g{1100, 900, 10, 20, true, false};
    for (const char* name : {"window.conf", "window.conf.new"}) {
        SCOPED_TRACE(name);
        remove_tree(folder + "/vorkas");
        std::filesystem::create_directories(folder + "/vorkas");
        const std::string fifo = folder + "/vorkas/" + name;
        ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
        // The call runs in a child process, but on the same folder, so what it writes is there for
        // the next child to read. That second child exits with 2 if the read does not give the
        // expected answer: false for window.conf, true for window.conf.new.
        WITHIN_5_SECONDS(write_window_settings(path, g));
        // The settings are read back, except from a FIFO, which is not read.
        WITHIN_5_SECONDS({
            WindowGeometry back;
            if (read_window_settings(path, &back) != (std::string(name) != "window.conf")) _exit(2);
        });
        // lstat does not follow links, so a link put in the FIFO's place would be seen as a link.
        struct stat st;
        ASSERT_EQ(lstat(fifo.c_str(), &st), 0);
        EXPECT_TRUE(S_ISFIFO(st.st_mode)) << "the FIFO was replaced";
    }
}

TEST_F(WindowSettings, OnlyASaneSizeIsTaken) {
    // Width and height must both be present and in range. The limits themselves are taken: 320 and
    // 16384 pass as widths where 319 and 16385 fail. A valid fullscreen line does not rescue a bad
    // size.
    struct Case {
        const char* text;
        bool taken;
    } cases[] = {
        {"width 1280\nheight 960\n", true},
        {"width 5\nheight -3\nfullscreen 1\n", false},
        {"width 1280\n", false},
        {"width 16384\nheight 16384\n", true},
        {"width 16385\nheight 960\n", false},
        {"garbage", false},
        {"width 320\nheight 175\n", true},
        {"width 319\nheight 175\n", false},
    };
    for (const Case& c : cases) {
        // A folder that already exists is no error for create_directories, so this can run again
        // for each case.
        std::filesystem::create_directories(folder + "/vorkas");
        write_file(path, c.text);
        WindowGeometry back;
        EXPECT_EQ(read_window_settings(path, &back), c.taken) << c.text;
    }
}

}  // namespace
