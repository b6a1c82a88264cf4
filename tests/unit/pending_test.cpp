// The calls platform.h promises at the next platform call, as every back
// end delivers them: an end signal before a break, a break's handler reset
// before it runs, a close with no handler taken as a break.
#include "platform/common/pending.h"

#include <gtest/gtest.h>

#include <string>

namespace {

std::string calls;

void on_break(int signal_number) { calls += "break" + std::to_string(signal_number) + " "; }
void on_break_again(int signal_number) {
    on_break(signal_number);
    pending_set_break_handler(on_break_again);
}
void on_end(int signal_number) { calls += "end" + std::to_string(signal_number) + " "; }
void on_close() { calls += "close "; }
void on_default_close() { calls += "default-close "; }

class Pending : public ::testing::Test {
protected:
    void SetUp() override {
        pending_reset();
        calls.clear();
    }
    void TearDown() override { pending_reset(); }
};

TEST_F(Pending, NothingRunsUntilItIsDelivered) {
    pending_set_break_handler(on_break);
    pending_set_end_handler(on_end);
    pending_set_close_handler(on_close);
    pending_note_close();
    pending_note_break();
    pending_note_end_signal(15);
    EXPECT_EQ(calls, "");
    pending_deliver();
    EXPECT_EQ(calls, "end15 break2 ");
    pending_deliver_close();
    EXPECT_EQ(calls, "end15 break2 close ");
    // Each was delivered once.
    pending_deliver();
    pending_deliver_close();
    EXPECT_EQ(calls, "end15 break2 close ");
}

TEST_F(Pending, ABreakHandlerIsResetBeforeItRunsAsWithSignal) {
    pending_set_break_handler(on_break_again);
    for (int i = 0; i < 3; ++i) {
        pending_note_break();
        pending_deliver_break();
    }
    EXPECT_EQ(calls, "break2 break2 break2 ");
    pending_set_break_handler(on_break);
    pending_note_break();
    pending_deliver_break();
    EXPECT_EQ(calls, "break2 break2 break2 break2 ");
    // The handler is gone now: the next break ends the process as the
    // interrupt does (without a back end's own way, with status 130).
    EXPECT_EXIT(
        {
            pending_set_default_break(nullptr);
            pending_note_break();
            pending_deliver_break();
        },
        ::testing::ExitedWithCode(130), "");
}

TEST_F(Pending, ACloseWithoutItsHandlerIsTheDefaultCloseOrABreak) {
    // In a child: the back ends' own defaults are not to be lost here.
    EXPECT_EXIT(
        {
            pending_set_break_handler(on_break);
            pending_set_default_close(on_default_close);
            pending_note_close();
            pending_deliver_close();
            const bool by_default = calls == "default-close ";
            pending_set_default_close(nullptr);
            pending_note_close();
            pending_deliver_close();
            _exit(by_default && calls == "default-close break2 " ? 3 : 4);
        },
        ::testing::ExitedWithCode(3), "");
}

TEST_F(Pending, AnEndSignalWithoutAHandlerIsDropped) {
    pending_note_end_signal(1);
    pending_deliver();
    pending_set_end_handler(on_end);
    pending_deliver();
    EXPECT_EQ(calls, "");
    pending_note_end_signal(1);
    pending_deliver_end_signal();
    EXPECT_EQ(calls, "end1 ");
}

}  // namespace
