// The ends a terminal or a logout asks for (SIGHUP, SIGTERM) and the
// interrupt (SIGINT), noted for the next platform call; a back end that
// sleeps in an event wait is woken through a pipe and a thread of its own,
// since a signal handler may only write to the pipe.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <system_error>
#include <thread>

#include "platform/common/host.h"
#include "platform/common/key_script.h"
#include "platform/common/pending.h"

static_assert(SIGHUP == hang_up_signal && SIGTERM == terminate_signal,
              "the key scripts and the exit statuses use the POSIX numbers");

namespace {

int wake_pipe[2] = {-1, -1};
void (*waker)() = nullptr;

void wake() {
    if (wake_pipe[1] >= 0) {
        const char byte = 1;
        const ssize_t ignored = write(wake_pipe[1], &byte, 1);
        (void)ignored;
    }
}

extern "C" void on_interrupt_signal(int) {
    pending_note_break();
    wake();
}

extern "C" void on_end_signal(int signal_number) {
    pending_note_end_signal(signal_number);
    wake();
}

void wait_for_signals() {
    char byte;
    for (;;) {
        const ssize_t got = read(wake_pipe[0], &byte, 1);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return;
        waker();
    }
}

void set_action(int signal_number, void (*action)(int)) {
    struct sigaction sa;
    std::memset(&sa, 0, sizeof sa);
    sa.sa_handler = action;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    sigaction(signal_number, &sa, nullptr);
}

}  // namespace

void catch_interrupt() { set_action(SIGINT, on_interrupt_signal); }

void catch_end_signals(bool on) {
    for (const int signal_number : {SIGHUP, SIGTERM})
        set_action(signal_number, on ? on_end_signal : SIG_DFL);
}

void raise_end_signal(int signal_number) { std::raise(signal_number); }

void end_as_interrupted() {
    std::signal(SIGINT, SIG_DFL);
    std::raise(SIGINT);
    std::_Exit(128 + SIGINT);
}

void wake_on_signals(void (*wake_back_end)()) {
    if (waker != nullptr || wake_back_end == nullptr) return;
    if (pipe2(wake_pipe, O_CLOEXEC) != 0) return;
    fcntl(wake_pipe[1], F_SETFL, O_NONBLOCK);
    waker = wake_back_end;
    try {
        std::thread(wait_for_signals).detach();
    } catch (const std::system_error&) {
        // Without the thread a signal still acts at the next event.
    }
}
