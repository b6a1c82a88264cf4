// The certified pass on two lanes of WebAssembly's SIMD (this unit alone is
// compiled with -msimd128, see cmake/web.cmake). WebAssembly's doubles are
// IEEE binary64, rounding to nearest even, subnormals neither flushed nor
// read as zero, with no mode to change that; only the bits of a NaN are left
// open, and a NaN is in doubt here whatever its bits. Its fused multiply-add
// (relaxed SIMD) is not enabled, and the object code is checked for it.
#include <wasm_simd128.h>

#include "kernels/certified_kernel.h"
#include "kernels/certified_lanes.h"

namespace {

struct Simd128 {
    using D = v128_t;
    static constexpr int lanes = 2;
    static D set1(double v) { return wasm_f64x2_splat(v); }
    static void store(double* p, D v) { wasm_v128_store(p, v); }
    static D add(D a, D b) { return wasm_f64x2_add(a, b); }
    static D sub(D a, D b) { return wasm_f64x2_sub(a, b); }
    static D mul(D a, D b) { return wasm_f64x2_mul(a, b); }
    static D sqrt(D a) { return wasm_f64x2_sqrt(a); }
    using M = v128_t;
    static M lt(D a, D b) { return wasm_f64x2_lt(a, b); }
    static M gt(D a, D b) { return wasm_f64x2_gt(a, b); }
    static M eq(D a, D b) { return wasm_f64x2_eq(a, b); }
    static M and_(M a, M b) { return wasm_v128_and(a, b); }
    static unsigned bits(M m) { return wasm_i64x2_bitmask(m); }
    // v with the lanes in the mask `picked` taken from p.
    static D reload(D v, unsigned picked, const double* p) {
        const v128_t pick =
            wasm_i64x2_make((picked & 1u) != 0 ? -1 : 0, (picked & 2u) != 0 ? -1 : 0);
        return wasm_v128_bitselect(wasm_v128_load(p), v, pick);
    }
};

}  // namespace

int certified_lanes_simd128(const CertifiedRun& run) {
    return run_certified_lanes<Simd128, 2>(run);
}
