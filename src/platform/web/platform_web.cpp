// The browser back end: the screen on a canvas, the keyboard from the page's
// key events (through the same key table as the window), the bell through
// Web Audio, the picture folder in the browser's storage. The program's own
// blocking loops run under Asyncify: a wait for a key sleeps, which hands
// the browser its turn, and long computations yield now and then.
//
// Map:
//   keys ......... html5 callbacks -> BIOS (ASCII, scan) pairs, a script from
//                  the page's ?keys= for tests, the dump when it has run out
//   screen ....... the adapter's memory as RGBA for the page to scale
//   storage ...... each save and print job written to the browser's storage
//                  before the program hears it is done
//   the rest ..... clock, printer file, exit, no shell
#include <emscripten.h>
#include <emscripten/html5.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <deque>
#include <string>
#include <vector>

#include "platform/common/input_queue.h"
#include "platform/common/key_script.h"
#include "platform/common/keymap.h"
#include "platform/common/pending.h"
#include "platform/common/printer_file.h"
#include "platform/common/screen_image.h"
#include "platform/common/window_view.h"
#include "platform/platform.h"
#include "platform/web/web.h"

// The page's ?keys= text in a malloc'd string, or null without one. (The
// formatter would split JavaScript's === in two.)
// clang-format off
EM_JS(char*, page_keys, (), {
    const keys = Module.vorkasKeys();
    if (keys === null) return 0;
    const size = lengthBytesUTF8(keys) + 1;
    const out = _malloc(size);
    stringToUTF8(keys, out, size);
    return out;
});
// Where the screen's canvas lies in the page's viewport, in CSS pixels.
EM_JS(void, canvas_rect, (double* box), {
    const r = document.getElementById("screen").getBoundingClientRect();
    HEAPF64[box >> 3] = r.left;
    HEAPF64[(box >> 3) + 1] = r.top;
    HEAPF64[(box >> 3) + 2] = r.width;
    HEAPF64[(box >> 3) + 3] = r.height;
});
// Writes one file of the folder into the browser's storage as one write;
// 1 once it is stored there, 0 when the storage refused it.
EM_ASYNC_JS(int, store_file, (const char* name), {
    return await Module.vorkasStore(UTF8ToString(name));
});
// clang-format on

