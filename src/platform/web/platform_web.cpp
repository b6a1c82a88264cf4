// The browser back end: the screen on a canvas, the keyboard from the page's
// key events (through the same key table as the window), the bell through
// Web Audio, the picture folder in the browser's storage.
//
// Two builds. vorkas-web runs the program on the page's own thread under
// Asyncify: a wait for a key sleeps, which hands the browser its turn, and
// long computations yield now and then. vorkas-web-mt (VORKAS_WEB_PROGRAM_THREAD)
// runs it on a thread of its own, so that the page's thread never waits:
// there a wait blocks the program's thread until the page has something for
// it. Both pass everything between the page and the program the same way:
//   page -> program  the page's events (keys, the pointer, Ctrl-Break) in a
//                    ring the program drains at each of its platform calls
//   program -> page  each frame with all the page reads of it (the screen's
//                    memory and colours, the title, the picture's fields) in
//                    one slot the page takes, and calls on the page's thread
//                    for the rest (output, notices, storage, the end)
// The page's event handlers run on its own thread and touch only the ring
// and a few atomic flags; the system's state is the program thread's alone.
//
// Map:
//   the page's side .... the ring, the frame slot, the html5 callbacks
//   keys ............... BIOS (ASCII, scan) pairs from the ring, a script
//                        from the page's ?keys= for tests, the dump when it
//                        has run out
//   storage ............ each save and print job written to the browser's
//                        storage before the program hears it is done
//   the rest ........... clock, printer file, exit, no shell
#include <emscripten.h>
#include <emscripten/html5.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <deque>
#include <iterator>
#include <string>
#include <vector>

#ifdef VORKAS_WEB_PROGRAM_THREAD
#ifndef __EMSCRIPTEN_PTHREADS__
#error "the program's own thread needs a threaded build (-pthread -sPROXY_TO_PTHREAD)"
#endif
#include <emscripten/threading.h>
#endif

#include "platform/common/input_queue.h"
#include "platform/common/key_script.h"
#include "platform/common/keymap.h"
#include "platform/common/pending.h"
#include "platform/common/printer_file.h"
#include "platform/common/screen_image.h"
#include "platform/common/window_view.h"
#include "platform/platform.h"
#include "platform/web/web.h"

// Where the screen's canvas lies in the page's viewport, in CSS pixels (on
// the page's thread). The JavaScript below is kept from the formatter.
// clang-format off
EM_JS(void, canvas_rect, (double* box), {
    const r = document.getElementById("screen").getBoundingClientRect();
    HEAPF64[box >> 3] = r.left;
    HEAPF64[(box >> 3) + 1] = r.top;
    HEAPF64[(box >> 3) + 2] = r.width;
    HEAPF64[(box >> 3) + 3] = r.height;
});
#ifndef VORKAS_WEB_PROGRAM_THREAD
// Writes one file of the folder into the browser's storage as one write;
// 1 once it is stored there, 0 when the storage refused it.
EM_ASYNC_JS(int, store_file_async, (const char* name), {
    return await Module.vorkasStore(UTF8ToString(name));
});
#endif
// clang-format on

