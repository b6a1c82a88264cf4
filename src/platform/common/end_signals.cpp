/*
 * Gives SIGHUP and SIGTERM the same disposition through sigaction, blocking no further signals
 * while a handler runs.
 */
#include "platform/common/end_signals.h"

#include <csignal>
#include <cstring>

void set_end_signals(void (*action)(int)) {
    struct sigaction sa;
    std::memset(&sa, 0, sizeof sa);
    sa.sa_handler = action;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    sigaction(SIGHUP, &sa, nullptr);
    sigaction(SIGTERM, &sa, nullptr);
}
