// The certified pass over a list of pixels, written once over a small set of
// vector operations (V). Included only by the variants' units
// (certified_avx512.cpp, certified_avx2.cpp, certified_neon.cpp,
// certified_simd128.cpp, certified_scalar.cpp), each compiled for its
// instruction set; everything here
// has internal linkage, so no code built for one of them is ever linked into
// a caller built for another, and nothing from the standard library is used.
//
// Why the counts are the x87 loop's counts
// ----------------------------------------
// The x87 loop (iterate_pixel) and this pass start from the same z0 and c
// (doubles, so both start exactly equal) and make the same operations:
//   a = x*x, b = y*y, s = a + b; stop if s >= 4; y = (x+x)*y + ci;
//   x = (cr + a) - b
// the x87 rounding to its 64-bit significand (unit roundoff u_x = 2^-64),
// this pass to double (u = 2^-53), both to nearest, neither fused. Write Z,
// z for the two orbits' points after j updates (X, Y and x, y their parts)
// and e for the bound carried beside z; the claim is |Z - z| <= e (complex
// modulus) at every step reached. At the start e = 0; or, for an orbit
// taken up from a point Z the x87 loop reached (certified_kernel.cpp), z is
// a double near it and e a bound on |Z - z| given with it. Nothing below
// needs more of the start than |Z - z| <= e.
//
// Rounding. Every rounded result v of an exact value w satisfies
// |v - w| <= u|w| + 2^-1075 (the last term only for a product that falls
// below the normal range; a sum that does is exact); the same with u_x for
// the x87. Below, "tiny" is a sum of such absolute terms, far below 2^-1000;
// (1 + k u) factors with k < 20 are written out. Only u_x <= u is used, so
// the argument does not even need the x87's extended precision, only its
// rounding to nearest.
//
// Magnitude. From s = fl(fl(x^2) + fl(y^2)) and r = fl(sqrt(s)):
//   |z| <= r (1 + 5u) + 2^-536.
// With t = fl(e fl(fl(r + r) + e)), the exact value
//   T = e (2|z| + e) <= t (1 + 10u) + e 2^-535 + tiny
// bounds both | |Z|^2 - |z|^2 | = (|Z| - |z|)(|Z| + |z|) and the distance of
// the exact next points: |(Z^2 + c) - (z^2 + c)| = |Z - z| |Z + z|. With
// w = fl(s + t), both |Z|^2 and |z|^2 are at most w (1 + 12u) + e 2^-535 +
// tiny, and t <= w (1 + u).
//
// The escape test. The x87 sum S = fl(fl(X^2) + fl(Y^2)) and s differ by T
// and four roundings of sums and squares of at most that size:
//   |S - s| <= t + 15u w + d,  d = e 2^-535 + tiny.
// Decided in double:
//   w < 4 - 2^-40  (certain to continue): S <= s + t + 15u w + d
//                  <= w (1 + 16u) + d < 4 - 2^-40 + 2^-47 + d < 4, since
//                  e^2 <= t <= w < 4 makes e < 2.01 and d < 2^-533.
//   fl(s - D) > 4, D = fl(t + fl(w c2)), c2 = 64u  (certain to stop): D is
//                  at least t + 62u w less tiny, and a difference that rounds
//                  above 4 is above 4 + 2^-51, the midpoint to the next
//                  double. If e < 2^-400, d is tiny; otherwise t >= e^2 makes
//                  e 2^-535 < 2^-133 w. Either way S >= s - D - 2^-930 > 4:
//                  the x87 stops here, at this same count.
//   otherwise      in doubt, and so is every comparison with a NaN (ordered
//                  comparisons are false) and every infinite value: the pixel
//                  goes to the kernel for the pixels in doubt, from its
//                  start: the x87 kernel, or the soft kernel (the plain
//                  loop itself where long double is not the x87's), which
//                  takes it part of the way and gives it back to this pass
//                  from the x87's point there (certified_kernel.cpp).
//
// The update, after a certain continue (so |z|, |Z| < 2.01 and e < 2.01).
// The new points differ by at most T and both formats' roundings of the
// step: in the real part 4 (on X^2, Y^2, cr + A, Q - B), in the imaginary
// part 2 (on 2XY, since X + X is exact, and on P + ci), together at most
//   2u (5 w (1 + 13u) + 2|cr| + |ci|) + tiny.
// So the new distance is at most t (1 + 21u) + 11u s + 2.01u (2|cr| + |ci|)
// + e 2^-535 + tiny, and the new bound
//   e' = fl(fl(t k6) + fl(fl(s c6) + k)),  k6 = 1 + 64u,  c6 = 32u,
//   k = fl(fl(2|cr| + |ci|) 4u) + 2^-530 (once a pixel),
// which is at least t (1 + 60u) + 31u s + 3.8u (2|cr| + |ci|) + 2^-532, is
// larger. By induction |Z - z| <= e at every step reached, so a pixel whose
// tests are certain to continue up to the count, or certain to stop at step
// j, has the x87 loop's count.
//
// The interior rule. Suppose after update n the double point equals one saved
// after update m < n (both parts equal; a zero's sign aside, which no later
// value depends on) and e_n <= e_m. The double orbit is a function of its
// point, so z_{n+i} = z_{m+i} for all i. The bound's step e -> e' for a fixed
// z, and w, are roundings of sums and products of non-negative terms that
// grow with e, so they never decrease as e grows; by induction
// e_{n+i} <= e_{m+i}. The tests m .. n-1 were all certain to continue, and
// "w < 4 - 2^-40" stays true when w shrinks, so every later test is certain
// too: the x87 orbit never stops, and the count is `count`.
//
// Enlarging the bound at any step keeps it a bound, and the argument above
// takes the enlarged value as e_m. Along an attracting cycle the bound grows
// towards a limit, each period by less, and would take long to repeat
// exactly; so when the double point comes back to the saved one with a
// larger bound, the bound is doubled and saved with it. Once above its limit
// it comes back no larger (the step is a contraction there), and the next
// return ends the pixel. A bound that keeps growing (a repelling cycle) only
// grows faster, into doubt. The comparisons are made at even steps only,
// with the saves there too; a cycle of odd period is found one period later.
//
// What the pass needs from the machine: IEEE binary64 doubles (every
// operation here, the square root included, correctly rounded), rounding to
// nearest, with subnormals neither flushed nor read as zero; where the x87
// takes the pixels in doubt, the x87 rounding to nearest with its extended
// significand. Checked before every use (certified_assumptions_hold): x86's
// MXCSR and x87 control word, aarch64's FPCR; WebAssembly's doubles are
// IEEE with rounding to nearest and no flush to zero, with no mode that
// could change it (NaN bits aside, and a NaN is in doubt whatever its
// bits). No operation here is fused: the units are compiled with
// -ffp-contract=off (GNU C++'s default, fast, would fuse them on aarch64),
// only separate multiplies and adds are written, and a test reads the
// object code of every unit for fused instructions (x86's vfmadd family,
// aarch64's fmadd/fmsub/fmla/fmls, WebAssembly's relaxed madd).
#pragma once
#include <cstdint>