namespace {

// ---- the page's side ---------------------------------------------------------------

// Bumped by the page for everything it has for the program (an event, a
// frame taken, a store settled); the program's thread waits on it.
std::atomic<uint32_t> page_news{0};

void tell_program() {
    page_news.fetch_add(1);
#ifdef VORKAS_WEB_PROGRAM_THREAD
    emscripten_futex_wake(&page_news, 1);
#endif
}

void pause_ms(double ms) {
#ifdef VORKAS_WEB_PROGRAM_THREAD
    emscripten_thread_sleep(ms);
#else
    emscripten_sleep(static_cast<unsigned>(ms));
#endif
}

// Until the page has news after seen, or ms have passed. On one thread the
// page's events come only while the program sleeps, a frame's time at most.
void wait_for_page([[maybe_unused]] uint32_t seen, double ms) {
#ifdef VORKAS_WEB_PROGRAM_THREAD
    emscripten_futex_wait(&page_news, seen, ms);
#else
    pause_ms(ms < 20 ? ms : 20);
#endif
}

struct PageEvent {
    enum Kind : uint8_t { key, control_break, press, motion, release } kind;
    bool touch;    // a press: a finger's
    BiosKey bios;  // a key
    double x, y;   // the pointer, in CSS pixels
    int sx, sy;    // and the screen pixel under it
};

// One writer (the page's thread), one reader (the program's). A full ring
// loses what comes, as the keyboard buffer does.
constexpr uint32_t ring_size = 256;
PageEvent ring[ring_size];
std::atomic<uint32_t> ring_written{0}, ring_read{0};

void put_event(const PageEvent& event) {
    const uint32_t written = ring_written.load(std::memory_order_relaxed);
    if (written - ring_read.load(std::memory_order_acquire) == ring_size) return;
    ring[written % ring_size] = event;
    ring_written.store(written + 1, std::memory_order_release);
    tell_program();
}

// The page's view of its keys and pointer, kept on its own thread.
std::atomic<bool> left_shift{false}, right_shift{false};
// The on-screen key pad's one-pixel toggle: the arrows as with Shift held.
std::atomic<bool> pad_shift{false};
bool page_pointer_held = false;  // the rule of pointer_held(), on the page's thread

// What the page shows, and reads for its links and PNGs: one frame in the
// slot at a time, filled by the program while the slot is free and copied
// out by the page, which then frees it.
struct Frame {
    DisplayMemory memory;
    uint8_t rgba[static_cast<size_t>(screen_width_px) * screen_height_px * 4];
    char title[96];
    ShownPicture picture;
};
Frame slot, shown;
std::atomic<bool> slot_full{false};
void (*describe_picture)(ShownPicture*) = nullptr;

// ---- the program's side ------------------------------------------------------------

constexpr double yield_interval_ms = 16;

// The page's ?keys= script: typed before any key of the user's.
std::deque<ScriptItem> script;
bool script_given = false;
bool script_done = false;
bool last_key_scripted_shift = false;

DisplayMemory presented_memory;
std::string title, presented_title;
ShownPicture presented_picture;
bool present_forced = true;
double last_yield_ms = 0;
double pace_start_ms = 0;

bool keys_held = false;
bool keys_typed = false;  // web_type_keys typed some: the page hears when they have run out

// Where the program reads a key without taking the pointer, a tap on the
// screen is this key: it goes on where any key will do (and is refused, as
// any wrong key is, where the program wants a certain one).
constexpr BiosKey tap_key{' ', 0x39};
bool touching = false;  // the pointer's last press was a finger's

// The browser's file system starts with a mask that denies everything, so
// a saved picture could not be read back; a desktop's usual mask instead.
const bool mask_set = (umask(022), true);

// The page's events into the keyboard buffer, in the order they came.
void take_page_events() {
    const uint32_t written = ring_written.load(std::memory_order_acquire);
    for (uint32_t read = ring_read.load(std::memory_order_relaxed); read != written; ++read) {
        const PageEvent& event = ring[read % ring_size];
        switch (event.kind) {
            case PageEvent::key:
                input_put_key(event.bios);
                break;
            case PageEvent::control_break:
                pending_note_break();
                break;
            case PageEvent::press:
                touching = event.touch;
                pointer_press(event.x, event.y, true, event.sx, event.sy);
                break;
            case PageEvent::motion:
                pointer_motion(event.x, event.y, event.sx, event.sy);
                break;
            case PageEvent::release:
                pointer_release(event.sx, event.sy);
                break;
        }
        ring_read.store(read + 1, std::memory_order_release);
    }
}

// ---- the screen ------------------------------------------------------------------

bool same_picture(const ShownPicture& a, const ShownPicture& b) {
    return std::equal(std::begin(a.fields), std::end(a.fields), std::begin(b.fields)) &&
           std::strncmp(a.name, b.name, sizeof a.name) == 0;
}

// Hands the page a frame when anything it shows has changed. A frame the
// page has not taken yet is not overwritten: without must_show the new one
// waits for a later call, with it the program waits for the page.
void present(bool must_show = false) {
    ShownPicture picture{};
    if (describe_picture != nullptr) describe_picture(&picture);
    if (!present_forced &&
        std::memcmp(&display_memory, &presented_memory, sizeof display_memory) == 0 &&
        same_picture(picture, presented_picture) && title == presented_title)
        return;
    for (;;) {
        const uint32_t seen = page_news.load();
        if (!slot_full.load(std::memory_order_acquire)) break;
        if (!must_show) return;
        wait_for_page(seen, INFINITY);
    }
    present_forced = false;
    std::memcpy(&presented_memory, &display_memory, sizeof display_memory);
    presented_picture = picture;
    presented_title = title;
    std::memcpy(&slot.memory, &display_memory, sizeof display_memory);
    slot.picture = picture;
    std::snprintf(slot.title, sizeof slot.title, "%s", title.c_str());
    std::vector<uint32_t> pixels(static_cast<size_t>(screen_width_px) * screen_height_px);
    render_screen_rgb(pixels.data());
    for (size_t i = 0; i < pixels.size(); ++i) {
        slot.rgba[i * 4] = static_cast<uint8_t>(pixels[i] >> 16);
        slot.rgba[i * 4 + 1] = static_cast<uint8_t>(pixels[i] >> 8);
        slot.rgba[i * 4 + 2] = static_cast<uint8_t>(pixels[i]);
        slot.rgba[i * 4 + 3] = 255;
    }
    slot_full.store(true, std::memory_order_release);
    MAIN_THREAD_ASYNC_EM_ASM({ Module.vorkasFrame($0, $1); }, screen_width_px, screen_height_px);
}

// Presents and, on one thread, lets the browser run its events, at most
// once a frame.
void yield_if_due() {
    const double now = emscripten_get_now();
    if (now - last_yield_ms < yield_interval_ms) return;
    present();
#ifndef VORKAS_WEB_PROGRAM_THREAD
    emscripten_sleep(0);
#endif
    last_yield_ms = emscripten_get_now();
}

// ---- control-break and the end -----------------------------------------------------

// The screen as it was at the last key read in graphics mode: Quit leaves
// an empty text screen, and the page shows the last picture instead.
DisplayMemory last_graphics;
bool have_last_graphics = false;

void keep_graphics() {
    if (display_memory.mode == 3) return;
    std::memcpy(&last_graphics, &display_memory, sizeof display_memory);
    have_last_graphics = true;
}

[[noreturn]] void end_process(int status) {
    printer_file_close();
    std::fflush(stdout);
    if (display_memory.mode == 3 && have_last_graphics) {
        std::memcpy(&display_memory, &last_graphics, sizeof display_memory);
        present_forced = true;
    }
    present(true);
    MAIN_THREAD_EM_ASM({ Module.vorkasEnded($0); }, status);
    // The page stays as the program left it; the storage is still written.
#ifdef VORKAS_WEB_PROGRAM_THREAD
    static std::atomic<uint32_t> never{0};
    for (;;) emscripten_futex_wait(&never, 0, INFINITY);
#else
    for (;;) emscripten_sleep(1000);
#endif
}

[[noreturn]] void end_by_break() { end_process(130); }

// ---- keys and the pointer (on the page's thread) -------------------------------------

// The screen pixel under a point of the viewport, in CSS pixels, clamped to
// the screen's edges.
void screen_point(double x, double y, int* sx, int* sy) {
    double box[4];
    canvas_rect(box);
    const ViewRect rect{0, 0, box[2] < 1 ? 1 : static_cast<int>(box[2]),
                        box[3] < 1 ? 1 : static_cast<int>(box[3])};
    const double dx = x - box[0], dy = y - box[1];
    const int px = dx < 0 ? 0 : dx >= rect.w ? rect.w - 1 : static_cast<int>(dx);
    const int py = dy < 0 ? 0 : dy >= rect.h ? rect.h - 1 : static_cast<int>(dy);
    screen_pixel_at(rect, screen_width_px, screen_height_px, px, py, sx, sy);
}

// The pointer by the window's drag rule, at (x, y) in CSS pixels.
void pointer_step(PageEvent::Kind step, double x, double y, bool touch = false) {
    PageEvent event{step, touch, BiosKey{}, x, y, 0, 0};
    screen_point(x, y, &event.sx, &event.sy);
    page_pointer_held = step != PageEvent::release;
    put_event(event);
}

EM_BOOL on_mouse_down(int, const EmscriptenMouseEvent* event, void*) {
    if (event->button != 0) return EM_FALSE;
    pointer_step(PageEvent::press, event->clientX, event->clientY);
    return EM_TRUE;
}

EM_BOOL on_mouse_move(int, const EmscriptenMouseEvent* event, void*) {
    if (!page_pointer_held) return EM_FALSE;
    pointer_step(PageEvent::motion, event->clientX, event->clientY);
    return EM_TRUE;
}

EM_BOOL on_mouse_up(int, const EmscriptenMouseEvent* event, void*) {
    if (event->button != 0 || !page_pointer_held) return EM_FALSE;
    pointer_step(PageEvent::release, event->clientX, event->clientY);
    return EM_TRUE;
}

// A finger on the screen is the pointer: the first touch, by the same rule.
// Handling it keeps the browser from scrolling and from making mouse
// events of it as well.
bool touch_point(const EmscriptenTouchEvent* event, double* x, double* y) {
    for (int i = 0; i < event->numTouches; ++i)
        if (event->touches[i].isChanged) {
            *x = static_cast<double>(event->touches[i].clientX);
            *y = static_cast<double>(event->touches[i].clientY);
            return true;
        }
    return false;
}

EM_BOOL on_touch_start(int, const EmscriptenTouchEvent* event, void*) {
    double x = 0, y = 0;
    if (page_pointer_held || !touch_point(event, &x, &y)) return EM_TRUE;
    pointer_step(PageEvent::press, x, y, true);
    return EM_TRUE;
}

EM_BOOL on_touch_move(int, const EmscriptenTouchEvent* event, void*) {
    double x = 0, y = 0;
    if (page_pointer_held && touch_point(event, &x, &y)) pointer_step(PageEvent::motion, x, y);
    return EM_TRUE;
}

EM_BOOL on_touch_end(int, const EmscriptenTouchEvent* event, void*) {
    double x = 0, y = 0;
    if (page_pointer_held && touch_point(event, &x, &y)) pointer_step(PageEvent::release, x, y);
    return EM_TRUE;
}

void put_key(BiosKey bios) { put_event(PageEvent{PageEvent::key, false, bios, 0, 0, 0, 0}); }

struct NamedCode {
    const char* code;
    HostKey key;
};

const NamedCode named_codes[] = {
    {"Enter", HostKey::enter},
    {"NumpadEnter", HostKey::keypad_enter},
    {"Escape", HostKey::escape},
    {"Backspace", HostKey::backspace},
    {"Tab", HostKey::tab},
    {"Space", HostKey::space},
    {"ArrowUp", HostKey::up},
    {"ArrowDown", HostKey::down},
    {"ArrowLeft", HostKey::left},
    {"ArrowRight", HostKey::right},
    {"Home", HostKey::home},
    {"End", HostKey::end},
    {"PageUp", HostKey::page_up},
    {"PageDown", HostKey::page_down},
    {"Insert", HostKey::insert},
    {"Delete", HostKey::del},
    {"F1", HostKey::f1},
    {"F2", HostKey::f2},
    {"F3", HostKey::f3},
    {"F4", HostKey::f4},
    {"F5", HostKey::f5},
    {"F6", HostKey::f6},
    {"F7", HostKey::f7},
    {"F8", HostKey::f8},
    {"F9", HostKey::f9},
    {"F10", HostKey::f10},
    {"Numpad0", HostKey::keypad0},
    {"Numpad1", HostKey::keypad1},
    {"Numpad2", HostKey::keypad2},
    {"Numpad3", HostKey::keypad3},
    {"Numpad4", HostKey::keypad4},
    {"Numpad5", HostKey::keypad5},
    {"Numpad6", HostKey::keypad6},
    {"Numpad7", HostKey::keypad7},
    {"Numpad8", HostKey::keypad8},
    {"Numpad9", HostKey::keypad9},
    {"NumpadSubtract", HostKey::keypad_minus},
    {"NumpadAdd", HostKey::keypad_plus},
    {"NumpadDecimal", HostKey::keypad_period},
    {"NumpadMultiply", HostKey::keypad_multiply},
    {"NumpadDivide", HostKey::keypad_divide},
};

struct CharacterCode {
    const char* code;
    char ch;
};

// The US keyboard's punctuation keys by their position, as the window takes them.
const CharacterCode character_codes[] = {
    {"Minus", '-'},      {"Equal", '='},     {"BracketLeft", '['}, {"BracketRight", ']'},
    {"Backslash", '\\'}, {"Semicolon", ';'}, {"Quote", '\''},      {"Backquote", '`'},
    {"Comma", ','},      {"Period", '.'},    {"Slash", '/'},
};

// The key an event's code names, and for a printable key its unshifted
// character: a letter by the layout (what the event's key typed), as the
// window takes it, and the other keys by their position.
HostKey host_key_of_code(const char* code, const char* typed, char* ch) {
    *ch = 0;
    if (typed[0] != 0 && typed[1] == 0 &&
        ((typed[0] >= 'a' && typed[0] <= 'z') || (typed[0] >= 'A' && typed[0] <= 'Z'))) {
        *ch = static_cast<char>(typed[0] | 0x20);
        return HostKey::character;
    }
    if (std::strncmp(code, "Key", 3) == 0 && code[3] >= 'A' && code[3] <= 'Z' && code[4] == 0) {
        *ch = static_cast<char>(code[3] - 'A' + 'a');
        return HostKey::character;
    }
    if (std::strncmp(code, "Digit", 5) == 0 && code[5] >= '0' && code[5] <= '9' && code[6] == 0) {
        *ch = code[5];
        return HostKey::character;
    }
    for (const CharacterCode& c : character_codes)
        if (std::strcmp(code, c.code) == 0) {
            *ch = c.ch;
            return HostKey::character;
        }
    for (const NamedCode& n : named_codes)
        if (std::strcmp(code, n.code) == 0) return n.key;
    return HostKey::none;
}

EM_BOOL on_key_down(int, const EmscriptenKeyboardEvent* event, void*) {
    const char* code = event->code;
    if (std::strcmp(code, "ShiftLeft") == 0) left_shift = true;
    if (std::strcmp(code, "ShiftRight") == 0) right_shift = true;
    if (!event->shiftKey) left_shift = right_shift = false;
    if (event->metaKey) return EM_FALSE;  // the desktop's own shortcuts
    // Ctrl+Pause is Break; on the old keyboards Break shared the Scroll Lock key.
    if (event->ctrlKey &&
        (std::strcmp(code, "Pause") == 0 || std::strcmp(code, "ScrollLock") == 0 ||
         std::strcmp(event->key, "Cancel") == 0)) {
        put_event(PageEvent{PageEvent::control_break, false, BiosKey{}, 0, 0, 0, 0});
        return EM_TRUE;
    }
    char ch = 0;
    const HostKey key = host_key_of_code(code, event->key, &ch);
    if (key == HostKey::none) return EM_FALSE;
    uint8_t modifiers = 0;
    if (event->shiftKey) modifiers |= mod_shift;
    if (event->ctrlKey) modifiers |= mod_ctrl;
    if (event->altKey) modifiers |= mod_alt;
    // The page has no Num Lock state of its own: a keypad key that types a
    // digit or the point says it is on.
    if (std::strncmp(code, "Numpad", 6) == 0 && event->key[1] == 0 &&
        ((event->key[0] >= '0' && event->key[0] <= '9') || event->key[0] == '.'))
        modifiers |= mod_num_lock;
    // Caps Lock gives letters as capitals: the event's key says what was typed.
    if (key == HostKey::character && ch >= 'a' && ch <= 'z' && event->key[1] == 0 &&
        event->key[0] >= 'A' && event->key[0] <= 'Z' && !event->shiftKey)
        modifiers |= mod_shift;
    BiosKey bios;
    if (bios_key_of(key, ch, modifiers, &bios)) put_key(bios);
    // The browser's own use of Ctrl+letter (reload, new tab) stays the browser's.
    return (event->ctrlKey && key == HostKey::character) ? EM_FALSE : EM_TRUE;
}

EM_BOOL on_key_up(int, const EmscriptenKeyboardEvent* event, void*) {
    if (std::strcmp(event->code, "ShiftLeft") == 0) left_shift = false;
    if (std::strcmp(event->code, "ShiftRight") == 0) right_shift = false;
    if (!event->shiftKey) left_shift = right_shift = false;
    return EM_FALSE;
}

// ---- the program's platform calls --------------------------------------------------

// A text of the page's (0: its ?keys=, 1: the text after its "#picture=")
// in a malloc'd string, or null without one.
char* page_text(int which) {
    // The formatter would split JavaScript's === and => apart.
    // clang-format off
    const int size = MAIN_THREAD_EM_ASM_INT({
        const text = Module.vorkasText($0);
        return text === null ? 0 : lengthBytesUTF8(text) + 1;
    }, which);
    // clang-format on
    if (size <= 0) return nullptr;
    char* text = static_cast<char*>(std::malloc(static_cast<size_t>(size)));
    if (text == nullptr) return nullptr;
    MAIN_THREAD_EM_ASM({ stringToUTF8(Module.vorkasText($0), $1, $2); }, which, text, size);
    return text;
}

void page_error(const char* text) {
    MAIN_THREAD_EM_ASM({ Module.vorkasError(UTF8ToString($0)); }, text);
}

void start_page() {
    static bool started = false;
    if (started) return;
    started = true;
    pending_set_default_break(end_by_break);
    // The handlers run on the page's thread, where they can keep the
    // browser's own use of an event or not.
    const pthread_t page_thread = EM_CALLBACK_THREAD_CONTEXT_MAIN_BROWSER_THREAD;
    emscripten_set_keydown_callback_on_thread(EMSCRIPTEN_EVENT_TARGET_DOCUMENT, nullptr, EM_TRUE,
                                              on_key_down, page_thread);
    emscripten_set_keyup_callback_on_thread(EMSCRIPTEN_EVENT_TARGET_DOCUMENT, nullptr, EM_TRUE,
                                            on_key_up, page_thread);
    // A drag that begins on the screen goes on, and ends, anywhere on the page.
    const struct {
        const char* target;
        EMSCRIPTEN_RESULT (*listen)(const char*, void*, EM_BOOL, em_mouse_callback_func, pthread_t);
        em_mouse_callback_func handler;
    } mouse[] = {
        {"#screen", emscripten_set_mousedown_callback_on_thread, on_mouse_down},
        {EMSCRIPTEN_EVENT_TARGET_DOCUMENT, emscripten_set_mousemove_callback_on_thread,
         on_mouse_move},
        {EMSCRIPTEN_EVENT_TARGET_DOCUMENT, emscripten_set_mouseup_callback_on_thread, on_mouse_up},
    };
    for (const auto& m : mouse) m.listen(m.target, nullptr, EM_TRUE, m.handler, page_thread);
    const struct {
        EMSCRIPTEN_RESULT (*listen)(const char*, void*, EM_BOOL, em_touch_callback_func, pthread_t);
        em_touch_callback_func handler;
    } touch[] = {
        {emscripten_set_touchstart_callback_on_thread, on_touch_start},
        {emscripten_set_touchmove_callback_on_thread, on_touch_move},
        {emscripten_set_touchend_callback_on_thread, on_touch_end},
        {emscripten_set_touchcancel_callback_on_thread, on_touch_end},
    };
    for (const auto& t : touch) t.listen("#screen", nullptr, EM_TRUE, t.handler, page_thread);
    char* text = page_text(0);
    if (text == nullptr) return;
    script_given = true;
    std::vector<ScriptItem> items;
    std::string error;
    if (!parse_key_script(text, items, error)) {
        const std::string message = "vorkas: keys: " + error;
        page_error(message.c_str());
        items.clear();
    }
    std::free(text);
    script.assign(items.begin(), items.end());
}

// Acts on the breaks and waits at the front of the script, as vorkas-script
// does. True with a scripted key (or, where the caller takes them, a
// pointer action) at the front.
bool reach_script_key(bool for_read, bool pointer = false) {
    while (!script.empty()) {
        ScriptItem& item = script.front();
        switch (item.kind) {
            case ScriptItem::key:
                return true;
            case ScriptItem::click:
            case ScriptItem::drag:
                if (pointer) return true;
                script.pop_front();
                break;
            case ScriptItem::snap:
            // A page has no signals, and no window of its own to close.
            case ScriptItem::end_signal:
            case ScriptItem::close_window:
                script.pop_front();
                break;
            case ScriptItem::control_break:
                script.pop_front();
                pending_note_break();
                pending_deliver_break();
                break;
            case ScriptItem::wait:
                if (!for_read && item.wait_count > 0) {
                    --item.wait_count;
                    return false;
                }
                script.pop_front();
                break;
        }
    }
    return false;
}

// Once the script has run out: the screen's colour numbers for the page's tests.
void report_script_done() {
    if ((!script_given && !keys_typed) || script_done) return;
    script_done = true;
    present(true);
    std::vector<uint8_t> pixels(static_cast<size_t>(screen_width_px) * screen_height_px);
    render_screen_index(pixels.data());
    MAIN_THREAD_EM_ASM({ Module.vorkasKeysDone($0, $1); }, pixels.data(), pixels.size());
}

void platform_call() {
    start_page();
    take_page_events();
    pending_deliver_break();
}

// Writes one file of the folder into the browser's storage as one write;
// 1 once it is stored there, 0 when the storage refused it.
int store_file(const char* name) {
#ifdef VORKAS_WEB_PROGRAM_THREAD
    std::atomic<int> stored{-1};
    // clang-format off
    MAIN_THREAD_EM_ASM({
        const settle = (stored) => Module._web_store_settled($1, stored);
        Module.vorkasStore(UTF8ToString($0)).then(settle, () => settle(0));
    }, name, &stored);
    // clang-format on
    for (;;) {
        const uint32_t seen = page_news.load();
        if (stored.load() >= 0) return stored.load();
        wait_for_page(seen, INFINITY);
    }
#else
    return store_file_async(name);
#endif
}

}  // namespace

