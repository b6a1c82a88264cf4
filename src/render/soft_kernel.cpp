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
#include "render/soft_kernel.h"

#include "render/soft_extended.h"
#include "render/soft_extended_core.h"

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

struct Lane {
    Unpacked zr, zi;        // the short form, when short_form
    SoftExtended gzr, gzi;  // the general form, otherwise
    Unpacked cr, ci;
    SoftExtended gcr, gci;
    bool cr_zero, ci_zero;
    bool c_general;  // an infinite or NaN c: every step the general way
    bool short_form;
    int32_t j;
    int32_t owner;
    // The cycle check compares the short form only; a saved value with a
    // zero significand matches nothing.
    Unpacked saved_zr, saved_zi;
    int32_t countdown, window;
};

void start_lane(Lane& lane, const PixelStart& p, int owner) {
    lane.gcr = soft_from_double(p.cr);
    lane.gci = soft_from_double(p.ci);
    lane.cr_zero = p.cr == 0.0;
    lane.ci_zero = p.ci == 0.0;
    lane.c_general = !(lane.cr_zero || unpacked(lane.gcr, &lane.cr)) ||
                     !(lane.ci_zero || unpacked(lane.gci, &lane.ci));
    lane.gzr = soft_from_double(p.zr);
    lane.gzi = soft_from_double(p.zi);
    lane.short_form =
        !lane.c_general && unpacked(lane.gzr, &lane.zr) && unpacked(lane.gzi, &lane.zi);
    lane.j = 0;
    lane.owner = owner;
    lane.saved_zr = {0, 0, 0};
    lane.saved_zi = {0, 0, 0};
    lane.countdown = cycle_warm_up;
    lane.window = cycle_first_window;
}

// The short step; false when it cannot be taken (a zero came out of a
// cancellation), and then nothing has changed. *escaped tells whether z
// escaped instead of being updated.
SOFT_INLINE bool short_step(Lane& lane, bool* escaped) {
    const Unpacked a = soft_core::round_in_range(soft_core::multiply(lane.zr, lane.zr));
    const Unpacked b = soft_core::round_in_range(soft_core::multiply(lane.zi, lane.zi));
    // Both below 2: the sum is below 4. Either at least 4: escaped.
    const int32_t top = a.e > b.e ? a.e : b.e;
    if (top >= 1) {
        if (top >= 2 || soft_core::round_in_range(soft_core::add(a, b)).e >= 2) {
            *escaped = true;
            return true;
        }
    }
    Unpacked twice = lane.zr;
    twice.e += 1;  // zr + zr, exact
    const Unpacked p = soft_core::round_in_range(soft_core::multiply(twice, lane.zi));
    Unpacked zi = p;
    Unpacked sum = a;
    if (!lane.ci_zero) {
        const Exact r = soft_core::add(p, lane.ci);
        if (r.zero) return false;
        zi = soft_core::round_in_range(r);
    }
    if (!lane.cr_zero) {
        const Exact r = soft_core::add(lane.cr, a);
        if (r.zero) return false;
        sum = soft_core::round_in_range(r);
    }
    const Exact r = soft_core::add(sum, {b.m, b.e, 1});
    if (r.zero) return false;
    lane.zr = soft_core::round_in_range(r);
    lane.zi = zi;
    *escaped = false;
    return true;
}

// One step of a lane, in whichever form fits: false when z escaped.
SOFT_INLINE bool lane_step(Lane& lane) {
    if (lane.short_form && in_short_range(lane.zr) && in_short_range(lane.zi)) {
        bool escaped;
        if (short_step(lane, &escaped)) return !escaped;
    }
    if (lane.short_form) {
        lane.gzr = packed(lane.zr);
        lane.gzi = packed(lane.zi);
    }
    if (!general_step(&lane.gzr, &lane.gzi, lane.gcr, lane.gci)) {
        lane.short_form = false;
        return false;
    }
    lane.short_form =
        !lane.c_general && unpacked(lane.gzr, &lane.zr) && unpacked(lane.gzi, &lane.zi);
    return true;
}

// After an update: true when z is exactly an earlier point of the orbit
// that has passed the escape test, so the orbit cycles for ever.
SOFT_INLINE bool lane_cycles(Lane& lane) {
    if (lane.short_form && lane.zr.m == lane.saved_zr.m && lane.zr.e == lane.saved_zr.e &&
        lane.zr.s == lane.saved_zr.s && lane.zi.m == lane.saved_zi.m &&
        lane.zi.e == lane.saved_zi.e && lane.zi.s == lane.saved_zi.s)
        return true;
    if (--lane.countdown == 0) {
        if (lane.short_form) {
            lane.saved_zr = lane.zr;
            lane.saved_zi = lane.zi;
        } else {
            lane.saved_zr.m = 0;
        }
        lane.countdown = lane.window;
        lane.window *= 2;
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
    Lane lane[lanes];
    bool busy[lanes];
    int next = 0;
    for (int k = 0; k < lanes; ++k) {
        busy[k] = next < n;
        if (busy[k]) {
            start_lane(lane[k], pixels[next], next);
            ++next;
        }
    }
    int working = next;
    while (working > 0) {
        for (int k = 0; k < lanes; ++k) {
            if (!busy[k]) continue;
            Lane& l = lane[k];
            bool done;
            if (l.j >= count || !lane_step(l)) {
                done = true;
            } else {
                ++l.j;
                done = false;
                if (lane_cycles(l)) {
                    l.j = count;
                    done = true;
                }
            }
            if (!done) continue;
            counts[l.owner] = static_cast<int16_t>(l.j);
            if (next < n) {
                start_lane(l, pixels[next], next);
                ++next;
            } else {
                busy[k] = false;
                --working;
            }
        }
    }
}