#include "kernels/certified_kernel.h"
#include "kernels/pixels.h"

namespace {

constexpr double certified_continue_below = 4.0 - 0x1p-40;
constexpr double certified_c2 = 0x1p-47;        // 64u
constexpr double certified_c6 = 0x1p-48;        // 32u
constexpr double certified_k6 = 1.0 + 0x1p-47;  // 1 + 64u

// Saves of the point for the interior rule: after the warm-up, then windows
// doubling from the first, as the x87 kernel's cycle check does; longer
// here, since the bound must settle too (256 and 32 measured best of
// 64..512 and 8..64 on the interior and cardioid-edge scenes).
constexpr int32_t certified_warm_up = 256;
constexpr int32_t certified_first_window = 32;

inline double certified_pixel_term(double cr, double ci) {
    const double acr = __builtin_fabs(cr);
    return ((acr + acr) + __builtin_fabs(ci)) * 0x1p-51 + 0x1p-530;
}

// Iterates the pixels; the counts of the certified ones go to counts, the
// indices of those in doubt to doubted and the updates made before their
// doubt to doubted_at. Gives how many are in doubt. With `taken_up`, pixel
// i's z is a point after taken_up[i].steps updates, with its bound.
//
// The lanes iterate in registers; the bookkeeping is scalar and runs only
// at events: a lane's test that is not certain to continue, a lane reaching
// its next save or the count (steps counted once for all lanes, as the
// global step g at which each lane started), a lane meeting its saved point.
// A changed lane is written to the arrays and only its part of each
// register reloaded.
template <class V, int G>
int run_certified_lanes(const CertifiedRun& run) {
    const PixelStart* const pixels = run.pixels;
    const int n = run.n;
    const int16_t count = run.count;
    using D = typename V::D;
    constexpr int L = V::lanes;
    constexpr int N = L * G;  // lanes in all groups; lane k is lane k % L of group k / L
    constexpr unsigned all_lanes = (1u << L) - 1u;
    constexpr int64_t never = int64_t{1} << 62;
    constexpr auto size = static_cast<decltype(sizeof 0)>(N);
    alignas(64) double x[size], y[size], e[size], cr[size], ci[size], kp[size], sx[size], sy[size],
        se[size];
    int32_t owner[size], window[size];
    int64_t start[size], event_at[size];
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
            e[k] = 0.0;
            start[k] = g;
            if (run.taken_up != nullptr) {
                e[k] = run.taken_up[owner[k]].bound;
                start[k] = g - run.taken_up[owner[k]].steps;
            }
            const int64_t save_at = (g + certified_warm_up + 1) & ~int64_t{1};
            const int64_t end_at = start[k] + count;
            event_at[k] = save_at < end_at ? save_at : end_at;
            window[k] = certified_first_window;
            ++active;
        } else {
            owner[k] = -1;
            x[k] = y[k] = cr[k] = ci[k] = kp[k] = e[k] = 0.0;
            event_at[k] = never;
        }
        sx[k] = sy[k] = __builtin_nan("");
        se[k] = 0.0;
    };
    auto finish = [&](int k, int16_t j) {
        run.counts[owner[k]] = j;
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
    constexpr auto groups = static_cast<decltype(sizeof 0)>(G);
    D vx[groups], vy[groups], ve[groups], vcr[groups], vci[groups], vkp[groups], vsx[groups],
        vsy[groups];
    unsigned changed[groups];
    for (int q = 0; q < G; ++q) {
        vx[q] = vy[q] = ve[q] = vcr[q] = vci[q] = vkp[q] = vsx[q] = vsy[q] = V::set1(0.0);
        changed[q] = all_lanes;  // every lane comes from the arrays first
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
            changed[q] = 0;
        }
        for (;;) {
            D a[groups], b[groups], s[groups], t[groups], w[groups];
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
                            run.doubted[ndoubt] = owner[k];
                            run.doubted_at[ndoubt++] = static_cast<int16_t>(g - start[k]);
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
                    back |= V::bits(V::and_(V::eq(vx[q], vsx[q]), V::eq(vy[q], vsy[q]))) << (q * L);
            }
            if (back == 0 && g != next_at) continue;
            // Events after an update: back at a saved point (interior when the
            // bound has not grown), the count reached, or a save due.
            for (int q = 0; q < G; ++q) {
                V::store(x + q * L, vx[q]);
                V::store(y + q * L, vy[q]);
                V::store(e + q * L, ve[q]);
            }
            for (int k = 0; k < N; ++k) {
                const bool is_back = back >> k & 1u;
                if (!is_back && event_at[k] != g) continue;
                changed[k / L] |= 1u << (k % L);
                if (is_back) {
                    if (e[k] <= se[k]) {
                        finish(k, count);
                        continue;
                    }
                    // Periodic in double, the bound still growing towards
                    // its limit: doubled, it is soon above it, and from
                    // there it comes back no larger.
                    e[k] = e[k] * 2.0;
                    se[k] = e[k];
                }
                if (event_at[k] != g) continue;
                const int64_t j = g - start[k];
                if (j == count) {
                    finish(k, count);
                    continue;
                }
                sx[k] = x[k];
                sy[k] = y[k];
                se[k] = e[k];
                // Saves at even steps, where the comparisons are made.
                const int64_t save_at = (g + window[k] + 1) & ~int64_t{1};
                const int64_t end_at = start[k] + count;
                event_at[k] = save_at < end_at ? save_at : end_at;
                window[k] = window[k] < (1 << 28) ? window[k] * 2 : window[k];
            }
            break;
        }
        if (active == 0) return ndoubt;
        next_at = next_event();
    }
}

}  // namespace
