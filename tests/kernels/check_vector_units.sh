#!/usr/bin/env bash
# The certified kernels' vector units in the core library, read from the
# object code: each has separate vector multiplies and adds and no fused
# multiply-add (the argument for their counts rounds every product), and
# each defines exactly one function of external linkage, its lane runner, so
# no function compiled for AVX2 or AVX-512 can stand in for one of the same
# name elsewhere. The same check run on planted objects must fail.
#   check_vector_units.sh LIBRARY CXX [OBJECT_SUFFIX]   (.o unless given: .obj for Windows)
set -euo pipefail
library=$1
cxx=$2
o=${3:-.o}

# check ARCHIVE: 0 when both units pass.
check() {
    local archive=$1 status=0
    for unit in avx512 avx2; do
        local member=certified_$unit.cpp$o
        local code
        code=$(objdump -d "$archive" | awk -v m="$member:" '/file format/ {on = ($1 == m)} on')
        if [ -z "$code" ]; then
            echo "$member: not in $archive"; status=1; continue
        fi
        if ! grep -qE $'\tv(mul|add)pd' <<< "$code"; then
            echo "$member: no vector multiply or add"; status=1
        fi
        if grep -qE $'\tvf(n)?m(add|sub)' <<< "$code"; then
            echo "$member: fused multiply-add:"; grep -E $'\tvf(n)?m(add|sub)' <<< "$code" | head -3
            status=1
        fi
        local external
        external=$(nm --defined-only "$archive" 2>/dev/null |
            awk -v m="$member:" '/:$/ {on = ($1 == m); next} on && $2 ~ /^[TWiu]$/ {print $3}')
        if [ "$(wc -l <<< "$external")" != 1 ] || [[ "$external" != *certified_lanes_$unit* ]]; then
            echo "$member: external symbols other than its lane runner:"; echo "$external"
            status=1
        fi
    done
    return $status
}

if ! check "$library"; then
    echo "FAIL: $library"
    exit 1
fi

# Planted faults: a unit with a contracted multiply-add, and one that also
# defines an inline function of external linkage.
planted=$(mktemp -d)
trap 'rm -rf "$planted"' EXIT
cat > "$planted/fused.cpp" <<'CODE'
#include <immintrin.h>
int certified_lanes_avx512(double* p) {
    __m512d a = _mm512_loadu_pd(p);
    _mm512_storeu_pd(p, _mm512_add_pd(_mm512_mul_pd(a, a), a));
    return 0;
}
CODE
cat > "$planted/shared.cpp" <<'CODE'
#include <immintrin.h>
__attribute__((used)) inline double helper(double x) { return x * x; }
int certified_lanes_avx2(double* p) {
    __m256d a = _mm256_loadu_pd(p);
    _mm256_storeu_pd(p, _mm256_add_pd(_mm256_mul_pd(a, a), a));
    p[0] = helper(p[1]);
    return 0;
}
CODE
"$cxx" -O2 -mavx512f -ffp-contract=fast -c "$planted/fused.cpp" -o "$planted/certified_avx512.cpp$o"
"$cxx" -O2 -mavx2 -ffp-contract=off -c "$planted/shared.cpp" -o "$planted/certified_avx2.cpp$o"
ar rc "$planted/bad.a" "$planted/certified_avx512.cpp$o" "$planted/certified_avx2.cpp$o"
out=$(check "$planted/bad.a" || true)
for fault in "certified_avx512.cpp$o: fused multiply-add" \
             "certified_avx2.cpp$o: external symbols other than its lane runner"; do
    if ! grep -qF "$fault" <<< "$out"; then
        echo "FAIL: the planted fault '$fault' was not found; the check said:"; echo "$out"
        exit 1
    fi
done
echo "vector units: separate multiplies and adds, one external symbol each; planted faults found"