// ---- the browser's storage ------------------------------------------------------------
// The folder the program sees is in memory; the browser's storage is the
// user's copy. A save or a print job counts as done only once its file is
// stored; when the storage refuses it (full, or gone) the folder is put back
// as it was, and the program says the file was not saved, as it does for a
// full disk. The linker hands the program's calls to these wrappers
// (-Wl,--wrap in cmake/web.cmake names them by their mangled names).
// NOLINTBEGIN(bugprone-reserved-identifier,readability-identifier-naming): the linker's names
extern "C" {
int __real__Z14plat_save_filePKcPKhm(const char* file_name, const uint8_t* data, size_t size);
void __real__Z18plat_printer_beginv();
int __real__Z16plat_printer_endi(int completed);
}
// NOLINTEND(bugprone-reserved-identifier,readability-identifier-naming)

namespace {

bool read_whole(const char* file_name, std::vector<uint8_t>* out) {
    std::FILE* f = plat_open_read(file_name);
    if (f == nullptr) return false;
    uint8_t buffer[4096];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0)
        out->insert(out->end(), buffer, buffer + n);
    const bool ok = std::ferror(f) == 0;
    std::fclose(f);
    return ok;
}

const char printer_file_name[] = "VORKAS.PRN";
off_t printer_size_before = -1;  // -1: the job makes the file

}  // namespace

