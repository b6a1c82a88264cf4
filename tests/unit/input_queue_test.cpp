// The window back ends' keyboard buffer and drag rule: 16 entries for keys
// and pointer actions together, a full buffer losing what comes (a drag's
// move replacing the move before it), and a press becoming a click or a
// drag shown as it goes.
#include "platform/common/input_queue.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// The queue as letters: k for a key (its ASCII), c, d, m, v for a click, a
// drag, a mark and a move, each with its x0.
std::string drain() {
    std::string out;
    while (!input_empty()) {
        const Input input = input_take();
        if (!input.pointer) {
            out += static_cast<char>(input.key.ascii);
        } else {
            out += "cdmv"[input.action.kind];
            out += std::to_string(input.action.x0);
        }
        out += ' ';
    }
    return out;
}

class InputQueue : public ::testing::Test {
protected:
    void SetUp() override { input_clear(); }
    void TearDown() override { input_clear(); }
};

TEST_F(InputQueue, KeysAndPointerActionsShareTheBiossSixteenEntries) {
    struct Case {
        const char* what;
        int keys_before, clicks, keys_after;
        const char* expected;
    } cases[] = {
        {"sixteen keys are kept", 16, 0, 0, "a b c d e f g h i j k l m n o p "},
        {"the seventeenth key is lost", 17, 0, 0, "a b c d e f g h i j k l m n o p "},
        {"clicks take entries as keys do", 14, 2, 1, "a b c d e f g h i j k l m n c0 c1 "},
        {"a click into a full buffer is lost", 16, 1, 0, "a b c d e f g h i j k l m n o p "},
        {"a key after pointer actions", 1, 15, 2,
         "a c0 c1 c2 c3 c4 c5 c6 c7 c8 c9 c10 c11 c12 c13 c14 "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        input_clear();
        char next = 'a';
        for (int i = 0; i < c.keys_before; ++i)
            input_put_key(BiosKey{static_cast<uint8_t>(next++), 0});
        for (int i = 0; i < c.clicks; ++i) {
            pointer_press(0, 0, true, i, 0);
            pointer_release(i, 0);
        }
        for (int i = 0; i < c.keys_after; ++i)
            input_put_key(BiosKey{static_cast<uint8_t>(next++), 0});
        EXPECT_EQ(drain(), c.expected);
    }
}

TEST_F(InputQueue, TheMovesOfADragReplaceOneAnother) {
    pointer_press(10, 10, true, 5, 5);
    pointer_motion(20, 10, 8, 5);  // past the slop: the mark, then a move
    pointer_motion(30, 10, 12, 5);
    pointer_motion(40, 10, 16, 5);
    input_put_key(BiosKey{'x', 0});
    pointer_motion(50, 10, 20, 5);  // after a key: a move of its own
    pointer_release(21, 5);
    EXPECT_EQ(drain(), "m5 v16 x v21 ");
}

TEST_F(InputQueue, AFullBufferStillTakesADragsLastPlace) {
    for (int i = 0; i < 14; ++i) input_put_key(BiosKey{'k', 0});
    pointer_press(0, 0, true, 1, 1);
    pointer_motion(10, 0, 2, 1);  // mark and move: 16 entries
    pointer_motion(20, 0, 3, 1);
    pointer_release(4, 1);
    std::string expected;
    for (int i = 0; i < 14; ++i) expected += "k ";
    EXPECT_EQ(drain(), expected + "m1 v4 ");
}

TEST_F(InputQueue, APressBecomesAClickOrADragByHowFarItWandered) {
    struct Case {
        const char* what;
        bool on_screen;
        std::vector<double> moves;  // x of each motion, y staying at 0
        const char* expected;
    } cases[] = {
        {"no motion: a click at the press", true, {}, "c7 "},
        {"within 4 units: still a click", true, {2, 3.9, 1}, "c7 "},
        {"4 units: a drag", true, {4}, "m7 v9 "},
        {"a drag that comes back is still a drag", true, {10, 0}, "m7 v9 "},
        {"a press off the screen does nothing", false, {10, 20}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        input_clear();
        pointer_press(0, 0, c.on_screen, 7, 0);
        for (double x : c.moves) pointer_motion(x, 0, 8, 0);
        EXPECT_EQ(pointer_held(), c.on_screen);
        pointer_release(9, 0);
        EXPECT_FALSE(pointer_held());
        EXPECT_EQ(drain(), c.expected);
    }
}

TEST_F(InputQueue, PointerActionsAreDroppedWhereOnlyKeysCount) {
    pointer_press(0, 0, true, 1, 0);
    pointer_release(1, 0);
    input_put_key(BiosKey{'q', 0x10});
    pointer_press(0, 0, true, 2, 0);
    pointer_release(2, 0);
    input_drop_leading_pointer_actions();
    EXPECT_EQ(drain(), "q c2 ");
}

}  // namespace
