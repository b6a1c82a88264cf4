// The fast iteration kernel. Every count equals that of the one-pixel loop
//   a = zr*zr, b = zi*zi; stop if a + b >= 4; zi = (zr+zr)*zi + ci;
//   zr = (cr + a) - b
// carried in x87 extended precision, because every operation below is that
// same operation on the same operands, in the same order, rounded the same
// way. Only the bookkeeping around it differs.
#include "kernels/x87_kernel.h"

#include <cstddef>
#include <limits>

#include "kernels/target.h"

// Brent's cycle check: z is saved after about cycle_warm_up updates, again
// cycle_first_window updates later, and then after windows doubling from
// there; every z is compared with the last one saved. A z equal to an
// earlier one (both parts, in extended precision) repeats its orbit for
// ever, and every point of that orbit has already passed the escape test,
// so it never escapes. Any schedule of saves gives the same counts. Saving
// from the first update on made orbits that escape early pay (a save and a
// mispredicted branch every power of two) for a check they can never gain
// from: about 9 % of the time of the Julia scene of the benchmark. With the
// warm-up that is about 1 %, and a cycle of period p is still found within
// a few times p updates of the later of the warm-up and the orbit's entry
// into the cycle; the small first window suits the short cycles of the
// interior views. 128 and 16 measured best of 16..512 and 8..256.
// Values compare equal regardless of the sign of a zero, which is harmless:
// the squares and the escape sum do not see it, and a signed zero only ever
// turns into another zero or disappears in a sum.
namespace {
constexpr int32_t cycle_warm_up = 128;
constexpr int32_t cycle_first_window = 16;
}  // namespace

int16_t continue_pixel(long double zr, long double zi, double cr, double ci, int16_t j,
                       int16_t count, int periodicity) {
    long double saved_zr = std::numeric_limits<long double>::quiet_NaN();
    long double saved_zi = saved_zr;
    int32_t countdown = cycle_warm_up, window = cycle_first_window;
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
                countdown = window;
                window *= 2;
            }
        }
    }
    return j;
}

// VORKAS_PORTABLE_KERNEL selects the portable loop here too, to test it.
#if VORKAS_TARGET_X86_64 && !defined(VORKAS_PORTABLE_KERNEL)

