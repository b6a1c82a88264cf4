// The fast iteration kernel. Every count equals that of the one-pixel loop
//   a = zr*zr, b = zi*zi; stop if a + b >= 4; zi = (zr+zr)*zi + ci;
//   zr = (cr + a) - b
// carried in x87 extended precision, because every operation below is that
// same operation on the same operands, in the same order, rounded the same
// way. Only the bookkeeping around it differs.
#include "render/fast_kernel.h"

#include <cstddef>
#include <limits>

// Brent's cycle check: z is saved after 1, 2, 4, 8, ... updates and every
// later z is compared with the saved one. A z equal to an earlier one (both
// parts, in extended precision) repeats its orbit for ever, and every point
// of that orbit has already passed the escape test, so it never escapes.
// Values compare equal regardless of the sign of a zero, which is harmless:
// the squares and the escape sum do not see it, and a signed zero only ever
// turns into another zero or disappears in a sum.
int16_t continue_pixel(long double zr, long double zi, double cr, double ci,
                       int16_t j, int16_t count, int periodicity) {
    long double saved_zr = std::numeric_limits<long double>::quiet_NaN();
    long double saved_zi = saved_zr;
    int32_t countdown = 1, interval = 1;
    while (j < count) {
        long double a = zr * zr;
        long double b = zi * zi;
        if (a + b >= 4.0L) break;
        zi = (zr + zr) * zi + ci;
        zr = (cr + a) - b;
        ++j;
        if (periodicity) {
            if (zr == saved_zr && zi == saved_zi) return count;
            if (--countdown == 0) {
                saved_zr = zr;
                saved_zi = zi;
                interval *= 2;
                countdown = interval;
            }
        }
    }
    return j;
}

#if defined(__x86_64__) && defined(__GNUC__)

