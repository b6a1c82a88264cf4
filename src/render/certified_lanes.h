// The certified pass over a list of pixels, written once over a small set of
// vector operations (V). Included only by certified_avx512.cpp and
// certified_avx2.cpp, each compiled for its instruction set; everything here
// has internal linkage, so no code built for one of them is ever linked into
// a caller built for another, and nothing from the standard library is used.
//
// Why the counts are the x87 loop's counts
// ----------------------------------------
// The x87 loop (iterate_pixel) and this pass start from the same z0 and c
// (doubles, so both start exactly equal) and make the same operations:
//   a = x*x, b = y*y, s = a + b; stop if s >= 4; y = (x+x)*y + ci;
//   x = (cr + a) - b
// the x87 rounding to its 64-bit significand (unit roundoff 2^-64), this pass
// to double (u = 2^-53), both to nearest, neither fused. Write Z, z for the
// two orbits' points after j updates and e_j for the bound carried beside
// z_j; the claim is |Z_j - z_j| <= e_j (complex modulus). e_0 = 0.
//
// Rounding. Every rounded result v of an exact value w satisfies
// |v - w| <= u|w| + 2^-1075 (the last term only for a product that falls
// below the normal range; sums that do are exact). Below, "tiny" stands for
// sums of such absolute terms, all below 2^-1000; "slop" for relative factors
// (1 + k u), k < 20. Both are swallowed by the generous constants at the end.
// The argument holds for any x87 unit roundoff up to 2^-53, so it does not
// even need the x87's extended precision, only its rounding to nearest.
//
// Magnitude. From s = fl(fl(x^2) + fl(y^2)) and r = fl(sqrt(s)):
//   |z| <= r (1 + 4u) + 2^-536.
// With g = fl(fl(r + r) + e) and t = fl(e g), the exact value
//   T = e (2|z| + e) <= t (1 + 10u) + e 2^-535 + tiny.
// T bounds both | |Z|^2 - |z|^2 | = (|Z| - |z|)(|Z| + |z|) and the spread of
// the exact next points: |(Z^2 + c) - (z^2 + c)| = |Z - z| |Z + z| <= T.
// Let w = fl(s + t); then |Z|^2 <= |z|^2 + T <= w (slop) + tiny.
//
// The escape test. The x87 sum S = fl(fl(X^2) + fl(Y^2)) and s differ by
//   |S - s| <= T + (rounding of both sums and squares)
//           <= T + 2(u_x + u) |Z|^2 (slop) <= t + 13u w + e 2^-535 + tiny.
// D = fl(t + fl(w c2)) with c2 = 64u is at least t + 13u w less its own
// rounding (which the spare 49u w more than covers), so |S - s| <= D + d,
// d = e 2^-535 + tiny. Then, decided in double:
//   fl(s + D) < 4  means s + D < 4 - 2^-52 (the largest double below 4 is
//                  4 - 2^-51, reached only from below the midpoint), so
//                  S < 4 as long as d < 2^-52, which holds: the test gives
//                  e^2 <= t < 4, so e < 2 and d < 2^-533. The x87 continues.
//   fl(s - D) > 4  means s - D > 4 + 2^-51, so S > 4 when d < 2^-51; here e
//                  may be large, but then e 2^-535 is a tiny part of t <= D,
//                  already inside the spare constant. The x87 stops here,
//                  at this same count.
//   otherwise      the test is in doubt (NaN and infinities land here too,
//                  since ordered comparisons with them are false): the pixel
//                  goes to the x87 kernel, from its start.
//
// The update, after a test that continues (so |z|, |Z| < 2, e < 2). The new
// points differ by T plus both formats' rounding of the step:
//   real part: 4 roundings, on X^2, Y^2, cr + A, Q - B;
//   imaginary part: 2 roundings, on 2XY (X + X is exact) and P + ci;
// together at most (u_x + u)(5 |Z|^2 + 2|cr| + |ci|) (slop) + tiny. So
//   e' = fl(fl(t + fl(w c6)) + k),  c6 = 32u,
//   k = fl(fl(2|cr| + |ci|) 4u) + 2^-530 per pixel
// is at least T + rounding: 32u w covers 5(u_x + u) w, the 10u of t and the
// roundings of e' itself; 4u(2|cr| + |ci|) the c terms; 2^-530 the term
// e 2^-535 (e < 2) and every tiny one. By induction |Z_j - z_j| <= e_j at
// every step that was certain, so a pixel whose every test is certain up to
// the count, or that is certain to stop at step j, has the x87 loop's count.
//
// The interior rule. Suppose after update n the double point equals one saved
// after update m < n (both parts equal; a zero's sign aside, which no later
// value depends on) and e_n <= e_m. The double orbit is a function of its
// point, so z_{n+i} = z_{m+i} for all i. The bound's step e -> e' for a fixed
// z, and D, are compositions of roundings of sums and products of
// non-negative terms that grow with e, so they never decrease as e grows;
// by induction e_{n+i} <= e_{m+i}. The tests m .. n-1 were all certain to
// continue, and "fl(s + D) < 4" stays true when D shrinks, so every later
// test is certain too: the x87 orbit never stops, and the count is `count`.
// The bound of an attracting cycle settles: along the period it is a
// monotone map of finitely many doubles, so from the first save on which it
// does not grow, it repeats.
//
// What the pass needs from the machine, checked before every use: the
// vector unit rounds to nearest with subnormals neither flushed nor read as
// zero, and the x87 rounds to nearest with its extended significand; no
// operation here is fused (the units are compiled with -ffp-contract=off and
// only separate multiplies and adds are written).
#pragma once
#include <cstdint>