namespace {

// One pixel in flight. The assembly addresses the fields by the offsets
// checked below; z lives here only outside the assembly.
struct alignas(64) KernelLane {
    long double zr;        // 0
    long double zi;        // 16
    long double saved_zr;  // 32
    long double saved_zi;  // 48
    double cr;             // 64
    double ci;             // 72
    int32_t sum;           // 80: a + b of the last step, as float bits
    int32_t saved_sum;     // 84: the sum of the step that made saved z
    int32_t countdown;     // 88: steps to the next save
    int32_t window;        // 92: the countdown after that save
    int32_t owner;         // 96: index of the lane's pixel
    int32_t pad[7];
};

// What the lanes share: the pixel list they take their pixels from.
struct KernelShared {
    float four;                // 0
    int32_t count;             // 4
    int32_t next;              // 8: the next pixel to start
    int32_t n;                 // 12
    int16_t* counts;           // 16
    const PixelStart* pixels;  // 24
};

struct KernelState {
    KernelLane lane[3];
    KernelShared shared;  // at 384
};

static_assert(sizeof(long double) == 16 && sizeof(PixelStart) == 32);
static_assert(offsetof(KernelLane, zr) == 0 && offsetof(KernelLane, zi) == 16);
static_assert(offsetof(KernelLane, saved_zr) == 32 && offsetof(KernelLane, saved_zi) == 48);
static_assert(offsetof(KernelLane, cr) == 64 && offsetof(KernelLane, ci) == 72);
static_assert(offsetof(KernelLane, sum) == 80 && offsetof(KernelLane, saved_sum) == 84);
static_assert(offsetof(KernelLane, countdown) == 88 && offsetof(KernelLane, window) == 92);
static_assert(offsetof(KernelLane, owner) == 96 && sizeof(KernelLane) == 128);
static_assert(offsetof(KernelState, shared) == 384);
static_assert(offsetof(KernelShared, four) == 0 && offsetof(KernelShared, count) == 4);
static_assert(offsetof(KernelShared, next) == 8 && offsetof(KernelShared, n) == 12);
static_assert(offsetof(KernelShared, counts) == 16 && offsetof(KernelShared, pixels) == 24);
static_assert(offsetof(PixelStart, zr) == 16 && offsetof(PixelStart, zi) == 24);

#define FK_STR(x) #x
#define FK_S(x) FK_STR(x)
// Field at byte offset off of lane k, and of the shared part.
#define FK_M(k, off) FK_S(off) "+128*" FK_S(k) "(%[st])"
#define FK_G(off) FK_S(off) "+384(%[st])"

// The register stack between steps holds six values: lane k's zr in st(2k)
// and its zi in st(2k+1). P0..P3 are 2k..2k+3. A step pushes a and b (the
// stack is then full), turns zr's register into b and back into the new zr,
// and updates zi in place. Its sum is stored rounded to float and compared
// as an integer: rounding is monotone, so bits below those of 4.0f mean the
// exact sum is below 4. Anything else is decided on the exact sum, out of
// line, while a and b are still on the stack.
#define FK_STEP(K, P0, P1, P2, P3) \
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
    "jz 7" #K "8f\n"                                                        \
    "7" #K "9:\n\t"

// Out of line: the exact escape test; the end of a lane's pixel, which
// writes its count and starts the lane on the next pixel, or leaves the
// assembly when there is none.
#define FK_STEP_TAIL(K, P0, P1, P2, P3) \
    "7" #K "1:\n\t"                                                         \
    "fld %%st(0)\n\t"                                                       \
    "fadd %%st(" #P2 "), %%st\n\t"         /* a + b, exact              */ \
    "fcomps " FK_G(0) "\n\t"                                                \
    "fnstsw %%ax\n\t"                                                       \
    "testw $0x0100, %%ax\n\t"              /* C0: below 4, or NaN       */ \
    "jnz 7" #K "2b\n\t"                                                     \
    "fstp %%st(0)\n\t"                     /* escaped; drop a           */ \
    "jmp 7" #K "8f\n"

#define FK_REFILL(K, P0, P1, P2, P3) \
    "7" #K "8:\n\t"                                                         \
    "movl " FK_G(4) ", %%eax\n\t"                                           \
    "subl %k[r" #K "], %%eax\n\t"          /* j = count - rem           */ \
    "movslq " FK_M(K, 96) ", %%rdx\n\t"                                     \
    "addq %%rdx, %%rdx\n\t"                                                 \
    "addq " FK_G(16) ", %%rdx\n\t"                                          \
    "movw %%ax, (%%rdx)\n\t"                                                \
    "movl $" #K ", %%ecx\n\t"                                               \
    "movslq " FK_G(8) ", %%rdx\n\t"                                         \
    "cmpl " FK_G(12) ", %%edx\n\t"                                          \
    "jge 79f\n\t"                                                           \
    "movl %%edx, " FK_M(K, 96) "\n\t"                                       \
    "leal 1(%%rdx), %%eax\n\t"                                              \
    "movl %%eax, " FK_G(8) "\n\t"                                           \
    "shlq $5, %%rdx\n\t"                                                    \
    "addq " FK_G(24) ", %%rdx\n\t"                                          \
    "movq (%%rdx), %%rax\n\t"                                               \
    "movq %%rax, " FK_M(K, 64) "\n\t"                                       \
    "movq 8(%%rdx), %%rax\n\t"                                              \
    "movq %%rax, " FK_M(K, 72) "\n\t"                                       \
    "fldl 16(%%rdx)\n\t"                                                    \
    "fstp %%st(" #P1 ")\n\t"               /* zr0 into the zr slot      */ \
    "fldl 24(%%rdx)\n\t"                                                    \
    "fstp %%st(" #P2 ")\n\t"                                                \
    "movl " FK_G(4) ", %k[r" #K "]\n\t"                                     \
    "movl $0, " FK_M(K, 80) "\n\t"         /* sums that cannot match    */ \
    "movl $-1, " FK_M(K, 84) "\n\t"                                         \
    "movl %[warm], " FK_M(K, 88) "\n\t"                                     \
    "movl %[window], " FK_M(K, 92) "\n\t"                                   \
    "jmp 7" #K "9b\n"

// Before a step with the cycle check: the integer compare of the stored
// sums is only a filter (an earlier z equal to this one had the same
// predecessor sum); the registers are compared exactly with saved z.
// The save happens before the step, so saved z is a point of this pixel's
// orbit that has passed the escape test by the time anything equals it.
// Until a pixel's first save the filter cannot match: saved sum is -1,
// which only a NaN sum could store, and a NaN sum leaves a NaN z, which
// equals nothing.
#define FK_CYCLE(K, P0, P1, P2, P3) \
    "movl " FK_M(K, 80) ", %%eax\n\t"                                       \
    "cmpl " FK_M(K, 84) ", %%eax\n\t"                                       \
    "je 7" #K "4f\n"                                                        \
    "7" #K "5:\n\t"                                                         \
    "decl " FK_M(K, 88) "\n\t"                                              \
    "jz 7" #K "6f\n"                                                        \
    "7" #K "7:\n\t"

#define FK_CYCLE_TAIL(K, P0, P1, P2, P3) \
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
    "jmp 7" #K "8f\n"                                                       \
    "7" #K "6:\n\t"                                                         \
    "fld %%st(" #P0 ")\n\t"                                                 \
    "fstpt " FK_M(K, 32) "\n\t"                                             \
    "fld %%st(" #P1 ")\n\t"                                                 \
    "fstpt " FK_M(K, 48) "\n\t"                                             \
    "movl " FK_M(K, 80) ", %%eax\n\t"                                       \
    "movl %%eax, " FK_M(K, 84) "\n\t"                                       \
    "movl " FK_M(K, 92) ", %%eax\n\t"                                       \
    "movl %%eax, " FK_M(K, 88) "\n\t"                                       \
    "addl %%eax, %%eax\n\t"                                                 \
    "movl %%eax, " FK_M(K, 92) "\n\t"                                       \
    "jmp 7" #K "7b\n"

#define FK_LOAD \
    "fldt " FK_M(2, 16) "\n\t"                                              \
    "fldt " FK_M(2, 0) "\n\t"                                               \
    "fldt " FK_M(1, 16) "\n\t"                                              \
    "fldt " FK_M(1, 0) "\n\t"                                               \
    "fldt " FK_M(0, 16) "\n\t"                                              \
    "fldt " FK_M(0, 0) "\n\t"                                               \
    ".p2align 4\n"                                                          \
    "70:\n\t"

#define FK_STORE \
    "79:\n\t"                                                               \
    "fstpt " FK_M(0, 0) "\n\t"                                              \
    "fstpt " FK_M(0, 16) "\n\t"                                             \
    "fstpt " FK_M(1, 0) "\n\t"                                              \
    "fstpt " FK_M(1, 16) "\n\t"                                             \
    "fstpt " FK_M(2, 0) "\n\t"                                              \
    "fstpt " FK_M(2, 16) "\n\t"

#define FK_LANES(M) M(0, 0, 1, 2, 3) M(1, 2, 3, 4, 5) M(2, 4, 5, 6, 7)

#define FK_OPERANDS                                                                \
    : [r0] "+r"(r0), [r1] "+r"(r1), [r2] "+r"(r2), "=&c"(last)             \
    : [st] "r"(state), [warm] "i"(cycle_warm_up), [window] "i"(cycle_first_window) \
    : "rax", "rdx", "cc", "memory", "st", "st(1)", "st(2)", "st(3)", "st(4)", \
      "st(5)", "st(6)", "st(7)"

// Runs the lanes over the shared pixel list until a lane ends its pixel
// and finds no next one; returns that lane. The other two lanes are left
// mid-pixel in memory, rem[k] being the updates each may still make.
int run_lanes_plain(KernelState* state, int32_t* rem) {
    int32_t r0 = rem[0], r1 = rem[1], r2 = rem[2];
    int last;
    asm volatile(FK_LOAD FK_STEP(0, 0, 1, 2, 3) FK_STEP(1, 2, 3, 4, 5) FK_STEP(
        2, 4, 5, 6, 7) "jmp 70b\n" FK_LANES(FK_STEP_TAIL) FK_LANES(FK_REFILL) FK_STORE FK_OPERANDS);
    rem[0] = r0;
    rem[1] = r1;
    rem[2] = r2;
    return last;
}

int run_lanes_cycle(KernelState* state, int32_t* rem) {
    int32_t r0 = rem[0], r1 = rem[1], r2 = rem[2];
    int last;
    asm volatile(FK_LOAD FK_CYCLE(0, 0, 1, 2, 3) FK_STEP(0, 0, 1, 2, 3) FK_CYCLE(1, 2, 3, 4, 5)
                     FK_STEP(1, 2, 3, 4, 5) FK_CYCLE(2, 4, 5, 6, 7)
                         FK_STEP(2, 4, 5, 6, 7) "jmp 70b\n" FK_LANES(FK_STEP_TAIL)
                             FK_LANES(FK_CYCLE_TAIL) FK_LANES(FK_REFILL) FK_STORE FK_OPERANDS);
    rem[0] = r0;
    rem[1] = r1;
    rem[2] = r2;
    return last;
}

}  // namespace

