// The soft kernel. Each step is the plain loop's
//   a = zr*zr, b = zi*zi; stop if a + b >= 4; zi = (zr+zr)*zi + ci;
//   zr = (cr + a) - b
// in the software model, operation for operation.
//
// Most steps take a fast path in integers; the general operations
// (soft_extended.h) take every step it hands back, from the same z, and
// every pixel whose c it does not take.
//
// Why the fast path gives the model's results
// --------------------------------------------
// It holds each part of z as (m, e, s): value (-1)^s m 2^(e - 28 - 63) with
// bit 63 of m set and 2^-27 <= |value| < 8, so 1 <= e <= 30. c qualifies
// when |cr|, |ci| < 2 (either may be zero or tiny).
//
// Products. m m' is exact in 128 bits and lies in [2^126, 2^128): a shift
// of 0 or 1 puts its leading bit at 127, and the top 64 bits rounded to
// nearest even (the bits below as round bit and sticky) are the model's
// rounded product. A rounding that carries out gives m = 0, which hands
// the step back. zr + zr is exact, so 2 zr zi is one rounded product.
//
// The window. Sums are made exactly in a 128-bit two's-complement fixed
// point number W = value 2^119, which holds |value| < 256. A product of
// parts in range is at least 2^-54 and, rounded to 64 bits, a multiple of
// 2^-117: it enters the window exactly, by a left shift of 2 to 62 (no
// alignment of one operand to the other is needed). c enters once a pixel:
// exactly when it is a multiple of 2^-118, otherwise as the floor of its
// magnitude in units of 2^-119 with bit 0 set (sticky), signed after. Such
// a c is below 2^-66 and its neighbour in the sum is exact, so exact sum
// and window sum lie strictly between the same two multiples of 2^-118;
// every rounding boundary of a result of at least 2^-54 (the 64-bit
// numbers and their midpoints) is such a multiple, so both round alike.
//
// Rounding a sum. Its magnitude's leading bit is found from the high word
// (of its ones' complement when negative: the same bit, except for a power
// of two, which comes out one place lower and, rounded, as the carry m = 0,
// handed back). The window shifted left by that many places holds the
// result's 64 bits in its high word; rounding to nearest even in two's
// complement (the floor of W + 2^63 - 1 + its bit 64) and then negating a
// negative one gives the magnitude, as rounding is symmetric. A sum whose
// high word is below 2^32 (|value| < 2^-23, zero included) hands the step
// back; above it every rounding needs only the window's bits.
//
// Magnitudes. The escape test is exact: the model stops when
// fl(a + b) >= 4, that is a + b >= 4 - 2^-63 (the midpoint below 4 rounds
// to 4, which is even), decided on the window sum of a and b (a, b < 64
// since |parts| < 8). Past it a, b < 4, so with |c| < 2 every sum of the
// update is below 8 in magnitude (|2 zr zi| <= a + b rounds to at most 4),
// and the new parts are again below 8.
//
// Every flag of a step (a sum below 2^-23, a carry out, the escape) is
// gathered into one word and one branch; an escape whose squares rounded
// without a carry out is then certain, anything else makes the step again
// with care (the escape alone decided, if its products are clean) or by the
// general operations.
//
// Speed. A step is one long chain of dependent operations, so two pixels
// are stepped together while both are on the fast path; whatever ends that
// (a hand-off, an escape, a save of the cycle check) is handled pixel by
// pixel as before. Where the processor has no 64 x 64 -> 128 multiply
// (WebAssembly) the products are made from 32-bit halves inline, a square
// from three multiplies (soft_extended_core.h).
#include "kernels/soft_kernel.h"

#include "kernels/soft_extended.h"
#include "kernels/soft_extended_core.h"
#include "kernels/target.h"