// NOLINTBEGIN(bugprone-reserved-identifier,readability-identifier-naming): the linker's names
extern "C" int __wrap__Z14plat_save_filePKcPKhm(const char* file_name, const uint8_t* data,
                                                size_t size) {
    std::vector<uint8_t> before;
    const bool existed = file_name != nullptr && read_whole(file_name, &before);
    if (__real__Z14plat_save_filePKcPKhm(file_name, data, size) == 0) return 0;
    if (store_file(file_name) != 0) return 1;
    if (existed)
        __real__Z14plat_save_filePKcPKhm(file_name, before.data(), before.size());
    else
        unlink(file_name);  // a new file is made under the name as given
    return 0;
}

extern "C" void __wrap__Z18plat_printer_beginv() {
    __real__Z18plat_printer_beginv();
    struct stat st;
    printer_size_before = stat(printer_file_name, &st) == 0 ? st.st_size : -1;
}

extern "C" int __wrap__Z16plat_printer_endi(int completed) {
    if (__real__Z16plat_printer_endi(completed) == 0) return 0;  // the file is as it was
    if (store_file(printer_file_name) != 0) return 1;
    if (printer_size_before < 0)
        unlink(printer_file_name);
    else
        truncate(printer_file_name, printer_size_before);
    return 0;
}
// NOLINTEND(bugprone-reserved-identifier,readability-identifier-naming)

