// The machine the explorer runs on: the few BIOS, DOS and EGA services its
// code relies on, stood in for by a back end chosen at link time
// (platform/sdl for the real window, platform/headless for tests and
// vorkas-script, platform/web for the page). What every back end can use
// on any host lives in platform/common; the operating system's services in
// one host folder (platform/posix, platform/win32), with the same files in
// each. docs/platform.md tells how to write a back end.
//
// Map (and who implements it):
//   display memory ...... the EGA planes, the colour text page, palette, mode
//                         (common/display_memory.cpp)
//   keyboard ............ INT 16h read / shift flags, INT 21h 0Bh key test
//                         (each back end; the window's through common/input_queue)
//   console, exit ....... standard output (BEL sounds the bell), process end
//                         (each back end)
//   control-break, ends . handlers run at the next platform call
//                         (each back end through common/pending; the signals
//                         are the host's signals.cpp)
//   clock, equipment .... calendar seconds, INT 11h video bits (each back end)
//   printer ............. INT 17h one byte, a job (common/printer_file.cpp over
//                         the host's files.cpp)
//   files ............... DOS open / find first / find next, safe saves
//                         (the host's files.cpp)
//   shell ............... the compute menu's Dos entry (each back end; the
//                         host's shell.cpp runs it)
//   pacing, presenting .. the title's dissolve, long waits (each back end)
//   pointer, title ...... clicks and drags, the window's title (each back end)
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

// ---- display memory -------------------------------------------------------

// The graphics screen, the same in every back end and in the system's code.
constexpr int screen_width_px = 640;
constexpr int screen_height_px = 350;
constexpr int plane_bytes = 28032;     // 80 x 350 visible + 32 hidden
constexpr int text_page_bytes = 4000;  // 80 x 25 (character, attribute)

// The adapter's memory and registers. The system's screen code writes it as
// it would write A000h and B800h; the back ends only present it.
struct DisplayMemory {
    uint8_t planes[4][plane_bytes];
    uint8_t text[text_page_bytes];
    uint8_t palette[16];      // EGA 6-bit colour value of each register
    uint8_t mode;             // 3: colour text, 0x10: 640 x 350 x 16
    uint8_t text_cursor_row;  // text mode cursor, for presentation
    uint8_t text_cursor_col;
    uint8_t text_cursor_visible;
};

extern DisplayMemory display_memory;

// The colour number (0..15) of pixel (x, y) of the 640 x 350 graphics
// screen, from the four planes; 0 off the screen.
uint8_t display_pixel(int x, int y);
// The same of a copy of the display memory.
uint8_t display_pixel(const DisplayMemory& memory, int x, int y);

// ROM character sets, code page 437: 8 x 8 for graphics mode, 8 x 14 for the
// colour text mode. One byte a glyph row, bit 7 the leftmost pixel.
extern const uint8_t rom_font_8x8[256][8];
extern const uint8_t rom_font_8x14[256][14];

// ---- keyboard ---------------------------------------------------------------

// Blocks for the next keystroke (BIOS INT 16h, AH = 00h).
void plat_read_key(uint8_t* ascii, uint8_t* scan);
// Shift flags (INT 16h, AH = 02h): bit 0 right Shift, bit 1 left Shift.
uint8_t plat_shift_flags();
// 1 when a keystroke is waiting (INT 21h, AH = 0Bh); consumes nothing.
int plat_key_waiting();

// ---- console, exit, control-break ----------------------------------------------

// Standard output. A BEL byte in it also sounds the bell where one exists.
void plat_write_stdout(const char* text, size_t length);
[[noreturn]] void plat_exit(int status);

// Installs the control-break handler, as signal() would: delivering a break
// resets it to the default (ending the process), so the handler installs
// itself again. A break is delivered at the next platform call, never in the
// middle of the system's own code. Null restores the default.
void plat_set_break_handler(void (*handler)(int));
// Hang-up and termination (SIGHUP: the terminal went away; SIGTERM: a
// logout, kill): the handler runs at the next platform call with the
// signal's number and stays installed. With none (null, the start) the
// process ends as the signal would.
void plat_set_end_handler(void (*handler)(int signal_number));
// A request to close the window: the handler runs at the next key test or
// key read. With none (null, the start: the title screen) the program ends
// with status 0, as Quit ends it.
void plat_set_close_handler(void (*handler)());

// ---- clock, equipment, printer ------------------------------------------------

int32_t plat_clock_seconds();    // the calendar clock in whole seconds
uint16_t plat_equipment_list();  // INT 11h; bits 4-5 the initial video mode

// INT 17h, AH = 00h: hands one byte to the printer; the result is the status
// in AH (01h time-out, 08h I/O error, 90h ready and selected).
uint8_t plat_printer_byte(uint8_t byte);
// A print job: the bytes handed over between begin and end. End with
// completed = 0 (the job stopped) or after a byte the printer did not take
// puts the printer file back as it was before the job; the result is 1 when
// the whole job is in the file.
void plat_printer_begin();
int plat_printer_end(int completed);

// ---- files -------------------------------------------------------------------

// Opens a file of the current folder for reading, untranslated. The name's
// letter case does not matter: NAME.PIC finds name.pic. Only ordinary files.
std::FILE* plat_open_read(const char* file_name);
// 1 when an ordinary file of that name (any letter case) exists.
int plat_file_exists(const char* file_name);
// Replaces the file of that name (any letter case; a new one is created as
// given) with data, atomically: the old file stays whole if this fails.
// 1 when every byte is on disk under the name, else 0.
int plat_save_file(const char* file_name, const uint8_t* data, size_t size);

// DOS find first / find next over the current folder for a pattern "*.EXT"
// (letter case not significant): ordinary files only, names delivered in
// upper case, at most 12 characters (8.3). 1 when a name was stored.
int plat_find_first(const char* pattern, char name[13]);
int plat_find_next(char name[13]);

// Runs the user's shell on the terminal the program was started from and
// returns 1 when it has ended; 0 when there is no terminal to run it on.
int plat_run_shell();

// ---- pacing --------------------------------------------------------------------

// Paces a visible effect of `steps` steps (the title's dissolve) over about a
// second, called once a step with step = 0 .. steps - 1. The window back end
// sleeps and presents; the headless one does nothing.
void plat_pace(int step, int steps);
// Brings the window up to date with the screen (when it changed) and takes
// in its events, without reading or testing for a key: keystrokes stay
// buffered and a pending break waits for the next key test. For long waits
// between two key tests. The headless back end does nothing.
void plat_present();

// ---- the pointer and the window's title -------------------------------------------

// What the pointer did over the screen, in screen pixels (x 0..639, y 0..349):
// a click at (x0, y0); a drag as one action, from the press at (x0, y0) to
// the release at (x1, y1); or a drag as it goes: its mark at the press
// (x0, y0), then a move to (x0, y0) wherever the held pointer is, the last
// one at the release.
struct PointerAction {
    enum Kind : uint8_t { click, drag, mark, move } kind;
    int16_t x0, y0, x1, y1;
};
// Waits like plat_read_key for the next keystroke, or for a pointer action
// that comes before it: 1 with *action filled, 0 with the keystroke. Pointer
// actions reach only this call; plat_read_key and plat_key_waiting pass over
// them, so the pointer does nothing while a dialogue or a computation runs.
int plat_read_key_or_pointer(uint8_t* ascii, uint8_t* scan, PointerAction* action);
// What the window's title shows: the current picture's name and, while it is
// computed, rows_done of rows_total rows (rows_total 0: no computation).
void plat_show_picture(const char* name, int rows_done, int rows_total);
