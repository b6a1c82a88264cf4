#!/usr/bin/env bash
# The certified kernels' units, read from the object code: each has separate
# multiplies and adds of doubles and no fused multiply-add (the argument for
# their counts rounds every product), and each defines exactly one function
# of external linkage, its lane runner, so no function compiled for another
# instruction set can stand in for one of the same name elsewhere. The same
# check run on planted objects must fail.
#   check_vector_units.sh LIBRARY CXX [OBJECT_SUFFIX]   (.o unless given: .obj for Windows)
# LIBRARY is the core library (an archive), or for the page a build folder
# whose objects are searched; CXX the compiler that built it, which tells the
# target: x86-64 (avx512, avx2, scalar), aarch64 (neon, scalar) or
# WebAssembly (simd128, scalar).
set -euo pipefail
library=$1
cxx=$2
o=${3:-.o}

machine=$("$cxx" -dumpmachine)
case "$machine" in
  x86_64*)
    objdump=objdump nm=nm
    units="avx512 avx2 scalar"
    fused=$'\tvf(n)?m(add|sub)'
    ;;
  aarch64*)
    objdump=${machine}-objdump nm=${machine}-nm
    units="neon scalar"
    fused=$'\t(f(n)?m(add|sub)|fml[as])\t'
    ;;
  wasm*)
    objdump=llvm-objdump nm=llvm-nm
    units="simd128 scalar"
    fused='f(32x4|64x2)\.(relaxed_)?(n?madd|n?fm[as])'
    ;;
  *)
    echo "check_vector_units.sh: no units known for $machine"; exit 1 ;;
esac

# The multiplies and adds a unit must show.
arithmetic() {
  case "$machine:$1" in
    x86_64*:scalar) echo $'\t(v)?(mul|add)sd' ;;
    x86_64*:*) echo $'\tv(mul|add)pd' ;;
    aarch64*:neon) echo $'\tf(mul|add)\tv[0-9]+\\.2d' ;;
    aarch64*:scalar) echo $'\tf(mul|add)\td[0-9]' ;;
    wasm*:simd128) echo 'f64x2\.(mul|add)' ;;
    wasm*:scalar) echo 'f64\.(mul|add)' ;;
  esac
}

# The objects of one unit: the archive's member, or every copy in a folder.
objects_of() {
  local unit=$1
  if [ -d "$library" ]; then
    find "$library" -name "certified_$unit.cpp$o" | sort
  else
    echo "$library"
  fi
}

# check_one FILE UNIT: 0 when the unit in FILE passes.
check_one() {
  local file=$1 unit=$2
  local member=certified_$unit.cpp$o status=0 code external
  if [ -d "$library" ]; then
    code=$("$objdump" -d "$file")
    external=$("$nm" --defined-only "$file" 2>/dev/null | awk '$2 ~ /^[TWiu]$/ {print $3}')
  else
    code=$("$objdump" -d "$file" | awk -v m="$member:" '/file format/ {on = ($1 == m)} on')
    external=$("$nm" --defined-only "$file" 2>/dev/null |
      awk -v m="$member:" '/:$/ {on = ($1 == m); next} on && $2 ~ /^[TWiu]$/ {print $3}')
  fi
  if [ -z "$code" ]; then
    echo "$member: not in $file"; return 1
  fi
  if ! grep -qE "$(arithmetic "$unit")" <<< "$code"; then
    echo "$member: no multiply or add of doubles"; status=1
  fi
  if grep -qE "$fused" <<< "$code"; then
    echo "$member: fused multiply-add:"; grep -E "$fused" <<< "$code" | head -3
    status=1
  fi
  if [ "$(wc -l <<< "$external")" != 1 ] || [[ "$external" != *certified_lanes_$unit* ]]; then
    echo "$member: external symbols other than its lane runner:"; echo "$external"
    status=1
  fi
  return $status
}

check() {
  local status=0 unit file found
  for unit in $units; do
    found=0
    while read -r file; do
      [ -n "$file" ] || continue
      found=1
      check_one "$file" "$unit" || status=1
    done < <(objects_of "$unit")
    if [ "$found" = 0 ]; then
      echo "certified_$unit.cpp$o: not in $library"; status=1
    fi
  done
  return $status
}

if ! check; then
  echo "FAIL: $library"
  exit 1
fi

# Planted faults: a unit with a contracted multiply-add, and one that also
# defines an inline function of external linkage.
planted=$(mktemp -d)
trap 'rm -rf "$planted"' EXIT
first=${units%% *}
cat > "$planted/shared.cpp" <<'CODE'
__attribute__((used)) inline double helper(double x) { return x * x; }
int certified_lanes_scalar(double* p) {
    p[0] = p[1] * p[2] + p[3];
    p[1] = helper(p[2]);
    return 0;
}
CODE
case "$machine" in
  x86_64*)
    cat > "$planted/fused.cpp" <<'CODE'
#include <immintrin.h>
int certified_lanes_avx512(double* p) {
    __m512d a = _mm512_loadu_pd(p);
    _mm512_storeu_pd(p, _mm512_add_pd(_mm512_mul_pd(a, a), a));
    return 0;
}
CODE
    flags="-mavx512f -mfma" ;;
  aarch64*)
    cat > "$planted/fused.cpp" <<'CODE'
#include <arm_neon.h>
int certified_lanes_neon(double* p) {
    float64x2_t a = vld1q_f64(p);
    vst1q_f64(p, vaddq_f64(vmulq_f64(a, a), a));
    return 0;
}
CODE
    flags="" ;;
  wasm*)
    cat > "$planted/fused.cpp" <<'CODE'
#include <wasm_simd128.h>
int certified_lanes_simd128(double* p) {
    v128_t a = wasm_v128_load(p);
#if __has_builtin(__builtin_wasm_relaxed_madd_f64x2)
    wasm_v128_store(p, __builtin_wasm_relaxed_madd_f64x2(a, a, a));
#else
    wasm_v128_store(p, __builtin_wasm_fma_f64x2(a, a, a));
#endif
    return 0;
}
CODE
    flags="-msimd128 -mrelaxed-simd" ;;
esac
# shellcheck disable=SC2086 # the flags are words
"$cxx" -O2 $flags -ffp-contract=fast -c "$planted/fused.cpp" -o "$planted/certified_$first.cpp$o"
"$cxx" -O2 -ffp-contract=off -c "$planted/shared.cpp" -o "$planted/certified_scalar.cpp$o"
if [ -d "$library" ]; then
  library=$planted
else
  ar="ar"
  case "$machine" in aarch64*) ar=${machine}-ar ;; wasm*) ar=llvm-ar ;; esac
  "$ar" rc "$planted/bad.a" "$planted/certified_$first.cpp$o" "$planted/certified_scalar.cpp$o"
  library=$planted/bad.a
fi
units="$first scalar"
out=$(check || true)
for fault in "certified_$first.cpp$o: fused multiply-add" \
             "certified_scalar.cpp$o: external symbols other than its lane runner"; do
  if ! grep -qF "$fault" <<< "$out"; then
    echo "FAIL: the planted fault '$fault' was not found; the check said:"; echo "$out"
    exit 1
  fi
done
echo "certified units ($machine): separate multiplies and adds, one external symbol each;" \
  "planted faults found"
