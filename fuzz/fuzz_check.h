// What both fuzz targets share: the headless machine, and a failed invariant
// turned into an abort that libFuzzer reports with its input.
#pragma once
#include <cstdio>
#include <cstdlib>

#include "support/headless_machine.h"

[[noreturn]] inline void fault(const char* what) {
    std::fprintf(stderr, "%s\n", what);
    std::abort();
}

inline void check(bool holds, const char* what) {
    if (!holds) fault(what);
}