namespace {

constexpr int32_t bias = 16383;
// The cycle check's schedule, as the x87 kernel's: saves after a warm-up,
// then after windows doubling from the first.
constexpr int32_t cycle_warm_up = 128;
constexpr int32_t cycle_first_window = 16;

constexpr SoftExtended four = {uint64_t{1} << 63, bias + 2};

// One step by the general operations: false when z escapes.
bool general_step(SoftExtended* zr, SoftExtended* zi, SoftExtended cr, SoftExtended ci) {
    const SoftExtended a = soft_multiply(*zr, *zr);
    const SoftExtended b = soft_multiply(*zi, *zi);
    if (soft_greater_equal(soft_add(a, b), four)) return false;
    *zi = soft_add(soft_multiply(soft_add(*zr, *zr), *zi), ci);
    *zr = soft_subtract(soft_add(cr, a), b);
    return true;
}

// ---- the fast path ----

// WebAssembly's shifts take 64-bit counts: there 32-bit exponents and
// counts cost a widening at every use (a fifteenth of its step), on x86-64
// GCC makes the 32-bit forms shorter.
#if VORKAS_TARGET_WASM
using Exponent = int64_t;
using Count = uint64_t;
#else
using Exponent = int32_t;
using Count = uint32_t;
#endif

constexpr int32_t exponent_offset = 28;  // a part's e is its exponent + 28
constexpr int32_t window_point = 119;    // W = value * 2^119
constexpr uint64_t below_half = (uint64_t{1} << 63) - 1;

// A part of z in the fast form; s is 0 or all ones (negative).
struct Part {
    uint64_t m;
    Exponent e;  // exponent + exponent_offset
    uint64_t s;
};

struct Window {
    uint64_t hi, lo;
};

SOFT_INLINE Window add(Window a, Window b) {
    const uint64_t lo = a.lo + b.lo;
    return {a.hi + b.hi + static_cast<uint64_t>(lo < a.lo), lo};
}

SOFT_INLINE Window subtract(Window a, Window b) {
    const uint64_t lo = a.lo - b.lo;
    return {a.hi - b.hi - static_cast<uint64_t>(a.lo < b.lo), lo};
}

SOFT_INLINE Window add_word(Window a, uint64_t b) {
    const uint64_t lo = a.lo + b;
    return {a.hi + static_cast<uint64_t>(lo < b), lo};
}

// A rounded product and the left shift that puts it into the window.
struct Product {
    uint64_t m;  // 0 when the rounding carried out
    Count shift;
};

SOFT_INLINE Product rounded_product(WideProduct p, Count shift) {
    const uint64_t top = p.hi >> 63;
    uint64_t hi, lo;
    if constexpr (VORKAS_TARGET_WASM) {
        // Doubled by adding: a browser on x86-64 moves every variable
        // shift count into cl first.
        const uint64_t doubled = top - 1;
        hi = p.hi + (p.hi & doubled) + ((p.lo >> 63) & doubled);
        lo = p.lo + (p.lo & doubled);
    } else {
        const uint64_t normalise = top ^ 1;
        hi = (p.hi << normalise) | ((p.lo >> 63) & normalise);
        lo = p.lo << normalise;
    }
    const uint64_t rounded = lo + (below_half + (hi & 1));
    return {hi + static_cast<uint64_t>(rounded < lo), shift + static_cast<Count>(top)};
}

SOFT_INLINE Product product(uint64_t x, uint64_t y, Count shift) {
    return rounded_product(soft_core::multiply_words(x, y), shift);
}

SOFT_INLINE Product square(uint64_t x, Count shift) {
    return rounded_product(soft_core::square_word(x), shift);
}

SOFT_INLINE Window enter(Product p) {
    return {p.m >> ((64 - p.shift) & 63), p.m << (p.shift & 63)};
}

SOFT_INLINE Count leading_zeros(uint64_t x) { return static_cast<Count>(__builtin_clzll(x | 1)); }

// A sum rounded into a part; *zeros gets its leading zeros (above 31: out
// of range).
SOFT_INLINE Part part_of(Window w, Count* zeros) {
    const uint64_t s = static_cast<uint64_t>(static_cast<int64_t>(w.hi) >> 63);
    const Count n = leading_zeros(w.hi ^ s);
    *zeros = n;
    const uint64_t hi = (w.hi << (n & 63)) | (w.lo >> ((64 - n) & 63));
    const uint64_t lo = w.lo << (n & 63);
    const uint64_t rounded = lo + (below_half + (hi & 1));
    const uint64_t q = hi + static_cast<uint64_t>(rounded < lo);
    return {(q ^ s) - s, exponent_offset + (127 - window_point) - static_cast<Exponent>(n), s};
}

// A sum rounded to 64 significant bits, in the window still.
SOFT_INLINE Window rounded(Window w, Count* zeros) {
    const uint64_t s = static_cast<uint64_t>(static_cast<int64_t>(w.hi) >> 63);
    const Count n = leading_zeros(w.hi ^ s);
    *zeros = n;
    const uint64_t kept = uint64_t{1} << ((64 - n) & 63);  // the lowest bit kept
    const uint64_t add = (kept >> 1) - 1 + static_cast<uint64_t>((w.lo & kept) != 0);
    const Window t = add_word(w, add);
    return {t.hi, t.lo & (0 - kept)};
}

// a + b >= 4 - 2^-63, which is 2^121 - 2^56 in the window.
SOFT_INLINE uint64_t escapes(Window sum) { return add_word(sum, uint64_t{1} << 56).hi >> 57; }

struct FastC {
    Window cr, ci;
};

struct FastStep {
    Part zr, zi;
    uint64_t flags;    // not zero: the step is handed back
    uint64_t escapes;  // 1: z escapes here, its squares rounded without a carry out
};

SOFT_INLINE FastStep fast_step(Part zr, Part zi, const FastC& c) {
    const Product a = square(zr.m, static_cast<Count>(2 * zr.e));
    const Product b = square(zi.m, static_cast<Count>(2 * zi.e));
    const Product p = product(zr.m, zi.m, static_cast<Count>(zr.e + zi.e + 1));
    const Window wa = enter(a), wb = enter(b);
    const uint64_t escaped = escapes(add(wa, wb));
    // ci + p, or ci - p as ~(~ci + p).
    const uint64_t ps = zr.s ^ zi.s;
    const Window new_zi = add({c.ci.hi ^ ps, c.ci.lo ^ ps}, enter(p));
    FastStep step;
    Count ni, nt, nr;
    step.zi = part_of({new_zi.hi ^ ps, new_zi.lo ^ ps}, &ni);
    step.zr = part_of(subtract(rounded(add(c.cr, wa), &nt), wb), &nr);
    const uint64_t clean = a.m & b.m & p.m & step.zr.m & step.zi.m;  // no carry out
    step.flags = ((ni | nt | nr) >> 5) | escaped | (~clean >> 63);
    step.escapes = escaped & (a.m >> 63) & (b.m >> 63);
    return step;
}

// A flagged step's escape test alone: 1 escaped, 0 not, -1 for the general
// operations (a carry out in a square).
int careful_escape(Part zr, Part zi) {
    const Product a = square(zr.m, static_cast<Count>(2 * zr.e));
    const Product b = square(zi.m, static_cast<Count>(2 * zi.e));
    if (a.m == 0 || b.m == 0) return -1;
    return escapes(add(enter(a), enter(b))) != 0 ? 1 : 0;
}

bool fast_part(SoftExtended x, Part* v) {
    const int32_t e = (x.sign_exponent & 0x7fff) - bias;
    if ((x.significand >> 63) == 0 || e < -27 || e > 2) return false;
    *v = {x.significand, e + exponent_offset, 0 - static_cast<uint64_t>(x.sign_exponent >> 15)};
    return true;
}

// The part in the model's format; m = 0 is the carry of a rounding.
SoftExtended packed(Part v) {
    if (v.m == 0) {
        v.m = uint64_t{1} << 63;
        v.e += 1;
    }
    return {v.m, static_cast<uint16_t>((v.s & 0x8000u) |
                                       static_cast<uint32_t>(v.e - exponent_offset + bias))};
}

// c (|c| < 2) in the window, exactly or floored with a sticky bit.
Window c_window(SoftExtended c) {
    const int32_t e = c.sign_exponent & 0x7fff;
    if (c.significand == 0 && e == 0) return {0, 0};
    const int32_t shift = e - bias - 63 + window_point;
    const uint64_t m = c.significand;
    Window w;
    if (shift >= 0)
        w = {(m >> 1) >> (63 - shift), m << shift};
    else if (shift > -64)
        w = {0, (m >> -shift) | static_cast<uint64_t>((m << (64 + shift)) != 0)};
    else
        w = {0, 1};
    if (c.sign_exponent >> 15) w = subtract({0, 0}, w);
    return w;
}

// One pixel's iteration: z in the fast form when `fast`, in the model's
// format otherwise; j updates made.
struct Orbit {
    SoftExtended cr, ci;
    FastC c;
    bool fast_c;
    Part zr, zi;
    SoftExtended gzr, gzi;
    bool fast;
    int32_t j;
    int32_t general_steps;
};

void settle(Orbit& o) { o.fast = o.fast_c && fast_part(o.gzr, &o.zr) && fast_part(o.gzi, &o.zi); }

void take_c(Orbit& o, const PixelStart& p) {
    o.cr = soft_from_double(p.cr);
    o.ci = soft_from_double(p.ci);
    o.fast_c = __builtin_fabs(p.cr) < 2.0 && __builtin_fabs(p.ci) < 2.0;
    o.c = {};
    if (o.fast_c) o.c = {c_window(o.cr), c_window(o.ci)};
    o.general_steps = 0;
}

// z as the model's values: where a stopped orbit is taken up again.
SoftExtended model_part(const Orbit& o, bool real) {
    if (o.fast) return packed(real ? o.zr : o.zi);
    return real ? o.gzr : o.gzi;
}

void start_orbit(Orbit& o, const PixelStart& p) {
    take_c(o, p);
    o.j = 0;
    if (p.zr == 0.0 && p.zi == 0.0 && p.cr != 0.0 && p.ci != 0.0 && o.fast_c) {
        // From z = 0 the first step gives z = c exactly, and never escapes.
        o.gzr = o.cr;
        o.gzi = o.ci;
        o.j = 1;
    } else {
        o.gzr = soft_from_double(p.zr);
        o.gzi = soft_from_double(p.zi);
    }
    settle(o);
}

enum class Event { reached, escaped, met };

// Steps until j reaches stop, z escapes, or (fast form) z's significands
// are those given (0: none).
Event advance(Orbit& o, int32_t stop, uint64_t meet_r, uint64_t meet_i) {
    while (o.j < stop) {
        if (o.fast) {
            Part zr = o.zr, zi = o.zi;
            int32_t j = o.j;
            bool handed_back = false, escapes = false;
            while (j < stop) {
                const FastStep step = fast_step(zr, zi, o.c);
                if (step.flags != 0) {
                    handed_back = true;
                    escapes = step.escapes != 0;
                    break;
                }
                zr = step.zr;
                zi = step.zi;
                ++j;
                if (((zr.m ^ meet_r) | (zi.m ^ meet_i)) == 0) break;
            }
            o.zr = zr;
            o.zi = zi;
            o.j = j;
            if (!handed_back) {
                if (j < stop) return Event::met;
                continue;
            }
            if (escapes) return Event::escaped;
            o.gzr = packed(zr);
            o.gzi = packed(zi);
            if (o.zr.m != 0 && o.zi.m != 0) {
                const int escaped = careful_escape(zr, zi);
                if (escaped == 1) return Event::escaped;
            }
        }
        ++o.general_steps;
        if (!general_step(&o.gzr, &o.gzi, o.cr, o.ci)) return Event::escaped;
        ++o.j;
        settle(o);
    }
    return Event::reached;
}

bool same_part(const Part& x, const Part& y) { return x.m == y.m && x.e == y.e && x.s == y.s; }

// One pixel in flight: its orbit and its cycle check. z back at a saved
// point (fast form only) has passed every test since, so the orbit cycles
// for ever.
struct Lane {
    Orbit o;
    Part saved_r, saved_i;
    int32_t saved_j, save_at, window;
    int32_t stop;  // the count, or where the orbit is to be handed back
    int index;     // of its pixel; -1: idle
    bool escaped;  // found by run_pair
    int16_t count;
};

// From the pixel's start, or taken up where `at` says.
void start_lane(Lane& l, const PixelStart& p, int index, const SoftResume* at, int16_t count) {
    l.stop = count;
    l.save_at = cycle_warm_up;
    if (at != nullptr) {
        take_c(l.o, p);
        l.o.gzr = at->zr;
        l.o.gzi = at->zi;
        l.o.j = at->steps;
        settle(l.o);
        l.stop = at->stop < count ? at->stop : count;
        l.save_at = at->steps + cycle_warm_up;
    } else {
        start_orbit(l.o, p);
    }
    l.saved_r = l.saved_i = Part{0, 0, 0};
    l.saved_j = 0;
    l.window = cycle_first_window;
    l.index = index;
    l.escaped = false;
}

// The lane's stop: its next save, or where it is to end.
int32_t lane_stop(const Lane& l) { return l.save_at < l.stop ? l.save_at : l.stop; }

bool back_at_saved(const Lane& l) {
    return l.o.j > l.saved_j && same_part(l.o.zr, l.saved_r) && same_part(l.o.zi, l.saved_i);
}

// Advances the lane, by at most `limit` steps: false when its pixel is done
// (its count in l.count) or its orbit reached the lane's stop short of the
// count (l.count -1).
bool move_lane(Lane& l, int16_t count, int32_t limit) {
    Orbit& o = l.o;
    if (l.escaped) {
        l.count = static_cast<int16_t>(o.j);
        return false;
    }
    while (o.j < l.stop && !(o.fast && back_at_saved(l))) {
        if (limit <= 0) return true;
        const int32_t at = o.j, stop = lane_stop(l);
        const Event event =
            advance(o, stop - at < limit ? stop : at + limit, l.saved_r.m, l.saved_i.m);
        limit -= o.j - at;
        if (event == Event::escaped) {
            l.count = static_cast<int16_t>(o.j);
            return false;
        }
        if (event == Event::met || (o.fast && back_at_saved(l))) continue;
        if (o.j == l.save_at) {
            l.saved_r = o.fast ? o.zr : Part{0, 0, 0};
            l.saved_i = o.fast ? o.zi : Part{0, 0, 0};
            l.saved_j = o.j;
            l.save_at += l.window;
            l.window *= 2;
        }
    }
    l.count = o.j < l.stop || l.stop == count || (o.fast && back_at_saved(l)) ? count : -1;
    return false;
}

// Two lanes in the fast form, stepped together while both steps are clean
// and neither lane reaches its stop or meets its saved point: the two
// chains of dependent operations overlap. Gives the lanes (bits 0 and 1)
// whose step was handed back, or that reached their stop or met their
// saved point, for move_lane; the other lane's last step is kept.
unsigned run_pair(Lane& x, Lane& y) {
    Part xr = x.o.zr, xi = x.o.zi, yr = y.o.zr, yi = y.o.zi;
    int32_t j = 0;
    const int32_t xj = x.o.j, yj = y.o.j;
    const int32_t steps_x = lane_stop(x) - xj, steps_y = lane_stop(y) - yj;
    const int32_t steps = steps_x < steps_y ? steps_x : steps_y;
    const uint64_t xmr = x.saved_r.m, xmi = x.saved_i.m, ymr = y.saved_r.m, ymi = y.saved_i.m;
    unsigned handed = 0;
    int32_t x_more = 0, y_more = 0;
    while (j < steps) {
        const FastStep sx = fast_step(xr, xi, x.o.c);
        const FastStep sy = fast_step(yr, yi, y.o.c);
        if ((sx.flags | sy.flags) != 0) {
            if (sx.flags == 0) {
                xr = sx.zr;
                xi = sx.zi;
                x_more = 1;
            }
            if (sy.flags == 0) {
                yr = sy.zr;
                yi = sy.zi;
                y_more = 1;
            }
            x.escaped = sx.escapes != 0;
            y.escaped = sy.escapes != 0;
            handed = static_cast<unsigned>(sx.flags != 0) | static_cast<unsigned>(sy.flags != 0)
                                                                << 1;
            break;
        }
        xr = sx.zr;
        xi = sx.zi;
        yr = sy.zr;
        yi = sy.zi;
        ++j;
        if ((((xr.m ^ xmr) | (xi.m ^ xmi)) == 0) | (((yr.m ^ ymr) | (yi.m ^ ymi)) == 0)) break;
    }
    x.o.zr = xr;
    x.o.zi = xi;
    x.o.j = xj + j + x_more;
    y.o.zr = yr;
    y.o.zi = yi;
    y.o.j = yj + j + y_more;
    const bool x_event = x.o.j == lane_stop(x) || ((xr.m ^ xmr) | (xi.m ^ xmi)) == 0;
    const bool y_event = y.o.j == lane_stop(y) || ((yr.m ^ ymr) | (yi.m ^ ymi)) == 0;
    return handed | static_cast<unsigned>(x_event) | static_cast<unsigned>(y_event) << 1;
}

// Every pixel from its start (at null) or taken up where at says.
template <unsigned lanes>
void pixel_counts_in_lanes(const PixelStart* pixels, int n, int16_t count, int16_t* counts,
                           SoftResume* at) {
    Lane lane[lanes];
    int next = 0;
    auto start_next = [&](Lane& l) {
        start_lane(l, pixels[next], next, at != nullptr ? at + next : nullptr, count);
        ++next;
    };
    for (Lane& l : lane) {
        l.index = -1;
        if (next < n) start_next(l);
    }
    for (;;) {
        int busy = 0;
        for (const Lane& l : lane) busy += l.index >= 0;
        if (busy == 0) return;
        unsigned moved = (1u << lanes) - 1;
        if constexpr (lanes == 2) {
            if (busy == 2 && lane[0].o.fast && lane[1].o.fast) moved = run_pair(lane[0], lane[1]);
        }
        // What ended the run, one step at a time, and a lane off the fast
        // form until it is back on it; a lane alone runs to its end.
        const bool paired = lanes == 2 && busy == 2;
        for (unsigned k = 0; k < lanes; ++k) {
            Lane& l = lane[k];
            if (l.index < 0 || (moved >> k & 1u) == 0) continue;
            bool going = move_lane(l, count, paired ? 1 : count);
            while (going && paired && !l.o.fast) going = move_lane(l, count, 1);
            if (going) continue;
            counts[l.index] = l.count;
            if (l.count < 0)
                at[l.index] = {model_part(l.o, true), model_part(l.o, false),
                               static_cast<int16_t>(l.o.j), 0};
            l.index = -1;
            if (next < n) start_next(l);
        }
    }
}

}  // namespace