namespace {

constexpr double yield_interval_ms = 16;

bool left_shift = false, right_shift = false;

// The page's ?keys= script: typed before any key of the user's.
std::deque<ScriptItem> script;
bool script_given = false;
bool script_done = false;
bool last_key_scripted_shift = false;

std::vector<uint32_t> frame;
std::vector<uint8_t> rgba;
DisplayMemory presented_memory;
bool present_forced = true;
double last_yield_ms = 0;
double pace_start_ms = 0;

bool keys_held = false;

// The browser's file system starts with a mask that denies everything, so
// a saved picture could not be read back; a desktop's usual mask instead.
const bool mask_set = (umask(022), true);

// ---- the screen ------------------------------------------------------------------

void present() {
    if (!present_forced &&
        std::memcmp(&display_memory, &presented_memory, sizeof display_memory) == 0)
        return;
    present_forced = false;
    std::memcpy(&presented_memory, &display_memory, sizeof display_memory);
    frame.resize(static_cast<size_t>(screen_width_px) * screen_height_px);
    rgba.resize(frame.size() * 4);
    render_screen_rgb(frame.data());
    for (size_t i = 0; i < frame.size(); ++i) {
        rgba[i * 4] = static_cast<uint8_t>(frame[i] >> 16);
        rgba[i * 4 + 1] = static_cast<uint8_t>(frame[i] >> 8);
        rgba[i * 4 + 2] = static_cast<uint8_t>(frame[i]);
        rgba[i * 4 + 3] = 255;
    }
    EM_ASM({ Module.vorkasPresent($0, $1, $2); }, rgba.data(), screen_width_px, screen_height_px);
}

// Presents and lets the browser run its events, at most once a frame.
void yield_if_due() {
    const double now = emscripten_get_now();
    if (now - last_yield_ms < yield_interval_ms) return;
    present();
    emscripten_sleep(0);
    last_yield_ms = emscripten_get_now();
}

// ---- control-break and the end -----------------------------------------------------

[[noreturn]] void end_process(int status) {
    printer_file_close();
    std::fflush(stdout);
    present();
    EM_ASM({ Module.vorkasEnded($0); }, status);
    // The page stays as the program left it; the storage is still written.
    for (;;) emscripten_sleep(1000);
}

[[noreturn]] void end_by_break() { end_process(130); }

// ---- keys and the pointer -------------------------------------------------------------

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

// The pointer by the window's drag rule, in CSS pixels.
EM_BOOL on_mouse_down(int, const EmscriptenMouseEvent* event, void*) {
    if (event->button != 0) return EM_FALSE;
    const auto x = static_cast<double>(event->clientX), y = static_cast<double>(event->clientY);
    int sx = 0, sy = 0;
    screen_point(x, y, &sx, &sy);
    pointer_press(x, y, true, sx, sy);
    return EM_TRUE;
}

EM_BOOL on_mouse_move(int, const EmscriptenMouseEvent* event, void*) {
    if (!pointer_held()) return EM_FALSE;
    const auto x = static_cast<double>(event->clientX), y = static_cast<double>(event->clientY);
    int sx = 0, sy = 0;
    screen_point(x, y, &sx, &sy);
    pointer_motion(x, y, sx, sy);
    return EM_TRUE;
}

EM_BOOL on_mouse_up(int, const EmscriptenMouseEvent* event, void*) {
    if (event->button != 0 || !pointer_held()) return EM_FALSE;
    int sx = 0, sy = 0;
    screen_point(static_cast<double>(event->clientX), static_cast<double>(event->clientY), &sx,
                 &sy);
    pointer_release(sx, sy);
    return EM_TRUE;
}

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
    if (typed[1] == 0 &&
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
        pending_note_break();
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
    if (bios_key_of(key, ch, modifiers, &bios)) input_put_key(bios);
    // The browser's own use of Ctrl+letter (reload, new tab) stays the browser's.
    return (event->ctrlKey && key == HostKey::character) ? EM_FALSE : EM_TRUE;
}

EM_BOOL on_key_up(int, const EmscriptenKeyboardEvent* event, void*) {
    if (std::strcmp(event->code, "ShiftLeft") == 0) left_shift = false;
    if (std::strcmp(event->code, "ShiftRight") == 0) right_shift = false;
    if (!event->shiftKey) left_shift = right_shift = false;
    return EM_FALSE;
}

void start_page() {
    static bool started = false;
    if (started) return;
    started = true;
    pending_set_default_break(end_by_break);
    emscripten_set_keydown_callback(EMSCRIPTEN_EVENT_TARGET_DOCUMENT, nullptr, EM_TRUE,
                                    on_key_down);
    emscripten_set_keyup_callback(EMSCRIPTEN_EVENT_TARGET_DOCUMENT, nullptr, EM_TRUE, on_key_up);
    emscripten_set_mousedown_callback("#screen", nullptr, EM_TRUE, on_mouse_down);
    // A drag that begins on the screen goes on, and ends, anywhere on the page.
    emscripten_set_mousemove_callback(EMSCRIPTEN_EVENT_TARGET_DOCUMENT, nullptr, EM_TRUE,
                                      on_mouse_move);
    emscripten_set_mouseup_callback(EMSCRIPTEN_EVENT_TARGET_DOCUMENT, nullptr, EM_TRUE,
                                    on_mouse_up);
    char* text = page_keys();
    if (text == nullptr) return;
    script_given = true;
    std::vector<ScriptItem> items;
    std::string error;
    if (!parse_key_script(text, items, error)) {
        const std::string message = "vorkas: keys: " + error;
        EM_ASM({ Module.vorkasError(UTF8ToString($0)); }, message.c_str());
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
    if (!script_given || script_done) return;
    script_done = true;
    present();
    std::vector<uint8_t> pixels(static_cast<size_t>(screen_width_px) * screen_height_px);
    render_screen_index(pixels.data());
    EM_ASM({ Module.vorkasKeysDone($0, $1); }, pixels.data(), pixels.size());
}

void platform_call() {
    start_page();
    pending_deliver_break();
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

// The screen's colour numbers now, for the page's tests: the bytes of a
// vorkas-script .idx file.
extern "C" EMSCRIPTEN_KEEPALIVE const uint8_t* web_screen_index() {
    static std::vector<uint8_t> pixels(static_cast<size_t>(screen_width_px) * screen_height_px);
    render_screen_index(pixels.data());
    return pixels.data();
}

// ---- the platform interface ------------------------------------------------------

int plat_read_key_or_pointer(uint8_t* ascii, uint8_t* scan, PointerAction* action) {
    platform_call();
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
        if (!pointer) input_drop_leading_pointer_actions();
        if (!input_empty()) break;
        present();
        emscripten_sleep(20);
        last_yield_ms = emscripten_get_now();
        pending_deliver_break();
    }
    const Input input = input_take();
    if (input.pointer) {
        *action = input.action;
        return 1;
    }
    last_key_scripted_shift = false;
    *ascii = input.key.ascii;
    *scan = input.key.scan;
    return 0;
}

void plat_read_key(uint8_t* ascii, uint8_t* scan) {
    plat_read_key_or_pointer(ascii, scan, nullptr);
}

void plat_show_picture(const char* name, int rows_done, int rows_total) {
    const std::string title = window_title(name, rows_done, rows_total);
    EM_ASM({ Module.vorkasTitle(UTF8ToString($0)); }, title.c_str());
}

uint8_t plat_shift_flags() {
    platform_call();
    if (last_key_scripted_shift) return 0x02;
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
    pending_deliver_break();
    input_drop_leading_pointer_actions();
    return input_empty() ? 0 : 1;
}

void web_hold_keys(bool hold) { keys_held = hold; }

void plat_pace(int step, int steps) {
    platform_call();
    if (steps <= 0) return;
    const double now = emscripten_get_now();
    if (step == 0) pace_start_ms = now;
    const double target = pace_start_ms + 1000.0 * (step + 1) / steps;
    // Sleeps only in whole frames, so most steps run straight on.
    if (target > now + yield_interval_ms) {
        present();
        emscripten_sleep(static_cast<unsigned>(target - now));
        last_yield_ms = emscripten_get_now();
    }
}

void plat_present() { yield_if_due(); }

void plat_write_stdout(const char* text, size_t length) {
    platform_call();
    if (text == nullptr || length == 0) return;
    EM_ASM({ Module.vorkasOutput(HEAPU8.slice($0, $0 + $1)); }, text, length);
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
