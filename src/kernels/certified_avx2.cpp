// The certified pass on four lanes of AVX2. This file alone is compiled for
// AVX2, without FMA (see CMakeLists.txt); it is called only when the
// processor has AVX2.
#include <immintrin.h>

#include "kernels/certified_kernel.h"
#include "kernels/certified_lanes.h"

namespace {

struct Avx2 {
    using D = __m256d;
    static constexpr int lanes = 4;
    static D set1(double v) { return _mm256_set1_pd(v); }
    static D load(const double* p) { return _mm256_load_pd(p); }
    static void store(double* p, D v) { _mm256_store_pd(p, v); }
    static D add(D a, D b) { return _mm256_add_pd(a, b); }
    static D sub(D a, D b) { return _mm256_sub_pd(a, b); }
    static D mul(D a, D b) { return _mm256_mul_pd(a, b); }
    static D sqrt(D a) { return _mm256_sqrt_pd(a); }
    using M = __m256d;
    static M lt(D a, D b) { return _mm256_cmp_pd(a, b, _CMP_LT_OQ); }
    static M gt(D a, D b) { return _mm256_cmp_pd(a, b, _CMP_GT_OQ); }
    static M le(D a, D b) { return _mm256_cmp_pd(a, b, _CMP_LE_OQ); }
    static M eq(D a, D b) { return _mm256_cmp_pd(a, b, _CMP_EQ_OQ); }
    static M and_(M a, M b) { return _mm256_and_pd(a, b); }
    static M or_(M a, M b) { return _mm256_or_pd(a, b); }
    static unsigned bits(M m) { return static_cast<unsigned>(_mm256_movemask_pd(m)); }
    // v with the lanes in the mask `picked` taken from p.
    static D reload(D v, unsigned picked, const double* p) {
        const __m256i bit = _mm256_setr_epi64x(1, 2, 4, 8);
        const __m256i pick = _mm256_cmpeq_epi64(
            _mm256_and_si256(_mm256_set1_epi64x(static_cast<long long>(picked)), bit), bit);
        return _mm256_blendv_pd(v, _mm256_load_pd(p), _mm256_castsi256_pd(pick));
    }
};

}  // namespace

int certified_lanes_avx2(const CertifiedRun& run) { return run_certified_lanes<Avx2, 2>(run); }