// ---- what the page calls, on its own thread -------------------------------------------

// The frame in the slot, taken: its colours as RGBA for the canvas; null
// when the program has handed over none since the last.
extern "C" EMSCRIPTEN_KEEPALIVE const uint8_t* web_take_frame() {
    if (!slot_full.load(std::memory_order_acquire)) return nullptr;
    std::memcpy(&shown, &slot, sizeof slot);
    slot_full.store(false, std::memory_order_release);
    tell_program();
    return shown.rgba;
}

extern "C" EMSCRIPTEN_KEEPALIVE const char* web_shown_title() { return shown.title; }
extern "C" EMSCRIPTEN_KEEPALIVE int web_shown_mode() { return shown.memory.mode; }

// A store the page has settled: 1 stored, 0 refused.
extern "C" EMSCRIPTEN_KEEPALIVE void web_store_settled(std::atomic<int>* stored, int result) {
    stored->store(result);
    tell_program();
}

// The screen's colour numbers as shown, for the page's tests: the bytes of
// a vorkas-script .idx file.
extern "C" EMSCRIPTEN_KEEPALIVE const uint8_t* web_screen_index() {
    static std::vector<uint8_t> pixels(static_cast<size_t>(screen_width_px) * screen_height_px);
    render_screen_index(shown.memory, pixels.data());
    return pixels.data();
}

