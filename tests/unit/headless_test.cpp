/*
 * Runs the headless back end as a scripted machine: tests queue keys, waits, snapshots and breaks,
 * and the platform's key calls meet them in that order. A key test leaves the key in place, while
 * a read takes it. The end of the process arrives as an ExitCalled exception through the exit
 * hook, so a test can check the status and go on. The script and settings outlive a single test,
 * hence the reset both before and after each one.
 */
#include "platform/headless/headless.h"

#include <gtest/gtest.h>

#include <csignal>
#include <stdexcept>
#include <string>

#include "platform/platform.h"
#include "screen/scan_codes.h"
#include "support/headless_machine.h"
#include "support/script_run.h"

namespace {

// Global because the handler is a plain function and has nowhere else to count; SetUp sets it back
// to zero.
int breaks_seen = 0;
void count_break(int sig) {
    EXPECT_EQ(sig, SIGINT);
    ++breaks_seen;
}

class Headless : public ::testing::Test {
protected:
    void SetUp() override {
        headless_reset();
        headless_capture_stdout(true);
        headless_set_exit_hook(throw_on_exit);
        folder = make_temp_folder("headless");
        breaks_seen = 0;
    }
    void TearDown() override {
        headless_reset();
        remove_tree(folder);
    }
    // Gives the scan code only and drops the ASCII one. With no key left the read ends the
    // process, which surfaces here as an exception.
    static int read_scan() {
        uint8_t a = 0, s = 0;
        plat_read_key(&a, &s);
        return s;
    }
    std::string folder;
};

TEST_F(Headless, WaitHoldsBackKeyTestsButNotReads) {
    // Each wait counts key tests: 2 makes the first two answer 0, and the third sees the key.
    headless_push_wait(2);
    headless_push_key('a', scan_a, false);
    headless_push_wait(1);
    headless_push_key('b', scan_b, false);
    EXPECT_EQ(plat_key_waiting(), 0);
    EXPECT_EQ(plat_key_waiting(), 0);
    EXPECT_EQ(plat_key_waiting(), 1);
    EXPECT_EQ(plat_key_waiting(), 1);  // a test consumes nothing
    EXPECT_EQ(read_scan(), 0x1E);
    EXPECT_EQ(read_scan(), 0x30);      // a read passes over a pending wait
    EXPECT_EQ(plat_key_waiting(), 0);  // nothing left: "no key", never an end
}

TEST_F(Headless, KeysCarryTheirShiftState) {
    headless_push_key('A', scan_a, true);
    headless_push_key('a', scan_a, false);
    // The flags follow the key last read, not the one at the front, so queueing a shifted key
    // changes nothing yet.
    EXPECT_EQ(plat_shift_flags(), 0);
    read_scan();
    EXPECT_EQ(plat_shift_flags(), 0x02);
    read_scan();
    EXPECT_EQ(plat_shift_flags(), 0);
}

TEST_F(Headless, SnapshotIsWrittenAtTheNextKeyUse) {
    const std::string first = folder + "/first.cells", second = folder + "/second.cells";
    display_memory.text[0] = 'X';
    headless_push_snap(first.c_str());
    headless_push_key('a', scan_a, false);
    headless_push_wait(1);
    headless_push_snap(second.c_str());
    headless_push_key('b', scan_b, false);
    EXPECT_FALSE(file_exists(first));
    EXPECT_EQ(plat_key_waiting(), 1);
    EXPECT_EQ(read_file(first).substr(0, 1), "X");
    // Changed after the second snapshot was queued: the file must show the screen as it is when
    // the snapshot is reached.
    display_memory.text[0] = 'Y';
    read_scan();
    EXPECT_EQ(plat_key_waiting(), 0);  // the wait comes before the second snapshot
    EXPECT_FALSE(file_exists(second));
    EXPECT_EQ(plat_key_waiting(), 1);
    EXPECT_EQ(read_file(second).substr(0, 1), "Y");
}

TEST_F(Headless, BreakCallsTheHandlerOnceThenTheDefaultEndsTheProcess) {
    plat_set_break_handler(count_break);
    headless_push_key('a', scan_a, false);
    headless_push_break();
    headless_push_key('b', scan_b, false);
    headless_push_break();
    EXPECT_EQ(read_scan(), 0x1E);
    EXPECT_EQ(breaks_seen, 0);         // not before it is at the front
    // One call does both: it runs the handler for the break, then goes on to find the key b behind
    // it.
    EXPECT_EQ(plat_key_waiting(), 1);  // the test meets the break first
    EXPECT_EQ(breaks_seen, 1);
    EXPECT_EQ(read_scan(), 0x30);
    // The handler did not install itself again: the second break is the default.
    try {
        plat_key_waiting();
        FAIL() << "the process should have ended";
    } catch (const ExitCalled& e) {
        // The usual status for a process ended by a signal: 128 plus the signal's number.
        EXPECT_EQ(e.status, 128 + SIGINT);
    }
    EXPECT_EQ(breaks_seen, 1);
}

TEST_F(Headless, KeysRunningOutWriteTheScreenAndEndWithStatus3) {
    const std::string screen = folder + "/end.cells";
    headless_set_screen_file(screen.c_str());
    display_memory.text[2] = 'Z';
    testing::internal::CaptureStderr();
    try {
        // Unlike a key test, which answers 0 on an empty script, a read has nothing to return and
        // ends the process.
        read_scan();
        // Ends the capture before FAIL returns from the test, or it would stay active for the
        // tests after it.
        testing::internal::GetCapturedStderr();
        FAIL() << "the process should have ended";
    } catch (const ExitCalled& e) {
        EXPECT_EQ(e.status, 3);
    }
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "vorkas-script: keys ran out\n");
    std::string cells = read_file(screen);
    ASSERT_EQ(cells.size(), 4000u);
    EXPECT_EQ(cells[2], 'Z');
}