namespace {

// One pixel in flight. The assembly addresses the fields by the offsets
// checked below; z lives here only between runs of the assembly.
struct alignas(64) KernelLane {
    long double zr;        // 0
    long double zi;        // 16
    long double saved_zr;  // 32
    long double saved_zi;  // 48
    double cr;             // 64
    double ci;             // 72
    int32_t sum;           // 80: a + b of the last step, as float bits
    int32_t saved_sum;     // 84: the sum of the step that made saved z
    int32_t countdown;     // 88
    int32_t interval;      // 92
    float four;            // 96: 4.0f, read through lane 0 only
    int32_t pad[7];
};
static_assert(sizeof(long double) == 16);
static_assert(offsetof(KernelLane, zr) == 0 && offsetof(KernelLane, zi) == 16);
static_assert(offsetof(KernelLane, saved_zr) == 32 && offsetof(KernelLane, saved_zi) == 48);
static_assert(offsetof(KernelLane, cr) == 64 && offsetof(KernelLane, ci) == 72);
static_assert(offsetof(KernelLane, sum) == 80 && offsetof(KernelLane, saved_sum) == 84);
static_assert(offsetof(KernelLane, countdown) == 88 && offsetof(KernelLane, interval) == 92);
static_assert(offsetof(KernelLane, four) == 96 && sizeof(KernelLane) == 128);

#define FK_STR(x) #x
#define FK_S(x) FK_STR(x)
// Field at byte offset off of lane k.
#define FK_M(k, off) FK_S(off) "+128*" FK_S(k) "(%[lanes])"

// The register stack between steps holds six values: lane k's zr in st(2k)
// and its zi in st(2k+1). P0..P3 are 2k..2k+3. A step pushes a and b (the
// stack is then full), turns zr's register into b and back into the new zr,
// and updates zi in place. Its sum is stored rounded to float and compared
// as an integer: rounding is monotone, so bits below those of 4.0f mean the
// exact sum is below 4. Anything else is decided on the exact sum, out of
// line, while a and b are still on the stack.
#define FK_STEP(K, P0, P1, P2, P3)                                          \
    "fld %%st(" #P0 ")\n\t"                /* zr                        */ \
    "fmul %%st(0), %%st\n\t"               /* a = zr*zr                 */ \
    "fld %%st(" #P2 ")\n\t"                /* zi                        */ \
    "fmul %%st(0), %%st\n\t"               /* b = zi*zi; stack full     */ \
    "fxch %%st(" #P2 ")\n\t"               /* zr up, b into its place   */ \
    "fadd %%st(0), %%st\n\t"               /* zr + zr                   */ \
    "fmul %%st(" #P3 "), %%st\n\t"         /* (zr + zr) * zi            */ \
    "faddl " FK_M(K, 72) "\n\t"            /*   + ci                    */ \
    "fstp %%st(" #P3 ")\n\t"               /* new zi in place           */ \
    "fld %%st(0)\n\t"                                                       \
    "fadd %%st(" #P2 "), %%st\n\t"         /* a + b                     */ \
    "fstps " FK_M(K, 80) "\n\t"                                             \
    "cmpl $0x40800000, " FK_M(K, 80) "\n\t"                                 \
    "jge 7" #K "1f\n"                                                       \
    "7" #K "2:\n\t"                                                         \
    "faddl " FK_M(K, 64) "\n\t"            /* a + cr = cr + a           */ \
    "fsubp %%st, %%st(" #P1 ")\n\t"        /* (cr + a) - b, new zr      */ \
    "decl %k[r" #K "]\n\t"                                                  \
    "jz 7" #K "3f\n"

// Out of line: the exact escape test, and the end of a lane's pixel.
#define FK_STEP_TAIL(K, P0, P1, P2, P3)                                     \
    "7" #K "1:\n\t"                                                         \
    "fld %%st(0)\n\t"                                                       \
    "fadd %%st(" #P2 "), %%st\n\t"         /* a + b, exact              */ \
    "fcomps " FK_M(0, 96) "\n\t"                                            \
    "fnstsw %%ax\n\t"                                                       \
    "testw $0x0100, %%ax\n\t"              /* C0: below 4, or NaN       */ \
    "jnz 7" #K "2b\n\t"                                                     \
    "fstp %%st(0)\n\t"                     /* escaped; drop a           */ \
    "movl $" #K ", %%ecx\n\t"                                               \
    "jmp 79f\n"                                                             \
    "7" #K "3:\n\t"                                                         \
    "movl $" #K ", %%ecx\n\t"                                               \
    "jmp 79f\n"

// Before a step with the cycle check: the integer compare of the stored
// sums is only a filter (an earlier z equal to this one had the same
// predecessor sum); the registers are compared exactly with saved z.
#define FK_CYCLE(K, P0, P1, P2, P3)                                         \
    "movl " FK_M(K, 80) ", %%eax\n\t"                                       \
    "cmpl " FK_M(K, 84) ", %%eax\n\t"                                       \
    "je 7" #K "4f\n"                                                        \
    "7" #K "5:\n\t"                                                         \
    "decl " FK_M(K, 88) "\n\t"                                              \
    "jz 7" #K "6f\n"                                                        \
    "7" #K "7:\n\t"

#define FK_CYCLE_TAIL(K, P0, P1, P2, P3)                                    \
    "7" #K "4:\n\t"                                                         \
    "fldt " FK_M(K, 32) "\n\t"                                              \
    "fucomip %%st(" #P1 "), %%st\n\t"                                       \
    "jne 7" #K "5b\n\t"                                                     \
    "jp 7" #K "5b\n\t"                                                      \
    "fldt " FK_M(K, 48) "\n\t"                                              \
    "fucomip %%st(" #P2 "), %%st\n\t"                                       \
    "jne 7" #K "5b\n\t"                                                     \
    "jp 7" #K "5b\n\t"                                                      \
    "xorl %k[r" #K "], %k[r" #K "]\n\t"    /* periodic: j = count       */ \
    "movl $" #K ", %%ecx\n\t"                                               \
    "jmp 79f\n"                                                             \
    "7" #K "6:\n\t"                                                         \
    "fld %%st(" #P0 ")\n\t"                                                 \
    "fstpt " FK_M(K, 32) "\n\t"                                             \
    "fld %%st(" #P1 ")\n\t"                                                 \
    "fstpt " FK_M(K, 48) "\n\t"                                             \
    "movl " FK_M(K, 80) ", %%eax\n\t"                                       \
    "movl %%eax, " FK_M(K, 84) "\n\t"                                       \
    "movl " FK_M(K, 92) ", %%eax\n\t"                                       \
    "addl %%eax, %%eax\n\t"                                                 \
    "movl %%eax, " FK_M(K, 92) "\n\t"                                       \
    "movl %%eax, " FK_M(K, 88) "\n\t"                                       \
    "jmp 7" #K "7b\n"

#define FK_LOAD                                                             \
    "fldt " FK_M(2, 16) "\n\t"                                              \
    "fldt " FK_M(2, 0) "\n\t"                                               \
    "fldt " FK_M(1, 16) "\n\t"                                              \
    "fldt " FK_M(1, 0) "\n\t"                                               \
    "fldt " FK_M(0, 16) "\n\t"                                              \
    "fldt " FK_M(0, 0) "\n\t"                                               \
    ".p2align 4\n"                                                          \
    "70:\n\t"

#define FK_STORE                                                            \
    "79:\n\t"                                                               \
    "fstpt " FK_M(0, 0) "\n\t"                                              \
    "fstpt " FK_M(0, 16) "\n\t"                                             \
    "fstpt " FK_M(1, 0) "\n\t"                                              \
    "fstpt " FK_M(1, 16) "\n\t"                                             \
    "fstpt " FK_M(2, 0) "\n\t"                                              \
    "fstpt " FK_M(2, 16) "\n\t"

#define FK_CLOBBERS \
    "eax", "cc", "memory", "st", "st(1)", "st(2)", "st(3)", "st(4)", "st(5)", "st(6)", "st(7)"

// Runs the three lanes until one of them ends its pixel; returns its index.
// rem[k] is the number of updates lane k may still make; it is 0 when the
// lane ended on the count or on a cycle, otherwise the lane escaped.
int run_lanes_plain(KernelLane* lanes, int32_t* rem) {
    int32_t r0 = rem[0], r1 = rem[1], r2 = rem[2];
    int done;
    asm volatile(
        FK_LOAD
        FK_STEP(0, 0, 1, 2, 3)
        FK_STEP(1, 2, 3, 4, 5)
        FK_STEP(2, 4, 5, 6, 7)
        "jmp 70b\n"
        FK_STEP_TAIL(0, 0, 1, 2, 3)
        FK_STEP_TAIL(1, 2, 3, 4, 5)
        FK_STEP_TAIL(2, 4, 5, 6, 7)
        FK_STORE
        : [r0] "+r"(r0), [r1] "+r"(r1), [r2] "+r"(r2), "=&c"(done)
        : [lanes] "r"(lanes)
        : FK_CLOBBERS);
    rem[0] = r0;
    rem[1] = r1;
    rem[2] = r2;
    return done;
}

int run_lanes_cycle(KernelLane* lanes, int32_t* rem) {
    int32_t r0 = rem[0], r1 = rem[1], r2 = rem[2];
    int done;
    asm volatile(
        FK_LOAD
        FK_CYCLE(0, 0, 1, 2, 3)
        FK_STEP(0, 0, 1, 2, 3)
        FK_CYCLE(1, 2, 3, 4, 5)
        FK_STEP(1, 2, 3, 4, 5)
        FK_CYCLE(2, 4, 5, 6, 7)
        FK_STEP(2, 4, 5, 6, 7)
        "jmp 70b\n"
        FK_STEP_TAIL(0, 0, 1, 2, 3)
        FK_STEP_TAIL(1, 2, 3, 4, 5)
        FK_STEP_TAIL(2, 4, 5, 6, 7)
        FK_CYCLE_TAIL(0, 0, 1, 2, 3)
        FK_CYCLE_TAIL(1, 2, 3, 4, 5)
        FK_CYCLE_TAIL(2, 4, 5, 6, 7)
        FK_STORE
        : [r0] "+r"(r0), [r1] "+r"(r1), [r2] "+r"(r2), "=&c"(done)
        : [lanes] "r"(lanes)
        : FK_CLOBBERS);
    rem[0] = r0;
    rem[1] = r1;
    rem[2] = r2;
    return done;
}

void start_lane(KernelLane& lane, const PixelStart& p) {
    lane.zr = p.zr;
    lane.zi = p.zi;
    lane.cr = p.cr;
    lane.ci = p.ci;
    // A NaN saved z matches nothing until the first real save.
    lane.saved_zr = std::numeric_limits<long double>::quiet_NaN();
    lane.saved_zi = lane.saved_zr;
    lane.sum = 0;
    lane.saved_sum = 0;
    lane.countdown = 1;
    lane.interval = 1;
}

}  // namespace

