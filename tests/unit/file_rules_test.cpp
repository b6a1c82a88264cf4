// The file layer's rules that hold on every host, Windows and POSIX alike:
// the names Windows keeps for devices are no files anywhere, a save replaces
// an existing file whole (keeping its name's spelling) or leaves it as it
// was, and the printer file is never a device.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "platform/common/host.h"
#include "platform/common/printer_file.h"
#include "platform/platform.h"
#include "support/script_run.h"

namespace {

class FileRules : public ::testing::Test {
protected:
    void SetUp() override {
        folder = make_temp_folder("file-rules");
        old_cwd = std::filesystem::current_path();
        std::filesystem::current_path(folder);
    }
    void TearDown() override {
        printer_file_set_path(nullptr);
        std::filesystem::current_path(old_cwd);
        remove_tree(folder);
    }
    static std::set<std::string> entries() {
        std::set<std::string> names;
        for (const auto& e : std::filesystem::directory_iterator("."))
            names.insert(e.path().filename().string());
        return names;
    }
    std::string folder;
    std::filesystem::path old_cwd;
};

const uint8_t data[] = {'n', 'e', 'w'};

// Every spelling of every device name, bare or with an extension.
const char* const devices[] = {"CON",      "PRN",     "AUX",      "NUL",     "PRN.PIC",
                               "prn.pic",  "Con.Pic", "nul.txt",  "AUX.PRN", "COM1.PIC",
                               "com9.pic", "LPT1",    "lpt9.PIC", "COM5",    "LPT3.X.Y"};
// Names that merely look like them are files.
const char* const lookalikes[] = {"CONS.PIC", "PRNT.PIC",  "NULL.PIC", "AUXX.PIC", "COM.PIC",
                                  "COM0.PIC", "COM10.PIC", "LPT0.PIC", "LPT.PIC",  "XCON.PIC"};

TEST_F(FileRules, DeviceNamesAreNeverSavedOpenedOrReplaced) {
    for (const char* name : devices) {
        SCOPED_TRACE(name);
        EXPECT_EQ(plat_save_file(name, data, sizeof data), 0);
        EXPECT_EQ(replace_file(name, data, sizeof data), 0);
        EXPECT_EQ(plat_file_exists(name), 0);
        EXPECT_EQ(plat_open_read(name), nullptr);
        EXPECT_EQ(open_regular_file(name), nullptr);
        // In a folder as much as here.
        const std::string inside = folder + "/" + name;
        EXPECT_EQ(plat_save_file(inside.c_str(), data, sizeof data), 0);
        EXPECT_EQ(open_regular_file(inside.c_str()), nullptr);
    }
    EXPECT_EQ(entries(), std::set<std::string>{});
    for (const char* name : lookalikes) {
        SCOPED_TRACE(name);
        EXPECT_EQ(plat_save_file(name, data, sizeof data), 1);
        std::FILE* f = plat_open_read(name);
        ASSERT_NE(f, nullptr);
        std::fclose(f);
    }
    EXPECT_EQ(entries().size(), std::size(lookalikes));
}

#ifndef _WIN32
// A file of a device's name, made where that is possible (not on Windows),
// stays out of the listing and cannot be loaded: a folder of pictures means
// the same on every system.
TEST_F(FileRules, AFileOfADevicesNameIsNeitherListedNorLoaded) {
    for (const char* name : {"PRN.PIC", "nul.pic", "Com3.PIC", "OK.PIC"}) write_file(name, "x");
    std::vector<std::string> names;
    char name[13];
    for (int ok = plat_find_first("*.PIC", name); ok; ok = plat_find_next(name))
        names.push_back(name);
    EXPECT_EQ(names, std::vector<std::string>{"OK.PIC"});
    EXPECT_EQ(plat_file_exists("PRN.PIC"), 0);
    EXPECT_EQ(plat_open_read("nul.pic"), nullptr);
    EXPECT_EQ(plat_save_file("Com3.PIC", data, sizeof data), 0);
    EXPECT_EQ(read_file("Com3.PIC"), "x");
}
#endif

TEST_F(FileRules, ASaveReplacesTheFileWholeUnderItsOwnSpelling) {
    write_file("Old.Pic", "old contents");
    ASSERT_EQ(plat_save_file("OLD.PIC", data, sizeof data), 1);
    EXPECT_EQ(entries(), std::set<std::string>{"Old.Pic"});
    EXPECT_EQ(read_file("Old.Pic"), "new");
    // Again over the new one, and with nothing: an empty file, not a missing one.
    ASSERT_EQ(plat_save_file("old.pic", nullptr, 0), 1);
    EXPECT_EQ(entries(), std::set<std::string>{"Old.Pic"});
    EXPECT_EQ(read_file("Old.Pic"), "");
    ASSERT_EQ(replace_file("Old.Pic", data, sizeof data), 1);
    EXPECT_EQ(read_file("Old.Pic"), "new");
    EXPECT_EQ(entries(), std::set<std::string>{"Old.Pic"});
}

TEST_F(FileRules, AFolderInTheWayIsNeitherReplacedNorOpened) {
    std::filesystem::create_directory("DIR.PIC");
    EXPECT_EQ(replace_file("DIR.PIC", data, sizeof data), 0);
    EXPECT_EQ(plat_open_read("DIR.PIC"), nullptr);
    EXPECT_EQ(plat_file_exists("DIR.PIC"), 0);
    EXPECT_TRUE(std::filesystem::is_directory("DIR.PIC"));
    EXPECT_EQ(entries(), std::set<std::string>{"DIR.PIC"});
}

TEST_F(FileRules, ThePrinterFileIsNeverADevice) {
    for (const char* name : {"PRN", "LPT1", "lpt2.prn", "COM1", "NUL", "CON.TXT"}) {
        SCOPED_TRACE(name);
        printer_file_set_path(name);
        plat_printer_begin();
        EXPECT_EQ(plat_printer_byte('x'), 0x08);
        EXPECT_EQ(plat_printer_end(1), 0);
    }
    EXPECT_EQ(entries(), std::set<std::string>{});
    // An ordinary name takes the job, and an unfinished job is taken back.
    printer_file_set_path("OUT.PRN");
    plat_printer_begin();
    EXPECT_EQ(plat_printer_byte('a'), 0x90);
    EXPECT_EQ(plat_printer_end(1), 1);
    plat_printer_begin();
    EXPECT_EQ(plat_printer_byte('b'), 0x90);
    EXPECT_EQ(plat_printer_end(0), 0);
    EXPECT_EQ(read_file("OUT.PRN"), "a");
    printer_file_set_path("NEW.PRN");
    plat_printer_begin();
    EXPECT_EQ(plat_printer_byte('c'), 0x90);
    EXPECT_EQ(plat_printer_end(0), 0);
    EXPECT_EQ(entries(), std::set<std::string>{"OUT.PRN"});
}

}  // namespace
