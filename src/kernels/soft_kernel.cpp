// The soft kernel. Each step is the plain loop's
//   a = zr*zr, b = zi*zi; stop if a + b >= 4; zi = (zr+zr)*zi + ci;
//   zr = (cr + a) - b
// in the software model, operation for operation.
//
// The short path holds values unpacked (significand, exponent, sign) and
// rounds without looking at the exponent range. That is exact as long as
// no result can leave the normals: with |exponent| <= 8000 for both parts
// of z, and c finite and non-zero or zero (every finite double is within
// 2^+-1075), every intermediate stays within 2^+-16100, and a cancellation
// loses at most 64 places. A zero result of a cancellation is not held in
// the short form; the step is then done again by the general operations,
// as are steps whose z is outside that range, and pixels whose c is an
// infinity or a NaN.
#include "kernels/soft_kernel.h"

#include "kernels/soft_extended.h"
#include "kernels/soft_extended_core.h"

namespace {

using soft_core::Exact;
using soft_core::Unpacked;

constexpr int32_t bias = 16383;
constexpr int32_t short_limit = 8000;
// The cycle check's schedule, as the x87 kernel's: saves after a warm-up,
// then after windows doubling from the first.
constexpr int32_t cycle_warm_up = 128;
constexpr int32_t cycle_first_window = 16;
constexpr int lanes = 4;

constexpr SoftExtended four = {uint64_t{1} << 63, bias + 2};

bool in_short_range(const Unpacked& v) {
    return static_cast<uint32_t>(v.e + short_limit) <= static_cast<uint32_t>(2 * short_limit);
}

SoftExtended packed(const Unpacked& v) {
    return {v.m, static_cast<uint16_t>((v.s << 15) | static_cast<uint32_t>(v.e + bias))};
}

// A normal value within the short range, unpacked; false for any other.
bool unpacked(SoftExtended x, Unpacked* v) {
    const int32_t e = (x.sign_exponent & 0x7fff) - bias;
    if ((x.significand >> 63) == 0 || e < -short_limit || e > short_limit) return false;
    *v = {x.significand, e, static_cast<uint32_t>(x.sign_exponent >> 15)};
    return true;
}

// One step by the general operations: false when z escapes.
bool general_step(SoftExtended* zr, SoftExtended* zi, SoftExtended cr, SoftExtended ci) {
    const SoftExtended a = soft_multiply(*zr, *zr);
    const SoftExtended b = soft_multiply(*zi, *zi);
    if (soft_greater_equal(soft_add(a, b), four)) return false;
    *zi = soft_add(soft_multiply(soft_add(*zr, *zr), *zi), ci);
    *zr = soft_subtract(soft_add(cr, a), b);
    return true;
}

// Stands for a zero part of c in the short path: x + it rounds to x for
// every x there, so a zero costs no branch.
constexpr Unpacked negligible = {uint64_t{1} << 63, -30000, 0};
// What idle lanes and lanes on the general path compute with, to no use.
constexpr Unpacked idle = {uint64_t{1} << 63, 0, 0};

// The pixels in flight, one index per lane. The short step is computed for
// every lane at once, operation by operation, so that the processor finds
// the lanes' independent work side by side; what each lane then does with
// it (escape, a zero, the general path, the end of its pixel) is decided
// lane by lane.
struct Lanes {
    Unpacked zr[lanes], zi[lanes];  // the short form
    Unpacked cr[lanes], ci[lanes];
    SoftExtended gzr[lanes], gzi[lanes];  // the general form, when general[k]
    SoftExtended gcr[lanes], gci[lanes];
    bool general[lanes];
    bool c_general[lanes];  // an infinite or NaN c: always the general path
    bool busy[lanes];
    int32_t j[lanes], owner[lanes];
    // The cycle check compares the short form only; a saved value with a
    // zero significand matches nothing.
    Unpacked saved_zr[lanes], saved_zi[lanes];
    int32_t countdown[lanes], window[lanes];
};

// Into the short form when both parts allow it, else the general one.
void settle(Lanes& l, int k) {
    l.general[k] = l.c_general[k] || !unpacked(l.gzr[k], &l.zr[k]) || !unpacked(l.gzi[k], &l.zi[k]);
    if (l.general[k]) l.zr[k] = l.zi[k] = idle;
}

void start_lane(Lanes& l, int k, const PixelStart& p, int owner) {
    l.gcr[k] = soft_from_double(p.cr);
    l.gci[k] = soft_from_double(p.ci);
    l.cr[k] = l.ci[k] = negligible;
    const bool cr_short = p.cr == 0.0 || unpacked(l.gcr[k], &l.cr[k]);
    const bool ci_short = p.ci == 0.0 || unpacked(l.gci[k], &l.ci[k]);
    l.c_general[k] = !cr_short || !ci_short;
    l.j[k] = 0;
    if (p.zr == 0.0 && p.zi == 0.0 && p.cr != 0.0 && p.ci != 0.0 && !l.c_general[k]) {
        // From z = 0 the first step gives z = c exactly, and never escapes.
        l.gzr[k] = l.gcr[k];
        l.gzi[k] = l.gci[k];
        l.j[k] = 1;
    } else {
        l.gzr[k] = soft_from_double(p.zr);
        l.gzi[k] = soft_from_double(p.zi);
    }
    settle(l, k);
    l.owner[k] = owner;
    l.saved_zr[k] = l.saved_zi[k] = {0, 0, 0};
    l.countdown[k] = cycle_warm_up;
    l.window[k] = cycle_first_window;
    l.busy[k] = true;
}

// After an update in the short form: true when z is exactly an earlier
// point of the orbit that has passed the escape test, so the orbit cycles
// for ever.
bool cycles(Lanes& l, int k) {
    const Unpacked &zr = l.zr[k], &zi = l.zi[k];
    if (!l.general[k] && zr.m == l.saved_zr[k].m && zr.e == l.saved_zr[k].e &&
        zr.s == l.saved_zr[k].s && zi.m == l.saved_zi[k].m && zi.e == l.saved_zi[k].e &&
        zi.s == l.saved_zi[k].s)
        return true;
    if (--l.countdown[k] == 0) {
        l.saved_zr[k] = l.general[k] ? Unpacked{0, 0, 0} : zr;
        l.saved_zi[k] = zi;
        l.countdown[k] = l.window[k];
        l.window[k] *= 2;
    }
    return false;
}

}  // namespace

