/*
 * Pins down how key script text becomes ScriptItem lists, through parse_key_token for one token
 * and parse_key_script for a whole text. The first test fixes token meanings against literal
 * values. The script test then takes the token parser as its reference, so a wrong keystroke shows
 * up in the first test, not there. The other tests cover refused input and random bytes.
 */
#include "platform/common/key_script.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace {

// The kind decides which other members count: ascii, scan and shift for a key, wait_count for a
// wait, file for a snap, none for a control_break.
struct Expected {
    ScriptItem::Kind kind;
    uint8_t ascii;
    uint8_t scan;
    bool shift;
    int wait_count;
    std::string file;
};

Expected key(uint8_t a, uint8_t s, bool shift = false) {
    return {ScriptItem::key, a, s, shift, 0, ""};
}

// A failed ASSERT_EQ returns from this helper alone, not from the calling test. It keeps the loop
// within both vectors, but a caller that indexes the items afterwards needs its own size check.
void expect_items(const std::vector<ScriptItem>& got, const std::vector<Expected>& want) {
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < got.size(); ++i) {
        SCOPED_TRACE("item " + std::to_string(i));
        EXPECT_EQ(got[i].kind, want[i].kind);
        if (want[i].kind == ScriptItem::key) {
            EXPECT_EQ(got[i].ascii, want[i].ascii);
            EXPECT_EQ(got[i].scan, want[i].scan);
            EXPECT_EQ(got[i].shift, want[i].shift);
        }
        if (want[i].kind == ScriptItem::wait) {
            EXPECT_EQ(got[i].wait_count, want[i].wait_count);
        }
        if (want[i].kind == ScriptItem::snap) {
            EXPECT_EQ(got[i].file, want[i].file);
        }
    }
}

