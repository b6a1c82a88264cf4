// The scenes of the benchmark and of the kernel contract test: regions of
// every kind a kernel meets. The benchmark times the rows that have a
// quick count; the contract test checks every kernel on all of them.
#pragma once
#include <cstdint>

struct Scene {
    const char* name;  // as vorkas-bench --scene names it
    double x, y, xside, yside;
    int16_t count;
    int16_t julia;
    double seed_x, seed_y;
    int16_t quick_count;  // vorkas-bench --quick; 0: not timed by the benchmark
    bool whole_program;   // the benchmark also times it from the start to the saved file
};

inline constexpr Scene scenes[] = {
    {"whole-set", -2.0, -1.25, 2.5, 2.5, 1000, 0, 0.0, 0.0, 60, true},
    // The cardioid edge at count 5000 is where a binary128 loop gives other
    // counts than the x87's.
    {"boundary", -0.7410, 0.1126, 0.0004, 0.0003, 5000, 0, 0.0, 0.0, 200, true},
    {"julia", -1.6, -1.0, 3.2, 2.0, 1000, 1, -0.75, 0.1, 60, true},
    // Mostly inside the period-3 component on the real axis, its edge and
    // the filaments at the sides included.
    {"interior", -1.7620, -0.0100, 0.0160, 0.0200, 30000, 0, 0.0, 0.0, 300, false},
    // Orbits that reach the count, so that a cycle check has work to do.
    {"cardioid-interior", -0.6, -0.3, 0.5, 0.6, 4000, 0, 0.0, 0.0, 0, false},
    {"julia-interior", -0.8, -0.6, 1.6, 1.2, 3000, 1, -0.12, 0.75, 0, false},
    {"count-1", -2.5, -2.0, 5.0, 4.0, 1, 0, 0.0, 0.0, 0, false},
    {"julia-count-1", -2.5, -2.0, 5.0, 4.0, 1, 1, 0.3, -0.2, 0, false},
    // The real-axis row holds zeros in c.
    {"real-axis", -2.0, -0.5, 2.5, 1.0, 200, 0, 0.0, 0.0, 0, false},
    {"deep-zoom", -0.743643887037151, 0.131825904205330, 3e-13, 2e-13, 2000, 0, 0.0, 0.0, 0, false},
    // Seed 0 sends every inside orbit through the subnormals to zero; the
    // real and the imaginary seed hold zeros in c.
    {"julia-seed-0", -1.5, -1.0, 3.0, 2.0, 300, 1, 0.0, 0.0, 0, false},
    {"julia-real-seed", -1.6, -1.0, 3.2, 2.0, 400, 1, -1.0, 0.0, 0, false},
    {"julia-imaginary-seed", -1.6, -1.2, 3.2, 2.4, 400, 1, 0.0, 1.0, 0, false},
};