int16_t soft_iterate_pixel(double cr, double ci, double zr, double zi, int16_t count) {
    SoftExtended gzr = soft_from_double(zr), gzi = soft_from_double(zi);
    const SoftExtended gcr = soft_from_double(cr), gci = soft_from_double(ci);
    int16_t j = 0;
    while (j < count && general_step(&gzr, &gzi, gcr, gci)) ++j;
    return j;
}

// Two, measured faster than one natively on x86-64 at the cardioid edge
// (the whole set and the Julia scene about even) and in the page; on
// aarch64, with its 31 registers, not measured (no processor at hand).
const int soft_lanes = 2;

void soft_pixel_counts(const PixelStart* pixels, int n, int16_t count, int16_t* counts) {
    soft_pixel_counts_in_lanes(pixels, n, count, counts, soft_lanes);
}

namespace {

void counts_in_lanes(const PixelStart* pixels, int n, int16_t count, int16_t* counts,
                     SoftResume* at, int lanes) {
    if (lanes == 2)
        pixel_counts_in_lanes<2>(pixels, n, count, counts, at);
    else
        pixel_counts_in_lanes<1>(pixels, n, count, counts, at);
}

}  // namespace

void soft_pixel_counts_in_lanes(const PixelStart* pixels, int n, int16_t count, int16_t* counts,
                                int lanes) {
    counts_in_lanes(pixels, n, count, counts, nullptr, lanes);
}

void soft_resumed_counts(const PixelStart* pixels, SoftResume* at, int n, int16_t count,
                         int16_t* counts) {
    counts_in_lanes(pixels, n, count, counts, at, soft_lanes);
}

SoftOrbit soft_kernel_orbit(const PixelStart& pixel, int16_t steps) {
    Orbit o;
    start_orbit(o, pixel);
    Event event = Event::met;
    while (event == Event::met) event = advance(o, steps, 0, 0);
    return {model_part(o, true), model_part(o, false), static_cast<int16_t>(o.j),
            event == Event::escaped, static_cast<int16_t>(o.general_steps)};
}
