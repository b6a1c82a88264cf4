// The calls platform.h promises at the next platform call: a control-break,
// a hang-up or termination, a request to close the window. A back end (or
// its host's signal handlers) notes them as they come; every entry of the
// back end delivers them, so they never run in the middle of the system's
// own code.
#pragma once

// Noting is safe from a signal handler.
void pending_note_break();
void pending_note_end_signal(int signal_number);
void pending_note_close();

void pending_set_break_handler(void (*handler)(int));
void pending_set_end_handler(void (*handler)(int signal_number));
void pending_set_close_handler(void (*handler)());
bool pending_end_handler_set();

// What a break does with no handler installed: the back end's way of ending
// as the interrupt signal would (it must not return).
void pending_set_default_break(void (*end_by_break)());
// What a close does with no handler installed (before the program has
// started: its title screen): the back end's way of ending as Quit would,
// with status 0. Without one, such a close is a break.
void pending_set_default_close(void (*end_by_close)());

// An end signal, then a break: what every entry starts with.
void pending_deliver();
void pending_deliver_end_signal();
// A noted break runs its handler, which is reset to the default first (as
// signal() does: the handler installs itself again).
void pending_deliver_break();
// A noted close runs its handler, or with none the default close.
void pending_deliver_close();

// Forgets every noted call and handler (a fresh headless machine).
void pending_reset();
