// The certified pass on eight lanes of AVX-512. This file alone is compiled
// for AVX-512 (see CMakeLists.txt); it is called only when the processor
// has it.
// GCC 12 reads the deliberately undefined start value inside its own
// AVX-512 intrinsics as maybe-uninitialized.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#include <immintrin.h>

#include "kernels/certified_kernel.h"
#include "kernels/certified_lanes.h"

namespace {

struct Avx512 {
    using D = __m512d;
    static constexpr int lanes = 8;
    static D set1(double v) { return _mm512_set1_pd(v); }
    static D load(const double* p) { return _mm512_load_pd(p); }
    static void store(double* p, D v) { _mm512_store_pd(p, v); }
    static D add(D a, D b) { return _mm512_add_pd(a, b); }
    static D sub(D a, D b) { return _mm512_sub_pd(a, b); }
    static D mul(D a, D b) { return _mm512_mul_pd(a, b); }
    static D sqrt(D a) { return _mm512_sqrt_pd(a); }
    using M = __mmask8;
    static M lt(D a, D b) { return _mm512_cmp_pd_mask(a, b, _CMP_LT_OQ); }
    static M gt(D a, D b) { return _mm512_cmp_pd_mask(a, b, _CMP_GT_OQ); }
    static M le(D a, D b) { return _mm512_cmp_pd_mask(a, b, _CMP_LE_OQ); }
    static M eq(D a, D b) { return _mm512_cmp_pd_mask(a, b, _CMP_EQ_OQ); }
    static M and_(M a, M b) { return static_cast<M>(a & b); }
    static M or_(M a, M b) { return static_cast<M>(a | b); }
    static unsigned bits(M m) { return m; }
    // v with the lanes in the mask `picked` taken from p.
    static D reload(D v, unsigned picked, const double* p) {
        return _mm512_mask_load_pd(v, static_cast<__mmask8>(picked), p);
    }
};

}  // namespace

int certified_lanes_avx512(const CertifiedRun& run) { return run_certified_lanes<Avx512, 2>(run); }