void web_shown_screen_rgb(uint32_t* pixels) {
    for (size_t i = 0; i < static_cast<size_t>(screen_width_px) * screen_height_px; ++i)
        pixels[i] = static_cast<uint32_t>(shown.rgba[i * 4]) << 16 |
                    static_cast<uint32_t>(shown.rgba[i * 4 + 1]) << 8 | shown.rgba[i * 4 + 2];
}

const ShownPicture& web_shown_picture() { return shown.picture; }

// A key of the page's on-screen key pad, named as a key event's code names
// it ("KeyA", "Digit1", "ArrowUp", "Enter", "Minus", ...), with Shift or
// without. The arrows take Shift from the pad's one-pixel toggle.
extern "C" EMSCRIPTEN_KEEPALIVE void web_pad_key(const char* code, int shift) {
    char ch = 0;
    const HostKey key = host_key_of_code(code, "", &ch);
    const bool arrow =
        key == HostKey::up || key == HostKey::down || key == HostKey::left || key == HostKey::right;
    BiosKey bios;
    if (bios_key_of(key, ch, (shift != 0 || (arrow && pad_shift)) ? mod_shift : 0, &bios))
        put_key(bios);
}

extern "C" EMSCRIPTEN_KEEPALIVE void web_pad_shift(int on) { pad_shift = on != 0; }

