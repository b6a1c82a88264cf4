// The temporary files a companion writes its outputs into, known while they
// exist: an end signal (Ctrl-C, a terminal closed, a kill) or a failure no
// one caught removes them before the process ends, and what a run killed
// outright (SIGKILL, a power cut) left is removed by the next run writing
// the same output.
#pragma once
#include <string>

// Remembers path as a temporary to remove should the process end early;
// returns the handle for temporary_forget. Called by the code that made it.
int temporary_remember(const char* path);
// The file is no longer a temporary: put in place or removed by its owner.
void temporary_forget(int handle);
// A descriptor of the temporary kept open once it is written (its lock):
// the removal closes it first, as Windows removes no file open without
// leave to delete it. temporary_unhold gives it back to be closed by its
// owner, or -1 when the removal has taken it.
void temporary_hold(int handle, int fd);
int temporary_unhold(int handle);

// For a command's main: on SIGINT, SIGTERM and SIGHUP every remembered
// temporary is removed and the process ends as killed by that signal (128 +
// the signal to a shell); an exception that escapes a thread ends it with
// "program: message" and status 1, the temporaries removed too.
void end_cleanly_on_signals(const char* program);

// Removes every remembered temporary now (the failure paths that end the
// process without unwinding).
void remove_remembered_temporaries();

// The lock a temporary holds while its writer lives: taken on the open
// descriptor, released by the system when the process ends however it ends.
bool hold_temporary_lock(int fd);

// A run killed between making ".BASE.XXXXXX" in folder and putting it in
// place leaves it behind. Such leftovers of BASE are removed: regular files
// of exactly that pattern whose writer is gone (no lock on them) and that
// are at least a minute old, since one younger may belong to a writer that
// has not taken its lock yet.
void remove_stale_temporaries(const std::string& folder, const std::string& base);

// While one lives, an end signal waits, on whatever thread it is taken: a
// file written by code that does not remember its temporary (the explorer's
// own saving) is finished whole, a temporary is made and remembered or put
// in place whole, and the signal then ends the process as it would have.
// Once an end has begun, a thread that makes one waits for that end.
class EndSignalsHeld {
public:
    EndSignalsHeld();
    ~EndSignalsHeld();
    EndSignalsHeld(const EndSignalsHeld&) = delete;
    EndSignalsHeld& operator=(const EndSignalsHeld&) = delete;
};
