// Shared pieces of the kernel tests: the plain loop's counts of a list of
// pixels, a kernel's counts of the same, and the first pixel where they part.
#pragma once
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "kernels/kernel.h"

namespace kernel_support {

using Pixels = std::vector<PixelStart>;
using Counts = std::vector<int16_t>;

inline Counts plain_counts(const Pixels& px, int16_t count) {
    Counts out;
    for (const PixelStart& p : px) out.push_back(iterate_pixel(p.cr, p.ci, p.zr, p.zi, count));
    return out;
}

// Filled with -7 first, so that a pixel the kernel leaves alone shows.
inline Counts kernel_counts(PixelCountsFn kernel, const Pixels& px, int16_t count) {
    Counts out(px.size(), -7);
    kernel(px.data(), static_cast<int>(px.size()), count, out.data());
    return out;
}

// The first pixel whose count differs, described (its doubles exactly), or
// "" when none does.
inline std::string first_wrong(const Pixels& px, const Counts& want, const Counts& got) {
    for (size_t i = 0; i < px.size(); ++i)
        if (want[i] != got[i]) {
            char text[200];
            std::snprintf(text, sizeof text, "pixel %zu c (%a, %a) z0 (%a, %a): %d, want %d", i,
                          px[i].cr, px[i].ci, px[i].zr, px[i].zi, got[i], want[i]);
            return text;
        }
    return "";
}

}  // namespace kernel_support