// ---- the platform interface ------------------------------------------------------

int plat_read_key_or_pointer(uint8_t* ascii, uint8_t* scan, PointerAction* action) {
    platform_call();
    keep_graphics();
    const bool pointer = action != nullptr;
    if (reach_script_key(true, pointer)) {
        const ScriptItem item = script.front();
        script.pop_front();
        if (item.kind == ScriptItem::click || item.kind == ScriptItem::drag) {
            action->kind =
                item.kind == ScriptItem::click ? PointerAction::click : PointerAction::drag;
            action->x0 = item.x0;
            action->y0 = item.y0;
            action->x1 = item.x1;
            action->y1 = item.y1;
            return 1;
        }
        last_key_scripted_shift = item.shift;
        *ascii = item.ascii;
        *scan = item.scan;
        return 0;
    }
    report_script_done();
    for (;;) {
        const uint32_t seen = page_news.load();
        take_page_events();
        pending_deliver_break();
        while (!input_empty()) {
            const Input input = input_take();
            if (input.pointer && pointer) {
                *action = input.action;
                return 1;
            }
            // A tap is a key where the pointer is not taken; a drag, and
            // the mouse as in the window, are nothing there.
            if (input.pointer && (input.action.kind != PointerAction::click || !touching)) continue;
            const BiosKey key = input.pointer ? tap_key : input.key;
            last_key_scripted_shift = false;
            *ascii = key.ascii;
            *scan = key.scan;
            return 0;
        }
        present(true);
        wait_for_page(seen, INFINITY);
        last_yield_ms = emscripten_get_now();
    }
}