#include "render/fast_kernel.h"

namespace {

constexpr double certified_continue_below = 4.0 - 0x1p-40;
constexpr double certified_c2 = 0x1p-47;  // 64u
constexpr double certified_c6 = 0x1p-48;  // 32u
constexpr double certified_k6 = 1.0 + 0x1p-47;  // 1 + 64u

// Saves of the point for the interior rule: after cycle_warm_up updates,
// then windows doubling from first_window, as the x87 kernel's cycle check.
constexpr int32_t certified_warm_up = 256;
constexpr int32_t certified_first_window = 32;

inline double certified_pixel_term(double cr, double ci) {
    const double acr = __builtin_fabs(cr);
    return ((acr + acr) + __builtin_fabs(ci)) * 0x1p-51 + 0x1p-530;
}

// Iterates the pixels; the counts of the certified ones go to counts, the
// indices of those in doubt to doubted. Gives how many are in doubt.
//
// The lanes iterate in registers; the bookkeeping is scalar and runs only
// at events: a lane's test that is not certain to continue, a lane reaching
// its next save or the count (steps counted once for all lanes, as the
// global step g at which each lane started), a lane meeting its saved point.
// A changed lane is written to the arrays and only its part of each
// register reloaded.
template <class V, int G>
int run_certified_lanes(const PixelStart* pixels, int n, int16_t count, int16_t* counts,
                        int32_t* doubted) {
    using D = typename V::D;
    constexpr int L = V::lanes;
    constexpr int N = L * G;  // lanes in all groups; lane k is lane k % L of group k / L
    constexpr unsigned all_lanes = (1u << L) - 1u;
    constexpr int64_t never = int64_t{1} << 62;
    alignas(64) double x[N], y[N], e[N], cr[N], ci[N], kp[N], sx[N], sy[N], se[N];
    int32_t owner[N], window[N];
    int64_t start[N], event_at[N];
    int64_t g = 0;  // updates made by the loop
    int next = 0, active = 0, ndoubt = 0;

    // Lane k takes the next pixel, or idles: an idle lane stays at z = 0
    // with e = 0, which always continues and never meets an event.
    auto refill = [&](int k) {
        if (next < n) {
            const PixelStart& p = pixels[next];
            owner[k] = next++;
            x[k] = p.zr;
            y[k] = p.zi;
            cr[k] = p.cr;
            ci[k] = p.ci;
            kp[k] = certified_pixel_term(p.cr, p.ci);
            start[k] = g;
            const int64_t save_at = (g + certified_warm_up + 1) & ~int64_t{1};
            event_at[k] = save_at < g + count ? save_at : g + count;
            window[k] = certified_first_window;
            ++active;
        } else {
            owner[k] = -1;
            x[k] = y[k] = cr[k] = ci[k] = kp[k] = 0.0;
            event_at[k] = never;
        }
        e[k] = 0.0;
        sx[k] = sy[k] = __builtin_nan("");
        se[k] = 0.0;
    };
    auto finish = [&](int k, int16_t j) {
        counts[owner[k]] = j;
        --active;
        refill(k);
    };
    auto next_event = [&] {
        int64_t m = never;
        for (int k = 0; k < N; ++k) m = event_at[k] < m ? event_at[k] : m;
        return m;
    };

    for (int k = 0; k < N; ++k) refill(k);
    if (active == 0) return 0;
    int64_t next_at = next_event();

    const D below = V::set1(certified_continue_below), four = V::set1(4.0),
            c2 = V::set1(certified_c2), c6 = V::set1(certified_c6), k6 = V::set1(certified_k6);
    D vx[G], vy[G], ve[G], vcr[G], vci[G], vkp[G], vsx[G], vsy[G], vse[G];
    unsigned changed[G];
    for (int q = 0; q < G; ++q) {
        const int o = q * L;
        vx[q] = V::load(x + o);
        vy[q] = V::load(y + o);
        ve[q] = V::load(e + o);
        vcr[q] = V::load(cr + o);
        vci[q] = V::load(ci + o);
        vkp[q] = V::load(kp + o);
        vsx[q] = V::load(sx + o);
        vsy[q] = V::load(sy + o);
        vse[q] = V::load(se + o);
        changed[q] = 0;
    }
    for (;;) {
        // Lanes whose bookkeeping changed come back from the arrays.
#pragma GCC unroll 4
        for (int q = 0; q < G; ++q) {
            const int o = q * L;
            vx[q] = V::reload(vx[q], changed[q], x + o);
            vy[q] = V::reload(vy[q], changed[q], y + o);
            ve[q] = V::reload(ve[q], changed[q], e + o);
            vcr[q] = V::reload(vcr[q], changed[q], cr + o);
            vci[q] = V::reload(vci[q], changed[q], ci + o);
            vkp[q] = V::reload(vkp[q], changed[q], kp + o);
            vsx[q] = V::reload(vsx[q], changed[q], sx + o);
            vsy[q] = V::reload(vsy[q], changed[q], sy + o);
            vse[q] = V::reload(vse[q], changed[q], se + o);
            changed[q] = 0;
        }
        for (;;) {
            D a[G], b[G], s[G], t[G], w[G];
            unsigned go_on = all_lanes;
#pragma GCC unroll 4
            for (int q = 0; q < G; ++q) {
                a[q] = V::mul(vx[q], vx[q]);
                b[q] = V::mul(vy[q], vy[q]);
                s[q] = V::add(a[q], b[q]);
                const D r = V::sqrt(s[q]);
                t[q] = V::mul(ve[q], V::add(V::add(r, r), ve[q]));
                w[q] = V::add(s[q], t[q]);
                go_on &= V::bits(V::lt(w[q], below));
            }
            if (go_on != all_lanes) {
                // Lanes not certain to continue: certain to stop, or in doubt.
                for (int q = 0; q < G; ++q) {
                    const unsigned left = ~V::bits(V::lt(w[q], below)) & all_lanes;
                    const D d = V::add(t[q], V::mul(w[q], c2));
                    const unsigned stop = V::bits(V::gt(V::sub(s[q], d), four));
                    for (int l = 0; l < L; ++l) {
                        if (!(left >> l & 1u)) continue;
                        const int k = q * L + l;
                        if (stop >> l & 1u) {
                            finish(k, static_cast<int16_t>(g - start[k]));
                        } else {
                            doubted[ndoubt++] = owner[k];
                            --active;
                            refill(k);
                        }
                    }
                    changed[q] = left;
                }
                break;
            }
            unsigned back = 0;
#pragma GCC unroll 4
            for (int q = 0; q < G; ++q) {
                ve[q] = V::add(V::mul(t[q], k6), V::add(V::mul(s[q], c6), vkp[q]));
                vy[q] = V::add(V::mul(V::add(vx[q], vx[q]), vy[q]), vci[q]);
                vx[q] = V::sub(V::add(vcr[q], a[q]), b[q]);
            }
            ++g;
            if ((g & 1) == 0) {
#pragma GCC unroll 4
                for (int q = 0; q < G; ++q)
                    back |= V::bits(V::and_(V::and_(V::eq(vx[q], vsx[q]), V::eq(vy[q], vsy[q])),
                                            V::le(ve[q], vse[q])))
                            << (q * L);
            }
            if (back == 0 && g != next_at) continue;
            // Events after an update: back at a saved point with a bound not
            // grown (interior), the count reached, or a save due.
            for (int q = 0; q < G; ++q) {
                V::store(x + q * L, vx[q]);
                V::store(y + q * L, vy[q]);
                V::store(e + q * L, ve[q]);
            }
            for (int k = 0; k < N; ++k) {
                if (back >> k & 1u) {
                    finish(k, count);
                } else if (event_at[k] == g) {
                    const int64_t j = g - start[k];
                    if (j == count) {
                        finish(k, count);
                    } else {
                        sx[k] = x[k];
                        sy[k] = y[k];
                        se[k] = e[k];
                        // Saves at even steps, where the comparisons are made.
                        const int64_t save_at = (g + window[k] + 1) & ~int64_t{1};
                        const int64_t end_at = start[k] + count;
                        event_at[k] = save_at < end_at ? save_at : end_at;
                        window[k] = window[k] < (1 << 28) ? window[k] * 2 : window[k];
                    }
                } else {
                    continue;
                }
                changed[k / L] |= 1u << (k % L);
            }
            break;
        }
        if (active == 0) return ndoubt;
        next_at = next_event();
    }
}

}  // namespace
