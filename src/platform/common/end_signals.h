// SIGHUP and SIGTERM, the ends a terminal or a logout asks for, caught by the
// back ends that run under a POSIX system.
#pragma once

// Installs action (a handler that only records the signal, or SIG_DFL) for
// both signals; interrupted system calls are restarted.
void set_end_signals(void (*action)(int));