void plat_read_key(uint8_t* ascii, uint8_t* scan) {
    plat_read_key_or_pointer(ascii, scan, nullptr);
}

// The title goes to the page with the next frame.
void plat_show_picture(const char* name, int rows_done, int rows_total) {
    title = window_title(name, rows_done, rows_total);
}

uint8_t plat_shift_flags() {
    platform_call();
    if (last_key_scripted_shift || pad_shift) return 0x02;
    return static_cast<uint8_t>((right_shift ? 0x01 : 0) | (left_shift ? 0x02 : 0));
}

int plat_key_waiting() {
    platform_call();
    if (keys_held) {
        yield_if_due();
        return 0;
    }
    if (reach_script_key(false)) return 1;
    if (!script.empty()) return 0;  // a scripted wait answers "no key"
    yield_if_due();
    take_page_events();
    pending_deliver_break();
    input_drop_leading_pointer_actions();
    return input_empty() ? 0 : 1;
}

void web_hold_keys(bool hold) { keys_held = hold; }

char* web_page_link() { return page_text(1); }

void web_notice(const char* text) { page_error(text); }

void web_describe_picture(void (*describe)(ShownPicture* out)) { describe_picture = describe; }

void web_type_keys(const char* text) {
    platform_call();
    std::vector<ScriptItem> items;
    std::string error;
    if (!parse_key_script(text, items, error)) return;
    script.insert(script.end(), items.begin(), items.end());
    keys_typed = true;
}

void plat_pace(int step, int steps) {
    platform_call();
    if (steps <= 0) return;
    const double now = emscripten_get_now();
    if (step == 0) pace_start_ms = now;
    const double target = pace_start_ms + 1000.0 * (step + 1) / steps;
    // Sleeps only in whole frames, so most steps run straight on.
    if (target > now + yield_interval_ms) {
        present();
        pause_ms(target - now);
        last_yield_ms = emscripten_get_now();
    }
}

void plat_present() { yield_if_due(); }

void plat_write_stdout(const char* text, size_t length) {
    platform_call();
    if (text == nullptr || length == 0) return;
    MAIN_THREAD_EM_ASM({ Module.vorkasOutput($0, $1); }, text, length);
}

void plat_exit(int status) { end_process(status); }

void plat_set_break_handler(void (*handler)(int)) { pending_set_break_handler(handler); }

// A page has neither hang-up nor termination signals, nor a window to close.
void plat_set_end_handler(void (*)(int)) {}
void plat_set_close_handler(void (*)()) {}

int32_t plat_clock_seconds() {
    platform_call();
    return static_cast<int32_t>(std::time(nullptr));
}

uint16_t plat_equipment_list() {
    platform_call();
    return 2 << 4;  // 80 x 25 colour: the page shows the colour adapter
}

int plat_run_shell() {
    platform_call();
    return 0;  // a page has no shell: the Dos entry beeps
}
