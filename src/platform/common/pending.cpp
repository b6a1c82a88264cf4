/*
 * Breaks, end signals and close requests are only noted as they come, each kind in its own
 * variable, and acted on when a deliver function is called. Each delivery clears the note before
 * calling a handler, so one made meanwhile waits for the next delivery; repeats before a delivery
 * merge into one.
 */
#include "platform/common/pending.h"

#include <csignal>
#include <cstdlib>

namespace {

volatile std::sig_atomic_t break_noted = 0;
volatile std::sig_atomic_t end_signal_noted = 0;  // its number
volatile std::sig_atomic_t close_noted = 0;
void (*break_handler)(int) = nullptr;
void (*end_handler)(int) = nullptr;
void (*close_handler)() = nullptr;
void (*default_break)() = nullptr;
void (*default_close)() = nullptr;

constexpr int interrupt_signal = 2;  // what a break handler is called with, as SIGINT

}  // namespace

void pending_note_break() { break_noted = 1; }
void pending_note_end_signal(int signal_number) { end_signal_noted = signal_number; }
void pending_note_close() { close_noted = 1; }

void pending_set_break_handler(void (*handler)(int)) { break_handler = handler; }
void pending_set_end_handler(void (*handler)(int)) { end_handler = handler; }
void pending_set_close_handler(void (*handler)()) { close_handler = handler; }
bool pending_end_handler_set() { return end_handler != nullptr; }
void pending_set_default_break(void (*end_by_break)()) { default_break = end_by_break; }
void pending_set_default_close(void (*end_by_close)()) { default_close = end_by_close; }

void pending_deliver_end_signal() {
    const int signal_number = end_signal_noted;
    if (signal_number == 0) return;
    end_signal_noted = 0;
    // With no handler set, the signal is dropped, its note already cleared.
    if (end_handler != nullptr) end_handler(signal_number);
}

void pending_deliver_break() {
    if (!break_noted) return;
    break_noted = 0;
    void (*handler)(int) = break_handler;
    // A handler serves one break: unless it is set again, the next break ends the process.
    break_handler = nullptr;
    if (handler == nullptr) {
        if (default_break != nullptr) default_break();
        // Also reached when the default returns; the status is 128 + 2 = 130.
        std::_Exit(128 + interrupt_signal);
    }
    handler(interrupt_signal);
}

void pending_deliver_close() {
    if (!close_noted) return;
    close_noted = 0;
    if (close_handler != nullptr) {
        close_handler();
        return;
    }
    if (default_close != nullptr) {
        default_close();
        return;
    }
    // With neither handler nor default, a close becomes a break and uses up the break handler.
    break_noted = 1;
    pending_deliver_break();
}

// A noted close is not delivered here; it needs its own call.
void pending_deliver() {
    pending_deliver_end_signal();
    pending_deliver_break();
}

// The two defaults stay set; only notes and handlers are cleared.
void pending_reset() {
    break_noted = 0;
    end_signal_noted = 0;
    close_noted = 0;
    break_handler = nullptr;
    end_handler = nullptr;
    close_handler = nullptr;
}