TEST_F(Headless, ClockEquipmentAndStdout) {
    EXPECT_EQ(plat_equipment_list() & 0x30, 0x20);
    // The value lands in bits 4 and 5: 3 shifted left by four is 0x30.
    headless_set_equipment(3);
    EXPECT_EQ(plat_equipment_list() & 0x30, 0x30);
    EXPECT_EQ(plat_clock_seconds(), 0);
    EXPECT_EQ(plat_clock_seconds(), 0);
    // A start and a step: each call returns the present value, then adds 7.
    headless_set_clock(100, 7);
    EXPECT_EQ(plat_clock_seconds(), 100);
    EXPECT_EQ(plat_clock_seconds(), 107);
    EXPECT_EQ(plat_clock_seconds(), 114);
    headless_set_clock(2147483647, 1);  // wraps, no overflow
    EXPECT_EQ(plat_clock_seconds(), 2147483647);
    // Written as a subtraction because 2147483648 does not fit an int.
    EXPECT_EQ(plat_clock_seconds(), -2147483647 - 1);
    plat_write_stdout("ab\a", 3);
    plat_write_stdout("c", 1);
    EXPECT_EQ(headless_stdout(), "ab\ac");
    try {
        plat_exit(5);
    } catch (const ExitCalled& e) {
        EXPECT_EQ(e.status, 5);
    }
}

TEST_F(Headless, PrinterAppendsBytesAndReportsAFailedFile) {
    const std::string path = folder + "/out.prn";
    write_file(path, "old");
    headless_set_printer_file(path.c_str());
    EXPECT_EQ(plat_printer_byte(0x1B), 0x90);
    EXPECT_EQ(plat_printer_byte(0x00), 0x90);
    EXPECT_EQ(plat_printer_byte('K'), 0x90);
    // The length is given because the string holds a zero byte. The file is read while still set
    // as the printer's, so each byte must already have reached it.
    EXPECT_EQ(read_file(path), std::string("old\x1B\0K", 6));
    // The folder does not exist, so the file cannot be opened; the failure shows in the status of
    // the next byte.
    headless_set_printer_file((folder + "/missing/out.prn").c_str());
    EXPECT_EQ(plat_printer_byte('x'), 0x08);
}

}  // namespace
