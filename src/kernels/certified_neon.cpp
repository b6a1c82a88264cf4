// The certified pass on two lanes of aarch64's Advanced SIMD (NEON), whose
// double arithmetic is IEEE under the FPCR's rounding and flush-to-zero
// settings (checked before every use). Only built for aarch64.
#include <arm_neon.h>

#include "kernels/certified_kernel.h"
#include "kernels/certified_lanes.h"

namespace {

struct Neon {
    using D = float64x2_t;
    static constexpr int lanes = 2;
    static D set1(double v) { return vdupq_n_f64(v); }
    static void store(double* p, D v) { vst1q_f64(p, v); }
    static D add(D a, D b) { return vaddq_f64(a, b); }
    static D sub(D a, D b) { return vsubq_f64(a, b); }
    static D mul(D a, D b) { return vmulq_f64(a, b); }
    static D sqrt(D a) { return vsqrtq_f64(a); }
    using M = uint64x2_t;
    static M lt(D a, D b) { return vcltq_f64(a, b); }
    static M gt(D a, D b) { return vcgtq_f64(a, b); }
    static M eq(D a, D b) { return vceqq_f64(a, b); }
    static M and_(M a, M b) { return vandq_u64(a, b); }
    static unsigned bits(M m) {
        return static_cast<unsigned>((vgetq_lane_u64(m, 0) & 1u) | (vgetq_lane_u64(m, 1) & 2u));
    }
    // v with the lanes in the mask `picked` taken from p.
    static D reload(D v, unsigned picked, const double* p) {
        const uint64x2_t bit = vcombine_u64(vcreate_u64(1), vcreate_u64(2));
        const uint64x2_t pick = vtstq_u64(vdupq_n_u64(picked), bit);
        return vbslq_f64(pick, vld1q_f64(p), v);
    }
};

}  // namespace

int certified_lanes_neon(const CertifiedRun& run) { return run_certified_lanes<Neon, 2>(run); }