TEST(KeyScript, TokensBecomeKeystrokes) {
    // In Shift++ the first plus separates and the second is the key. KP8 and Up share scan 0x48
    // and differ in ascii. A lone quote is the quote key, while a pair of quotes is text of length
    // zero and yields no item.
    struct Case {
        const char* token;
        std::vector<Expected> items;
    } cases[] = {
        {"a", {key(0x61, 0x1E)}},
        {"A", {key(0x41, 0x1E, true)}},
        {"_", {key(0x5F, 0x0C, true)}},
        {"+", {key(0x2B, 0x0D, true)}},
        {"-", {key(0x2D, 0x0C)}},
        {"\"", {key(0x22, 0x28, true)}},
        {"Enter", {key(0x0D, 0x1C)}},
        {"Esc", {key(0x1B, 0x01)}},
        {"Backspace", {key(0x08, 0x0E)}},
        {"Tab", {key(0x09, 0x0F)}},
        {"Space", {key(0x20, 0x39)}},
        {"Up", {key(0, 0x48)}},
        {"Down", {key(0, 0x50)}},
        {"Left", {key(0, 0x4B)}},
        {"Right", {key(0, 0x4D)}},
        {"Home", {key(0, 0x47)}},
        {"End", {key(0, 0x4F)}},
        {"PgUp", {key(0, 0x49)}},
        {"PgDn", {key(0, 0x51)}},
        {"Ins", {key(0, 0x52)}},
        {"Del", {key(0, 0x53)}},
        {"F1", {key(0, 0x3B)}},
        {"F10", {key(0, 0x44)}},
        {"KP8", {key(0x38, 0x48)}},
        {"KP5", {key(0x35, 0x4C)}},
        {"KP0", {key(0x30, 0x52)}},
        {"Centre", {key(0, 0x4C)}},
        {"KPMinus", {key(0x2D, 0x4A)}},
        {"KPPlus", {key(0x2B, 0x4E)}},
        {"Shift+Up", {key(0, 0x48, true)}},
        {"Shift+a", {key(0x41, 0x1E, true)}},
        {"Ctrl+a", {key(0x01, 0x1E)}},
        {"Alt+q", {key(0x00, 0x10)}},
        {"Shift+Alt+y", {key(0x00, 0x15, true)}},
        {"Alt+Shift+y", {key(0x00, 0x15, true)}},
        {"Shift++", {key(0x2B, 0x0D, true)}},
        {"Ctrl+Break", {{ScriptItem::control_break, 0, 0, false, 0, ""}}},
        {"\"a B\"", {key(0x61, 0x1E), key(0x20, 0x39), key(0x42, 0x30, true)}},
        {"\"\"", {}},
        {"@wait=0", {{ScriptItem::wait, 0, 0, false, 0, ""}}},
        {"@wait=2147483647", {{ScriptItem::wait, 0, 0, false, 2147483647, ""}}},
        {"@snap=out/x.png", {{ScriptItem::snap, 0, 0, false, 0, "out/x.png"}}},
        {"@snap=g.idx", {{ScriptItem::snap, 0, 0, false, 0, "g.idx"}}},
        {"@snap=t.cells", {{ScriptItem::snap, 0, 0, false, 0, "t.cells"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.token);
        std::vector<ScriptItem> items;
        std::string error;
        ASSERT_TRUE(parse_key_token(c.token, items, error)) << error;
        expect_items(items, c.items);
    }
}

TEST(KeyScript, BadTokensAreNamedAndAddNothing) {
    // Names are case sensitive, a modifier needs a key after it, Break needs Ctrl, and several
    // characters need quotes. The long @wait number exceeds 2147483647, the largest count accepted
    // above.
    const char* bad[] = {
        "enter",
        "ENTER",
        "F11",
        "F0",
        "KP10",
        "Shift",
        "Shift+",
        "Ctrl+",
        "Break",
        "Alt+Break",
        "Hyper+a",
        "Shift+ab",
        "ab",
        "\"abc",
        "\"a\tb\"",
        "@wait=",
        "@wait=-1",
        "@wait=1x",
        "@wait=99999999999",
        "@snap=",
        "@snap=x.bmp",
        "@sleep=3",
        "\x01",
        "\xC3\xA9",
        "",
    };
    for (const char* token : bad) {
        SCOPED_TRACE(token);
        std::vector<ScriptItem> items(1);  // what was there stays as it was
        std::string error;
        EXPECT_FALSE(parse_key_token(token, items, error));
        EXPECT_EQ(items.size(), 1u);
        EXPECT_FALSE(error.empty());
        bool plain = true;
        // A byte such as 0xC3 fails here whether char is signed or not, being either negative or
        // too large. Tokens with such bytes or control bytes skip the name check, because messages
        // hold printable ASCII only.
        for (const char* p = token; *p; ++p) plain = plain && *p >= 0x20 && *p < 0x7F;
        if (plain) {
            EXPECT_NE(error.find(token), std::string::npos) << error;
        }
    }
}

// A script is the sequence of its tokens: the result equals the tokens
// parsed one by one.
TEST(KeyScript, ScriptsSplitOnWhiteSpaceWithCommentsAndQuotedText) {
    // Quotes inside a comment open nothing, CR LF separates like a space, and a quote followed by
    // a space is the quote key, not the start of text. The last token ends with the string,
    // without a newline.
    const std::string script =
        "# a comment line\n"
        "a   Enter\t\"x y\" # trailing comment with Enter and \"quotes\"\n"
        "\n"
        "\"#not a comment\" @wait=3\r\n"
        "  Shift+Up @snap=s.png\n"
        "#\n"
        "\" Ctrl+Break";
    const std::vector<std::string> tokens = {
        "a",        "Enter",       "\"x y\"", "\"#not a comment\"", "@wait=3",
        "Shift+Up", "@snap=s.png", "\"",      "Ctrl+Break"};
    std::vector<ScriptItem> items, one_by_one;
    std::string error;
    ASSERT_TRUE(parse_key_script(script, items, error)) << error;
    for (const std::string& t : tokens) ASSERT_TRUE(parse_key_token(t, one_by_one, error)) << t;
    std::vector<Expected> want;
    for (const ScriptItem& i : one_by_one)
        want.push_back({i.kind, i.ascii, i.scan, i.shift, i.wait_count, i.file});
    expect_items(items, want);
    // The quoted x y gives 3 items and the 14 characters of the quoted # text give 14, for 24 in
    // all. That text fills indexes 5 to 18, so the wait lands at 19. Asserting the size keeps both
    // lookups below in range.
    ASSERT_EQ(items.size(), 1u + 1 + 3 + 14 + 1 + 1 + 1 + 1 + 1);
    EXPECT_EQ(items[5].ascii, '#');  // a quoted # is typed, not a comment
    EXPECT_EQ(items[19].wait_count, 3);
}

TEST(KeyScript, AScriptWithAnErrorAddsNothingAndNamesTheToken) {
    const char* scripts[] = {"a b Bogus c", "a \"open quote\nb", "a \"x\"y b", "@wait=q"};
    // Matched by index with scripts. Characters stuck to a closing quote belong to the same token
    // and spoil it.
    const char* named[] = {"Bogus", "\"open quote", "\"x\"y", "@wait=q"};
    for (size_t i = 0; i < std::size(scripts); ++i) {
        SCOPED_TRACE(scripts[i]);
        std::vector<ScriptItem> items;
        std::string error;
        EXPECT_FALSE(parse_key_script(scripts[i], items, error));
        // The valid tokens before the bad one must not reach the caller either.
        EXPECT_TRUE(items.empty());
        EXPECT_NE(error.find(named[i]), std::string::npos) << error;
    }
}

// Arbitrary bytes: the parser always answers, and an answer of failure
// always comes with a message.
TEST(KeyScript, ArbitraryInputIsAnsweredWithoutHarm) {
    // A fixed seed and raw generator output give the same inputs on each run, so a failing round
    // can be repeated.
    std::mt19937 random(12345);
    // Even rounds draw from these characters, which can form near-valid tokens; odd rounds take
    // arbitrary byte values.
    const std::string alphabet = "aA+\"#@=\n \t\rShiftCtrlAltBreakwaitsnap.png0123456789\x01\xff";
    for (int round = 0; round < 2000; ++round) {
        std::string text;
        int length = static_cast<int>(random() % 40);
        for (int i = 0; i < length; ++i)
            text += round % 2 ? static_cast<char>(random() & 0xFF)
                              : alphabet[random() % alphabet.size()];
        std::vector<ScriptItem> items;
        std::string error;
        bool ok = parse_key_script(text, items, error);
        if (!ok) {
            EXPECT_FALSE(error.empty());
            EXPECT_TRUE(items.empty());
        }
        for (char c : error) EXPECT_TRUE(c >= 0x20 && c < 0x7F) << "control byte in message";
        ok = parse_key_token(text, items, error);
        if (!ok) {
            EXPECT_FALSE(error.empty());
        }
    }
}

}  // namespace
