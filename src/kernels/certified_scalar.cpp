// The certified pass in scalar double, for any machine whose doubles are
// IEEE binary64 rounding to nearest: four pixels in flight, one lane each.
// Compiled as every other unit (no fused multiply-add: the check of the
// object code covers this unit too).
#include <limits>

#include "kernels/certified_kernel.h"
#include "kernels/certified_lanes.h"

static_assert(std::numeric_limits<double>::is_iec559, "the argument needs IEEE doubles");

namespace {

struct Scalar {
    using D = double;
    static constexpr int lanes = 1;
    static D set1(double v) { return v; }
    static void store(double* p, D v) { *p = v; }
    static D add(D a, D b) { return a + b; }
    static D sub(D a, D b) { return a - b; }
    static D mul(D a, D b) { return a * b; }
    static D sqrt(D a) { return __builtin_sqrt(a); }
    using M = bool;
    // Ordered comparisons: false beside a NaN.
    static M lt(D a, D b) { return a < b; }
    static M gt(D a, D b) { return a > b; }
    static M eq(D a, D b) { return a == b; }
    static M and_(M a, M b) { return a && b; }
    static unsigned bits(M m) { return m ? 1u : 0u; }
    static D reload(D v, unsigned picked, const double* p) { return (picked & 1u) != 0 ? *p : v; }
};

}  // namespace

int certified_lanes_scalar(const CertifiedRun& run) { return run_certified_lanes<Scalar, 4>(run); }
