// The kernel table and the choice among its rows.
#include "kernels/kernel.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "kernels/certified_kernel.h"
#include "kernels/soft_kernel.h"
#include "kernels/target.h"
#include "kernels/x87_kernel.h"

// Where long double is not the x87's format the plain loop itself is the
// software model's; otherwise the processor's own x87.
int16_t iterate_pixel(double cr, double ci, double zr, double zi, int16_t count) {
    if constexpr (!long_double_is_x87) return soft_iterate_pixel(cr, ci, zr, zi, count);
    const long double c_re = cr;
    const long double c_im = ci;
    long double z_re = zr;
    long double z_im = zi;
    int16_t j = 0;
    while (j < count) {
        const long double a = z_re * z_re;
        const long double b = z_im * z_im;
        // Tested before the update, so the starting z is tested too.
        if (a + b >= 4.0L) break;
        z_im = (z_re + z_re) * z_im + c_im;
        z_re = (c_re + a) - b;
        ++j;
    }
    return j;
}

namespace {

void plain_pixel_counts(const PixelStart* pixels, int n, int16_t count, int16_t* counts) {
    for (int i = 0; i < n; ++i)
        counts[i] = iterate_pixel(pixels[i].cr, pixels[i].ci, pixels[i].zr, pixels[i].zi, count);
}

// The cycle check always on: it changes no count and saves the interior.
void x87_pixel_counts(const PixelStart* pixels, int n, int16_t count, int16_t* counts) {
    fast_pixel_counts(pixels, n, count, counts, 1);
}

#if VORKAS_LONG_DOUBLE_IS_X87
const RenderKernel kernel_table[] = {
    {"avx512", certified_avx512_pixel_counts, certified_avx512_supported},
    {"avx2", certified_avx2_pixel_counts, certified_avx2_supported},
    {"x87", x87_pixel_counts, nullptr},
    {"scalar", certified_scalar_pixel_counts, nullptr},
    {"soft", soft_pixel_counts, nullptr},
};
#else
// Without the x87's format the x87 kernel's long double loop would give
// other counts: it is refused there. The certified pass leaves its pixels
// in doubt to the soft kernel.
bool x87_format() { return false; }

const RenderKernel kernel_table[] = {
#if VORKAS_TARGET_AARCH64
    {"neon", certified_neon_pixel_counts, nullptr},
#elif VORKAS_TARGET_WASM
    {"simd128", certified_simd128_pixel_counts, nullptr},
#endif
    {"scalar", certified_scalar_pixel_counts, nullptr},
    {"soft", soft_pixel_counts, nullptr},
    {"x87", x87_pixel_counts, x87_format},
};
#endif

const RenderKernel& kernel_from_environment() {
    const char* wanted = std::getenv("VORKAS_KERNEL");
    if (wanted == nullptr || *wanted == '\0') wanted = "auto";
    if (const RenderKernel* kernel = find_kernel(wanted)) return *kernel;
    std::string choices;
    for (const RenderKernel& kernel : kernel_table)
        if (kernel_usable(kernel)) choices += std::string(kernel.name) + ", ";
    std::fprintf(stderr,
                 "VORKAS_KERNEL=%s: no such kernel in this build for this processor; "
                 "the choices are %sauto\n",
                 wanted, choices.c_str());
    std::exit(2);
}

}  // namespace

const RenderKernel plain_kernel = {"plain", plain_pixel_counts, nullptr};

bool kernel_usable(const RenderKernel& kernel) {
    return kernel.usable == nullptr || kernel.usable();
}

std::span<const RenderKernel> render_kernels() { return kernel_table; }

const RenderKernel* find_kernel(const char* name) {
    const bool best = std::strcmp(name, "auto") == 0;
    for (const RenderKernel& kernel : kernel_table)
        if ((best || std::strcmp(kernel.name, name) == 0) && kernel_usable(kernel)) return &kernel;
    return nullptr;
}

namespace {
const RenderKernel* kernel_override = nullptr;
}

const RenderKernel& chosen_kernel() {
    static const RenderKernel& kernel = kernel_from_environment();
    return kernel_override != nullptr ? *kernel_override : kernel;
}

void choose_kernel(const RenderKernel* kernel) { kernel_override = kernel; }
