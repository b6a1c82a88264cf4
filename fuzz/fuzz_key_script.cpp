// Arbitrary text as a key script through parse_key_script, and the keys it
// yields through the message-line dialogues (prompt_line, ask_yes_no),
// whose results are checked against a model of the dialogue written here.
#include <unistd.h>

#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "fuzz/fuzz_check.h"
#include "platform/common/key_script.h"
#include "platform/headless/headless.h"
#include "platform/platform.h"
#include "screen/ega.h"
#include "screen/keyboard.h"
#include "screen/text.h"
#include "screen/video_bios.h"

namespace {

struct Key {
    uint8_t ascii, scan;
    bool shift;
};

bool acceptable(char c, bool numeric) {
    if (numeric) return (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.' || c == 'E';
    return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

// What one prompt_line makes of keys from `at`: the result, the text, the
// beeps, and where it stopped (just after its Enter).
struct Entry {
    int result;
    std::string text;
    int beeps;
    size_t next;
};

Entry model_prompt(const std::vector<Key>& keys, size_t at, int size, bool numeric) {
    Entry e{0, "", 0, at};
    for (; e.next < keys.size(); ++e.next) {
        char c = static_cast<char>(keys[e.next].ascii);
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
        if (c == 13) {
            ++e.next;
            e.result = e.text.empty() ? 0 : 1;
            return e;
        }
        if (acceptable(c, numeric) && static_cast<int>(e.text.size()) < size - 1) {
            e.text += c;
        } else if (c == 8 && !e.text.empty()) {
            e.text.pop_back();
        } else {
            ++e.beeps;
        }
    }
    fault("the model ran out of keys");
}

int bells(const std::string& out) {
    int n = 0;
    for (char c : out) n += c == '\a';
    return n;
}

void check_script(const std::string& text, std::vector<ScriptItem>& items) {
    // A failed parse adds nothing; its message names the token in plain
    // printable characters.
    ScriptItem sentinel{};
    sentinel.kind = ScriptItem::wait;
    sentinel.wait_count = 7;
    items.assign(1, sentinel);
    std::string error;
    const bool ok = parse_key_script(text, items, error);
    if (!ok) {
        check(items.size() == 1, "a failed parse left items behind");
        check(!error.empty(), "a failed parse without a message");
        for (char c : error) check(c >= 0x20 && c < 0x7F, "unprintable byte in the message");
    }
    check(!items.empty() && items[0].kind == ScriptItem::wait && items[0].wait_count == 7,
          "the items before the script were touched");
    for (size_t i = 1; i < items.size(); ++i) {
        const ScriptItem& item = items[i];
        switch (item.kind) {
            case ScriptItem::key:
                check(item.scan != 0, "a key without a scan code");
                break;
            case ScriptItem::wait:
                check(item.wait_count >= 0, "a negative wait");
                break;
            case ScriptItem::snap:
                check(!item.file.empty() && item.file.find('\0') == std::string::npos, "snap file");
                break;
            case ScriptItem::control_break:
            case ScriptItem::close_window:
                break;
            case ScriptItem::end_signal:
                check(item.signal_number == SIGHUP || item.signal_number == SIGTERM,
                      "a signal other than HUP or TERM");
                break;
            case ScriptItem::click:
            case ScriptItem::drag:
                check(item.x0 >= 0 && item.x0 < screen_width_px && item.x1 >= 0 &&
                          item.x1 < screen_width_px && item.y0 >= 0 && item.y0 < screen_height_px &&
                          item.y1 >= 0 && item.y1 < screen_height_px,
                      "pointer pixels off the screen");
                break;
            default:
                fault("an item of no kind");
        }
    }
    items.erase(items.begin());
}

void fresh_machine() { start_headless_graphics(); }

// Prompts of every length the program uses and longer, so that a field
// that runs off the right of the screen is tried too.
const char* const prompts[] = {
    "", "Load file: ", "Save in file: ", "Look in which picture (default VORKAS)? ",
    "A prompt long enough to push the entry field past column 79: "};

void run_dialogues(const std::vector<ScriptItem>& items, uint8_t choice, uint8_t prompt_choice) {
    std::vector<Key> keys;
    for (const ScriptItem& item : items)
        if (item.kind == ScriptItem::key && keys.size() < 4096)
            keys.push_back({item.ascii, item.scan, item.shift});

    fresh_machine();
    const bool yes_no = (choice & 1) != 0;
    const bool numeric = (choice & 2) != 0;
    const int size = 1 + (choice >> 2) % 40;  // 1..40; the program uses 9 and 20
    const char* prompt = prompts[prompt_choice % (sizeof prompts / sizeof prompts[0])];

    // A final key that ends any dialogue left open, so keys never run out.
    if (yes_no)
        keys.push_back({'y', 21, false});
    else {
        keys.push_back({'a', 30, false});
        keys.push_back({13, 28, false});
    }
    for (const Key& k : keys) headless_push_key(k.ascii, k.scan, k.shift);

    // Every dialogue takes at least one key and the final key ends any
    // dialogue, so the keys bound the loop: no cap on the dialogues, which
    // would leave keys unread on a long script and fail for nothing.
    size_t at = 0;
    while (at < keys.size()) {
        const size_t bells_before = static_cast<size_t>(bells(headless_stdout()));
        if (yes_no) {
            const int16_t answer = ask_yes_no("Are you sure (Y/N)?");
            size_t stop = at;
            while (keys[stop].scan != 21 && keys[stop].scan != 49) ++stop;
            check(answer == (keys[stop].scan == 21 ? 1 : 0), "ask_yes_no answered another key");
            check(static_cast<size_t>(bells(headless_stdout())) - bells_before == 1 + stop - at,
                  "ask_yes_no rang a bell too many or too few");
            at = stop + 1;
        } else {
            char buffer[64], original[64];
            std::memset(buffer, '#', sizeof buffer);
            std::memcpy(buffer, "OLD", 4);
            std::memcpy(original, buffer, sizeof buffer);
            const int16_t result =
                prompt_line(buffer, static_cast<int16_t>(size), prompt, numeric ? 1 : 0);
            const Entry want = model_prompt(keys, at, size, numeric);
            check(result == want.result, "prompt_line's result");
            if (result)
                check(buffer == want.text, "prompt_line's text");
            else
                check(std::strcmp(buffer, "OLD") == 0, "a cancelled entry changed the buffer");
            for (size_t i = static_cast<size_t>(size); i < sizeof buffer; ++i)
                check(buffer[i] == original[i], "prompt_line wrote past the buffer");
            check(static_cast<int>(static_cast<size_t>(bells(headless_stdout())) - bells_before) ==
                      want.beeps,
                  "prompt_line's beeps");
            at = want.next;
        }
        check(std::memchr(message_buffer, '\0', message_buffer_size) != nullptr,
              "message_buffer not terminated");
    }
    check(plat_key_waiting() == 0, "keys left after the last dialogue");
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    static char folder[] = "/tmp/vorkas-fuzz-keys-XXXXXX";
    if (mkdtemp(folder) == nullptr || chdir(folder) != 0) fault("no private folder");
    std::atexit([] { std::filesystem::remove_all(folder); });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    // The first two bytes pick the dialogue and its prompt; the rest is the
    // script.
    const std::string text(reinterpret_cast<const char*>(data) + 2, size - 2);
    std::vector<ScriptItem> items;
    check_script(text, items);
    // Each token on its own, as the command line passes them.
    {
        std::vector<ScriptItem> one;
        std::string error;
        parse_key_token(text, one, error);
    }
    try {
        run_dialogues(items, data[0], data[1]);
    } catch (const ExitCalled& ended) {
        std::fprintf(stderr, "fuzz_key_script: the program ended with status %d\n", ended.status);
        std::abort();
    }
    return 0;
}
