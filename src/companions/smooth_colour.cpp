#include "companions/smooth_colour.h"

#include <cmath>

#include "companions/picture_image.h"
#include "render/renderer.h"

double escape_value(const PixelStart& start, int16_t j) {
    // The plain loop's arithmetic exactly, so z is the z of its escape test.
    const long double c_re = start.cr;
    const long double c_im = start.ci;
    long double z_re = start.zr;
    long double z_im = start.zi;
    for (int16_t step = 0; step < j; ++step) {
        const long double a = z_re * z_re;
        const long double b = z_im * z_im;
        z_im = (z_re + z_re) * z_im + c_im;
        z_re = (c_re + a) - b;
    }
    // On past the escape, where squaring dominates and the estimate is good;
    // from |z| >= 2 a handful of steps reach 256.
    int n = j;
    long double norm = z_re * z_re + z_im * z_im;
    for (int extra = 0; extra < 16 && norm < 65536.0L; ++extra) {
        const long double a = z_re * z_re;
        const long double b = z_im * z_im;
        z_im = (z_re + z_re) * z_im + c_im;
        z_re = (c_re + a) - b;
        norm = z_re * z_re + z_im * z_im;
        ++n;
    }
    const long double log_modulus = 0.5L * std::log(norm);
    return static_cast<double>(n + 1 - std::log2(log_modulus / std::log(2.0L)));
}

uint8_t ramp_scheme_colour(int32_t v, int16_t bands) {
    if (bands != 0) {
        v &= 15;
        return static_cast<uint8_t>(v == 0 ? 1 : v);
    }
    return static_cast<uint8_t>(v < 1 ? 1 : v > 15 ? 15 : v);
}

uint32_t smooth_rgb(double s, int16_t count, int16_t bands) {
    const int32_t limit = usable_count(count);
    const double scale = bands != 0 ? 255.0 : 15.0;
    if (!(s > 0.0)) s = 0.0;  // also a NaN
    if (s > limit) s = limit;
    // The scheme's index falls from scale at s = 0 to 0 at the limit; p is
    // how far it has fallen, v the whole index just above the position.
    const double p = scale * s / limit;
    const double whole = std::floor(p);
    const double fraction = p - whole;
    const auto v = static_cast<int32_t>(scale - whole);
    constexpr int64_t steps = 1 << 16;
    return mix_rgb(palette_rgb(ramp_scheme_colour(v, bands)),
                   palette_rgb(ramp_scheme_colour(v - 1, bands)), std::llround(fraction * steps),
                   steps);
}

uint32_t mix_rgb(uint32_t from, uint32_t to, int64_t part, int64_t whole) {
    uint32_t rgb = 0;
    for (int shift = 0; shift <= 16; shift += 8) {
        const int64_t a = (from >> shift) & 0xFF;
        const int64_t b = (to >> shift) & 0xFF;
        // Integer mixing, rounded to the nearest: the same on every machine.
        const int64_t mixed = (a * (whole - part) + b * part + whole / 2) / whole;
        rgb |= static_cast<uint32_t>(mixed) << shift;
    }
    return rgb;
}

void smooth_row_rgb(const RowGrid& grid, int k, const int16_t* counts, int16_t bands, uint32_t* out,
                    int16_t colour_count) {
    const RowRegion& region = grid.region;
    const int16_t limit = colour_count > region.count ? colour_count : region.count;
    const double im = grid.imag[static_cast<size_t>(k)];
    for (size_t i = 0; i < grid.real.size(); ++i) {
        if (counts[i] >= region.count) {
            out[i] = palette_rgb(0);
            continue;
        }
        const double re = grid.real[i];
        const PixelStart start = region.julia != 0
                                     ? PixelStart{region.seed_x, region.seed_y, re, im}
                                     : PixelStart{re, im, 0.0, 0.0};
        out[i] = smooth_rgb(escape_value(start, counts[i]), limit, bands);
    }
}
