// Control of the headless back end: scripted keys, clock, equipment, where
// the printer bytes and the screen go, and what plat_exit does.
#pragma once
#include <cstdint>
#include <string>

void headless_reset();  // empty queue, clock 0/0, equipment 2
void headless_push_key(uint8_t ascii, uint8_t scan, bool shift);
void headless_push_break();                    // Ctrl-Break at that point of the queue
void headless_push_wait(int key_tests);        // the next N key tests answer "no key"
void headless_push_snap(const char* file);     // write the screen before the next key use
void headless_push_signal(int signal_number);  // raise SIGHUP or SIGTERM at that point
void headless_push_close();                    // a request to close the window there
struct ScriptItem;
void headless_push_pointer(const ScriptItem& click_or_drag);
// What plat_show_picture was last told, as the window's title would show it.
const std::string& headless_title();
void headless_set_clock(int32_t start, int32_t tick);
void headless_set_equipment(uint16_t bits);
void headless_set_printer_file(const char* path);
void headless_set_screen_file(const char* path);  // written when keys run out
// Tests capture standard output instead of writing it, and turn the end of
// the process into a call of the hook (which must not return; it may throw).
void headless_capture_stdout(bool on);
const std::string& headless_stdout();
void headless_set_exit_hook(void (*hook)(int status));
