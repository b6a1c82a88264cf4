/*
 * Prints the headless machine's screen to a file and checks the bytes, the dithering and what
 * happens when the file cannot take them. The tests draw into display_memory, call print_screen
 * and read the printer file back; expect_framing checks the control bytes and PrinterDump::data
 * finds a single data byte. Dumps to one path add up, so a test that needs a lone dump must use a
 * path not yet printed to. The failure tests look for the message in the screen's pixels and for
 * one more bell in the captured output, which keeps growing through a test. Some also lower the
 * process's file-size limit and must restore it before going on.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/headless/headless.h"
#include "platform/platform.h"
#include "print/printer_dump.h"
#include "screen/ega.h"
#include "screen/video_bios.h"
#include "support/headless_machine.h"
#include "support/script_run.h"

namespace {

// 3 opening bytes, then 80 bands of a 4-byte header, 350 data bytes and 2 line-end bytes, then 4
// closing bytes: 3 + 80 * 356 + 4 = 28487.
constexpr size_t dump_bytes = 3 + 80 * (4 + 350 + 2) + 4;

class PrinterDump : public ::testing::Test {
protected:
    void SetUp() override {
        headless_reset();
        headless_capture_stdout(true);
        headless_set_exit_hook(throw_on_exit);
        folder = make_temp_folder("printer");
        printer_path = folder + "/printer.prn";
        headless_set_printer_file(printer_path.c_str());
        bios_set_mode(0x10);
        // The 8 x 8 font gives 43 text rows on 350 lines, which is what puts the message line, row
        // 42, at pixel rows 336 to 343.
        bios_load_font_8x8();
        video_state.screen_width = 640;
        video_state.screen_height = 350;
    }
    void TearDown() override { remove_tree(folder); }

    // Bit n of the colour decides whether plane n is all ones or all zeros. Colour 5, binary 0101,
    // fills planes 0 and 2.
    void fill(uint8_t colour) {
        for (int plane = 0; plane < 4; ++plane)
            std::memset(display_memory.planes[plane], (colour >> plane) & 1 ? 0xFF : 0x00,
                        plane_bytes);
    }
    // Returns the whole file, not just the newest dump, so the result is a single dump only if
    // nothing was printed to this path before.
    std::string dump() {
        print_screen();
        return read_file(printer_path);
    }
    // Data byte of band b, printed column i (i = 0 is screen row 349).
    static uint8_t data(const std::string& s, int band, int i) {
        // Band 1, column 249 is at 3 + 356 + 4 + 249 = 612. There is no range check, so callers
        // make sure of the size first.
        return static_cast<uint8_t>(s[static_cast<size_t>(3 + band * 356 + 4 + i)]);
    }

    std::string folder, printer_path;
};

// Checks the framing of a whole dump and returns nothing; data bytes are
// checked by the callers.
void expect_framing(const std::string& s) {
    // A failed ASSERT returns from this function only, not from the test. Callers that go on to
    // index the string have to check its size again themselves.
    ASSERT_EQ(s.size(), dump_bytes);
    EXPECT_EQ(s.substr(0, 3), std::string("\x1B\x33\x18"));
    for (int band = 0; band < 80; ++band) {
        const auto at = static_cast<size_t>(3 + band * 356);
        // The last two header bytes are 0x015E, low byte first, which is 350: the number of data
        // bytes that follow.
        EXPECT_EQ(s.substr(at, 4), std::string("\x1B\x4B\x5E\x01")) << "band " << band;
        EXPECT_EQ(s.substr(at + 354, 2), std::string("\x0D\x0A")) << "band " << band;
    }
    EXPECT_EQ(s.substr(dump_bytes - 4), std::string("\x0C\x0C\x1B\x40"));
}

TEST_F(PrinterDump, UniformScreensGiveTheirTones) {
    // Colour 0 prints nothing, odd colours print solid, and other even colours print a
    // checkerboard. Its dots fall where x + y is even and the leftmost pixel is the top bit, so
    // even rows give 10101010 = 0xAA and odd rows 0x55.
    struct Case {
        uint8_t colour;
        uint8_t even_y, odd_y;  // data byte of a screen row of that parity
    } cases[] = {
        {0, 0x00, 0x00}, {2, 0xAA, 0x55}, {14, 0xAA, 0x55},
        {1, 0xFF, 0xFF}, {9, 0xFF, 0xFF}, {15, 0xFF, 0xFF},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("colour " + std::to_string(c.colour));
        // A new file for each colour, as a second dump to the same path would double the size and
        // fail the framing check.
        printer_path = folder + "/colour" + std::to_string(c.colour) + ".prn";
        headless_set_printer_file(printer_path.c_str());
        fill(c.colour);
        std::string s = dump();
        expect_framing(s);
        if (s.size() != dump_bytes) continue;
        // Mismatches are counted, so a wrong tone gives one failure instead of up to 28000.
        int wrong = 0;
        for (int band = 0; band < 80; ++band)
            for (int i = 0; i < 350; ++i) {
                int y = 349 - i;
                if (data(s, band, i) != (y % 2 == 0 ? c.even_y : c.odd_y)) ++wrong;
            }
        EXPECT_EQ(wrong, 0);
        // In print order a colour-2 band starts with the odd bottom row.
        if (c.colour == 2) {
            EXPECT_EQ(data(s, 0, 0), 0x55);
            EXPECT_EQ(data(s, 0, 1), 0xAA);
        }
    }
}

TEST_F(PrinterDump, OnePixelLandsOnItsPinAndColumn) {
    fill(0);
    // Both pixels have an odd x + y, where an even colour would leave a gap. The odd colours 3 and
    // 7 print a dot at any position.
    plot_pixel_colour(13, 100, 3);  // band 1, sixth column of the band
    plot_pixel_colour(639, 0, 7);   // last band, bottom pin, last column
    std::string s = dump();
    expect_framing(s);
    ASSERT_EQ(s.size(), dump_bytes);
    int set = 0;
    for (int band = 0; band < 80; ++band)
        for (int i = 0; i < 350; ++i)
            if (data(s, band, i) != 0) ++set;
    EXPECT_EQ(set, 2);
    // x = 13 is band 13 / 8 = 1 and bit 13 % 8 = 5 counted from the top, giving 0x04. Columns run
    // from the bottom row up, so row 100 is column 249 and row 0 is column 349.
    EXPECT_EQ(data(s, 1, 349 - 100), 0x80 >> 5);
    EXPECT_EQ(data(s, 79, 349), 0x01);
}

TEST_F(PrinterDump, DumpsFollowOneAnother) {
    fill(0);
    print_screen();
    print_screen();
    EXPECT_EQ(read_file(printer_path).size(), 2 * dump_bytes);
}

TEST(DitherDot, OddSolidEvenCheckerboard) {
    // Colour 0 is left out because it does not follow the even rule: its screen prints no dots at
    // all.
    for (int colour = 1; colour < 16; ++colour)
        for (int x = 0; x < 4; ++x)
            for (int y = 0; y < 4; ++y) {
                int expected = (colour % 2 == 1) ? 1 : ((x + y) % 2 == 0 ? 1 : 0);
                EXPECT_EQ(dither_dot(static_cast<int16_t>(x), static_cast<int16_t>(y),
                                     static_cast<uint8_t>(colour)),
                          expected)
                    << "colour " << colour << " at " << x << "," << y;
            }
}

// Counts every bell since the output was last reset, so a test that prints more than once must
// compare with an earlier count.
size_t bells() {
    size_t n = 0;
    for (char c : headless_stdout()) n += c == '\a';
    return n;
}

// "Printer file could not be written." on the message line (row 42, from
// column 10) in colour 9, and one beep more than `bells_before`.
void expect_printer_message(size_t bells_before) {
    // Judges by pixels without reading the wording: enough colour 9 from x = 80 on, and nothing
    // else lit in the row. One caller fills the screen with colour 5 first, so the message has to
    // blank the rest of its row too.
    int text_pixels = 0, other = 0;
    for (int y = 336; y < 344; ++y)
        for (int x = 0; x < 640; ++x) {
            uint8_t c = display_pixel(x, y);
            if (c == 9 && x >= 80)
                ++text_pixels;
            else if (c != 0)
                ++other;
        }
    EXPECT_GT(text_pixels, 50);
    EXPECT_EQ(other, 0);
    EXPECT_EQ(bells(), bells_before + 1);
}

TEST_F(PrinterDump, UnwritablePrinterStopsTheDumpWithAMessage) {
    std::string bad = folder + "/no-such-folder/printer.prn";
    headless_set_printer_file(bad.c_str());
    fill(0);
    print_screen();
    EXPECT_FALSE(file_exists(bad));
    expect_printer_message(0);
}

// A printer file that others could have put in a shared folder: the dump
// goes nowhere, returns at once and leaves everything as it was.
TEST_F(PrinterDump, OnlyARegularFileOfItsOwnTakesTheDump) {
    const std::string target = folder + "/target";
    struct Case {
        const char* what;
        std::function<bool(const std::string& prn)> make;  // false: not possible here
    };
    const std::vector<Case> cases = {
        {"a FIFO nobody reads",
         [](const std::string& prn) { return mkfifo(prn.c_str(), 0600) == 0; }},
        {"a symbolic link to a file",
         [&](const std::string& prn) { return symlink(target.c_str(), prn.c_str()) == 0; }},
        {"a dangling symbolic link",
         [&](const std::string& prn) {
             return symlink((folder + "/nothing").c_str(), prn.c_str()) == 0;
         }},
        {"a second name of a file",
         [&](const std::string& prn) { return link(target.c_str(), prn.c_str()) == 0; }},
        {"a folder", [](const std::string& prn) { return mkdir(prn.c_str(), 0700) == 0; }},
        {"a character device (as /dev/null)",
         [](const std::string& prn) {
             return mknod(prn.c_str(), S_IFCHR | 0600, makedev(1, 3)) == 0;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Written anew each round, so a change made in one case cannot affect the next.
        write_file(target, "someone else's file");
        const std::string prn = folder + "/VORKAS.PRN";
        std::error_code ec;
        // Removes what the last case left at the path. A symbolic link is removed itself, not its
        // target, and the error code absorbs a failure without throwing.
        std::filesystem::remove_all(prn, ec);
        // Making a device node usually needs privileges. A case that cannot be set up is reported
        // and skipped rather than failed.
        if (!c.make(prn)) {
            std::printf("not tried here (%s): %s\n", std::strerror(errno), c.what);
            continue;
        }
        headless_set_printer_file(prn.c_str());
        fill(0);
        const size_t before = bells();
        print_screen();
        expect_printer_message(before);
        EXPECT_EQ(read_file(target), "someone else's file");
        EXPECT_FALSE(std::filesystem::exists(folder + "/nothing"));
        struct stat st;
        // lstat looks at the link itself where stat would follow it. A regular file with one link
        // would mean that the dump had replaced the entry; the hard-link case is regular too but
        // has two links.
        ASSERT_EQ(lstat(prn.c_str(), &st), 0);
        EXPECT_FALSE(S_ISREG(st.st_mode) && st.st_nlink == 1) << "replaced by a file of its own";
    }
}

TEST_F(PrinterDump, AFifoWithAReaderIsNotWrittenEither) {
    const std::string prn = folder + "/VORKAS.PRN";
    ASSERT_EQ(mkfifo(prn.c_str(), 0600), 0);
    // O_NONBLOCK lets the open return without waiting for a writer. With a reader present, opening
    // the FIFO for writing would succeed, so the refusal has to come from what kind of file it is.
    const int reader = open(prn.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    headless_set_printer_file(prn.c_str());
    fill(0);
    const size_t before = bells();
    print_screen();
    expect_printer_message(before);
    char byte;
    // A read of 0 means that the FIFO is empty and no writer has it open.
    EXPECT_EQ(read(reader, &byte, 1), 0) << "a byte reached the FIFO";
    close(reader);
}

// The file-size limit stops a dump part of the way (as a full disk would),
// with SIGXFSZ at its default: the file keeps the earlier dump alone, and
// the next dump follows it as a whole one.
TEST_F(PrinterDump, ADumpThatFailsHalfWayLeavesTheFileAsItWas) {
    fill(2);
    print_screen();
    const std::string first = read_file(printer_path);
    ASSERT_EQ(first.size(), dump_bytes);
    // The room is what is left after the first dump: nothing, one byte, part of the way, and one
    // byte too few for a whole second dump.
    for (const size_t room : {size_t{0}, size_t{1}, size_t{10000}, dump_bytes - 1}) {
        SCOPED_TRACE("room for " + std::to_string(room) + " bytes");
        auto old_handler = std::signal(SIGXFSZ, SIG_DFL);
        rlimit old_limit;
        getrlimit(RLIMIT_FSIZE, &old_limit);
        rlimit small = old_limit;
        small.rlim_cur = dump_bytes + room;
        ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
        // Colour 5 prints solid where the first dump has a checkerboard, so new bytes left in the
        // file differ from the old ones.
        fill(5);
        const size_t before = bells();
        print_screen();
        // Restored before any check, as the limit covers every file the process writes.
        setrlimit(RLIMIT_FSIZE, &old_limit);
        std::signal(SIGXFSZ, old_handler);
        expect_printer_message(before);
        EXPECT_TRUE(read_file(printer_path) == first) << "size " << read_file(printer_path).size();
    }
    // A dump into no file at all leaves no file.
    const std::string fresh = folder + "/fresh.prn";
    headless_set_printer_file(fresh.c_str());
    rlimit old_limit;
    getrlimit(RLIMIT_FSIZE, &old_limit);
    rlimit small = old_limit;
    // Less than the 28487 bytes of one dump, so this print must fail after the file could have
    // been created.
    small.rlim_cur = 5000;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    print_screen();
    setrlimit(RLIMIT_FSIZE, &old_limit);
    EXPECT_FALSE(std::filesystem::exists(fresh));

    headless_set_printer_file(printer_path.c_str());
    fill(5);
    print_screen();
    const std::string both = read_file(printer_path);
    ASSERT_EQ(both.size(), 2 * dump_bytes);
    // The colour-2 dump is still whole at the front, and the second half must have complete
    // framing of its own, with no remains of the failed attempts between them.
    EXPECT_TRUE(both.compare(0, dump_bytes, first) == 0);
    expect_framing(both.substr(dump_bytes));
}

}  // namespace