int16_t soft_iterate_pixel(double cr, double ci, double zr, double zi, int16_t count) {
    SoftExtended gzr = soft_from_double(zr), gzi = soft_from_double(zi);
    const SoftExtended gcr = soft_from_double(cr), gci = soft_from_double(ci);
    int16_t j = 0;
    while (j < count && general_step(&gzr, &gzi, gcr, gci)) ++j;
    return j;
}

void soft_pixel_counts(const PixelStart* pixels, int n, int16_t count, int16_t* counts) {
    Lanes l;
    int next = 0, working = 0;
    // Gives lane k the next pixel that still needs a step, or leaves it
    // idle; pixels done on starting (count 1 from z = 0) are written here.
    auto refill = [&](int k) {
        l.busy[k] = false;
        l.zr[k] = l.zi[k] = l.cr[k] = l.ci[k] = idle;
        while (next < n) {
            start_lane(l, k, pixels[next], next);
            ++next;
            if (l.j[k] < count) return;
            counts[l.owner[k]] = count;
            l.busy[k] = false;
        }
        --working;
        l.zr[k] = l.zi[k] = l.cr[k] = l.ci[k] = idle;
    };
    for (int k = 0; k < lanes; ++k) {
        ++working;
        refill(k);
    }
    while (working > 0) {
        Unpacked a[lanes], b[lanes], new_zr[lanes], new_zi[lanes];
        bool zero[lanes];
        for (int k = 0; k < lanes; ++k) {
            a[k] = soft_core::round_in_range(soft_core::multiply(l.zr[k], l.zr[k]));
            b[k] = soft_core::round_in_range(soft_core::multiply(l.zi[k], l.zi[k]));
        }
        for (int k = 0; k < lanes; ++k) {
            Unpacked twice = l.zr[k];
            twice.e += 1;  // zr + zr, exact
            const Unpacked p = soft_core::round_in_range(soft_core::multiply(twice, l.zi[k]));
            const Exact r = soft_core::add(p, l.ci[k]);
            zero[k] = r.zero;
            new_zi[k] = soft_core::round_in_range(r);
        }
        for (int k = 0; k < lanes; ++k) {
            const Exact r = soft_core::add(l.cr[k], a[k]);
            const Exact t = soft_core::add(soft_core::round_in_range(r), {b[k].m, b[k].e, 1});
            zero[k] = zero[k] | r.zero | t.zero;
            new_zr[k] = soft_core::round_in_range(t);
        }
        for (int k = 0; k < lanes; ++k) {
            if (!l.busy[k]) continue;
            bool stepped;
            if (l.general[k]) {
                stepped = general_step(&l.gzr[k], &l.gzi[k], l.gcr[k], l.gci[k]);
                settle(l, k);
            } else {
                // Both squares below 2: the sum is below 4; either at least 4:
                // escaped.
                const int32_t top = a[k].e > b[k].e ? a[k].e : b[k].e;
                if (top >= 1 &&
                    (top >= 2 || soft_core::round_in_range(soft_core::add(a[k], b[k])).e >= 2)) {
                    stepped = false;
                } else if (zero[k]) {
                    // A zero the short form cannot hold: this step again, the
                    // general way.
                    l.gzr[k] = packed(l.zr[k]);
                    l.gzi[k] = packed(l.zi[k]);
                    stepped = general_step(&l.gzr[k], &l.gzi[k], l.gcr[k], l.gci[k]);
                    settle(l, k);
                } else {
                    l.zr[k] = new_zr[k];
                    l.zi[k] = new_zi[k];
                    stepped = true;
                    if (!in_short_range(l.zr[k]) || !in_short_range(l.zi[k])) {
                        l.gzr[k] = packed(l.zr[k]);
                        l.gzi[k] = packed(l.zi[k]);
                        settle(l, k);
                    }
                }
            }
            if (stepped) {
                ++l.j[k];
                if (cycles(l, k))
                    l.j[k] = count;
                else if (l.j[k] < count)
                    continue;
            }
            counts[l.owner[k]] = static_cast<int16_t>(l.j[k]);
            refill(k);
        }
    }
}
