// What a host folder (platform/posix, platform/win32) gives the back ends:
// the operating system's services, each in the file of the same name in
// every host folder. Besides these, files.cpp defines platform.h's file
// functions (plat_open_read, plat_file_exists, plat_save_file,
// plat_find_first; find next walks its listing, common/dos_names.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

// ---- files.cpp -----------------------------------------------------------------

// A file of the exact name given replaced as a whole: written beside it under
// a name of its own and renamed over it, so that a failed write leaves what
// was there. Something other than a regular file there (a folder, a link, a
// device) is left alone and the call fails. 1 when every byte is on disk
// under the name.
int replace_file(const char* path, const uint8_t* data, size_t size);

// The regular file of that exact name opened for reading: never through a
// link, never waiting (a FIFO), never a device. Null otherwise.
std::FILE* open_regular_file(const char* path);

// Makes the folders that lead to path (not path itself), as far as it can.
void make_folders_for(const std::string& path);

// The printer file's handle: opened only as a regular file of its own (one
// name, no link), or made anew, to append to; never waits to open.
using HostFile = intptr_t;
constexpr HostFile no_host_file = -1;
// *size is the length it had, *created whether this call made it.
HostFile printer_port_open(const char* path, long long* size, bool* created);
bool printer_port_write(HostFile file, const uint8_t* data, size_t size);
// Back to its old length, or removed (when it is still the file of that
// name) for one the job made.
bool printer_port_truncate(HostFile file, long long size);
void printer_port_remove(HostFile file, const char* path);
bool printer_port_close(HostFile file);

// ---- signals.cpp ---------------------------------------------------------------

// The interrupt (Ctrl-C, Ctrl-Break at a console) noted as a control-break
// (pending_note_break) from now on.
void catch_interrupt();
// Hang-up and termination noted as pending end signals (on: true), or left
// to end the process (false).
void catch_end_signals(bool on);
// After a signal has been noted, wake is called on a thread of its own, so a
// back end that sleeps in an event wait can wake itself (a signal handler may
// call nothing of the kind).
void wake_on_signals(void (*wake)());
// A hang-up or termination (hang_up_signal, terminate_signal) as if the
// system had sent it: noted when caught, else the end of the process.
void raise_end_signal(int signal_number);
// The process ends as the interrupt ends it (130 to a shell).
[[noreturn]] void end_as_interrupted();

// ---- shell.cpp -----------------------------------------------------------------

// The user's shell on the terminal the program was started from, until it
// ends: 1 then; 0 when there is no terminal to run it on.
int run_user_shell();

// ---- settings_place.cpp --------------------------------------------------------

// Where the window keeps its settings (size, place, fullscreen); empty when
// the user has no such folder.
std::string window_settings_path();
