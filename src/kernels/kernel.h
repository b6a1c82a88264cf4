// The iteration kernels: several ways to compute many pixels' counts, each
// giving exactly the count of the plain one-pixel loop (iterate_pixel) for
// every pixel. One table lists the kernels of this build; the environment
// variable VORKAS_KERNEL picks one of them.
#pragma once
#include <cstdint>
#include <span>

#include "kernels/pixels.h"

// Iteration count j of one pixel, 0..count, in x87 extended precision: the
// plain loop every kernel must equal.
int16_t iterate_pixel(double cr, double ci, double zr, double zi, int16_t count);

struct RenderKernel {
    const char* name;  // as VORKAS_KERNEL spells it
    PixelCountsFn pixel_counts;
    // Whether this build and processor can run it; nullptr: always.
    bool (*usable)();
};

// Every kernel of this build, best first: auto takes the first usable one.
std::span<const RenderKernel> render_kernels();

bool kernel_usable(const RenderKernel& kernel);

// The kernel called name ("auto": the best usable one), or nullptr when
// there is none of that name or this processor cannot run it.
const RenderKernel* find_kernel(const char* name);

// The kernel the environment variable VORKAS_KERNEL names, looked up once;
// unset or empty means auto. A name that finds no kernel ends the program
// with status 2 and a message naming the choices, so a program should ask
// once at its start, before any output.
const RenderKernel& chosen_kernel();
// From now on chosen_kernel() gives kernel (nullptr: VORKAS_KERNEL's again),
// so the benchmark can time the whole program with several kernels in one
// run. Not while a picture is being computed.
void choose_kernel(const RenderKernel* kernel);

// The plain loop as a kernel, one pixel at a time: the measure of the
// others, which is why it is not in the table.
extern const RenderKernel plain_kernel;