void fast_pixel_counts(const PixelStart* pixels, int n, int16_t count, int16_t* counts,
                       int periodicity) {
    if (count < 1) {
        for (int i = 0; i < n; ++i) counts[i] = 0;
        return;
    }
    if (n < 3) {
        for (int i = 0; i < n; ++i)
            counts[i] = continue_pixel(pixels[i].zr, pixels[i].zi, pixels[i].cr, pixels[i].ci, 0,
                                       count, periodicity);
        return;
    }
    KernelState state = {};
    state.shared = {4.0f, count, 3, n, counts, pixels};
    int32_t rem[3];
    for (int k = 0; k < 3; ++k) {
        KernelLane& lane = state.lane[k];
        lane.zr = pixels[k].zr;
        lane.zi = pixels[k].zi;
        lane.cr = pixels[k].cr;
        lane.ci = pixels[k].ci;
        lane.sum = 0;
        lane.saved_sum = -1;
        lane.countdown = cycle_warm_up;
        lane.window = cycle_first_window;
        lane.owner = k;
        rem[k] = count;
    }
    int last = periodicity ? run_lanes_cycle(&state, rem) : run_lanes_plain(&state, rem);
    // Out of pixels: the other two finish one at a time.
    for (int k = 0; k < 3; ++k) {
        if (k == last) continue;
        const KernelLane& lane = state.lane[k];
        counts[lane.owner] =
            continue_pixel(lane.zr, lane.zi, lane.cr, lane.ci, static_cast<int16_t>(count - rem[k]),
                           count, periodicity);
    }
}

void use_x87_extended_precision() {
    uint16_t word = 0;
    asm volatile("fnstcw %0" : "=m"(word));
    // Precision control (bits 8-9) 11, rounding control (10-11) 00.
    const auto wanted = static_cast<uint16_t>((word & ~0x0F00u) | 0x0300u);
    if (wanted != word) asm volatile("fldcw %0" : : "m"(wanted));
}

#else

void use_x87_extended_precision() {}

void fast_pixel_counts(const PixelStart* pixels, int n, int16_t count, int16_t* counts,
                       int periodicity) {
    for (int i = 0; i < n; ++i)
        counts[i] = count < 1 ? 0
                              : continue_pixel(pixels[i].zr, pixels[i].zi, pixels[i].cr,
                                               pixels[i].ci, 0, count, periodicity);
}

#endif
