// The console's events as the POSIX signals are elsewhere: Ctrl-C and
// Ctrl-Break are the interrupt (a control-break), a closed console is the
// hang-up, a logoff or a shutdown the termination; each noted for the next
// platform call. Windows runs the handler on a thread of its own, which
// also wakes a back end that sleeps in an event wait. A closed console, a
// logoff or a shutdown ends the process as soon as the handler returns, so
// the handler waits there while the program saves and ends by itself.
#include <windows.h>

#include <atomic>
#include <cstdlib>

#include "platform/common/host.h"
#include "platform/common/key_script.h"
#include "platform/common/pending.h"
#include "platform/win32/wide.h"

namespace {

std::atomic<bool> interrupt_caught{false};
std::atomic<bool> end_signals_caught{false};
std::atomic<bool> shell_running{false};
std::atomic<void (*)()> waker{nullptr};

void wake() {
    if (void (*back_end)() = waker.load()) back_end();
}

BOOL WINAPI on_console_event(DWORD event) {
    switch (event) {
        case CTRL_C_EVENT:
        case CTRL_BREAK_EVENT:
            if (shell_running) return TRUE;
            if (!interrupt_caught) return FALSE;
            pending_note_break();
            wake();
            return TRUE;
        case CTRL_CLOSE_EVENT:
        case CTRL_LOGOFF_EVENT:
        case CTRL_SHUTDOWN_EVENT:
            if (!end_signals_caught) return FALSE;
            pending_note_end_signal(event == CTRL_CLOSE_EVENT ? hang_up_signal : terminate_signal);
            wake();
            // The program ends the process once the unfinished picture is
            // saved; Windows ends it anyway when its time is up.
            Sleep(INFINITE);
            return TRUE;
        default:
            return FALSE;
    }
}

void install_handler() {
    static std::atomic<bool> installed{false};
    if (!installed.exchange(true)) SetConsoleCtrlHandler(on_console_event, TRUE);
}

}  // namespace

void catch_interrupt() {
    interrupt_caught = true;
    install_handler();
}

void catch_end_signals(bool on) {
    end_signals_caught = on;
    install_handler();
}

void wake_on_signals(void (*wake_back_end)()) {
    if (wake_back_end != nullptr) waker = wake_back_end;
}

void shell_holds_console(bool holds) { shell_running = holds; }

void raise_end_signal(int signal_number) {
    if (!end_signals_caught) std::_Exit(128 + signal_number);
    pending_note_end_signal(signal_number);
}

// Windows' own end by Ctrl-C (STATUS_CONTROL_C_EXIT) tells a script
// nothing it knows: the status of the other systems instead.
void end_as_interrupted() { std::_Exit(130); }