void fast_pixel_counts(const PixelStart* pixels, int n, int16_t count,
                       int16_t* counts, int periodicity) {
    if (count < 1) {
        for (int i = 0; i < n; ++i) counts[i] = 0;
        return;
    }
    if (n < 3) {
        for (int i = 0; i < n; ++i)
            counts[i] = continue_pixel(pixels[i].zr, pixels[i].zi, pixels[i].cr,
                                       pixels[i].ci, 0, count, periodicity);
        return;
    }
    KernelLane lanes[3] = {};
    lanes[0].four = 4.0f;
    int32_t rem[3];
    int owner[3];
    for (int k = 0; k < 3; ++k) {
        start_lane(lanes[k], pixels[k]);
        rem[k] = count;
        owner[k] = k;
    }
    int next = 3;
    for (;;) {
        int k = periodicity ? run_lanes_cycle(lanes, rem) : run_lanes_plain(lanes, rem);
        counts[owner[k]] = static_cast<int16_t>(count - rem[k]);
        if (next < n) {
            start_lane(lanes[k], pixels[next]);
            rem[k] = count;
            owner[k] = next++;
            continue;
        }
        // Out of pixels: the other two finish one at a time.
        for (int m = 0; m < 3; ++m) {
            if (m == k) continue;
            counts[owner[m]] = continue_pixel(lanes[m].zr, lanes[m].zi, lanes[m].cr,
                                              lanes[m].ci, static_cast<int16_t>(count - rem[m]),
                                              count, periodicity);
        }
        return;
    }
}

#else

void fast_pixel_counts(const PixelStart* pixels, int n, int16_t count,
                       int16_t* counts, int periodicity) {
    for (int i = 0; i < n; ++i)
        counts[i] = count < 1 ? 0
                              : continue_pixel(pixels[i].zr, pixels[i].zi, pixels[i].cr,
                                               pixels[i].ci, 0, count, periodicity);
}

#endif

void fast_row_counts(double imag, double x, double column_step, int16_t count,
                     int16_t julia, double seed_x, double seed_y,
                     int16_t* counts, int periodicity) {
    PixelStart pixels[row_columns];
    double s = 0.0;
    for (int i = 0; i < row_columns; ++i) {
        double real = s + x;
        if (julia)
            pixels[i] = {seed_x, seed_y, real, imag};
        else
            pixels[i] = {real, imag, 0.0, 0.0};
        s = s + column_step;
    }
    fast_pixel_counts(pixels, row_columns, count, counts, periodicity);
}
