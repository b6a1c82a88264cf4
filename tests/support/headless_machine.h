// The headless machine as the unit tests start it: an empty key queue,
// standard output captured, and the end of the program turned into an
// exception carrying its status, so a test survives plat_exit.
#pragma once
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>

#include "platform/headless/headless.h"
#include "platform/platform.h"
#include "screen/ega.h"
#include "screen/video_bios.h"

struct ExitCalled : std::runtime_error {
    explicit ExitCalled(int s) : std::runtime_error("exit " + std::to_string(s)), status(s) {}
    int status;
};

[[noreturn]] inline void throw_on_exit(int status) { throw ExitCalled(status); }

inline void start_headless() {
    headless_reset();
    headless_capture_stdout(true);
    headless_set_exit_hook(throw_on_exit);
}

// Graphics mode with the 43-row font and replace writes, as start-up leaves
// the screen (the program's palette is not set: colour numbers are what count).
inline void start_headless_graphics() {
    start_headless();
    bios_set_mode(0x10);
    bios_load_font_8x8();
    video_state = VideoState{.screen_width = 640, .screen_height = 350, .page = 0, .colour = 0};
    set_normal_mode();
}

// A copy of the whole adapter memory, to show that an operation changed
// nothing (or exactly what it should).
inline std::unique_ptr<DisplayMemory> snapshot() {
    auto copy = std::make_unique<DisplayMemory>();
    std::memcpy(copy.get(), &display_memory, sizeof display_memory);
    return copy;
}

inline bool same_memory(const DisplayMemory& a) {
    return std::memcmp(&a, &display_memory, sizeof display_memory) == 0;
}

// The status the program ended with while f ran; -1 when it did not end.
template <class F>
int exit_status_of(F&& f) {
    try {
        f();
    } catch (const ExitCalled& e) {
        return e.status;
    }
    return -1;
}
