#!/usr/bin/env bash
# Sets up, builds and runs every test: the suite, the suite under
# AddressSanitizer and UndefinedBehaviorSanitizer, and the fuzzers.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
jobs=$(nproc)
"$here/scripts/setup.sh"

echo "== build and test =="
"$here/scripts/build.sh" build
ctest --test-dir "$here/build" -j"$jobs" --output-on-failure

echo "== sanitizers =="
"$here/scripts/build.sh" build-asan -DVORKAS_SANITIZE=ON -DVORKAS_SDL=OFF
ASAN_OPTIONS=detect_leaks=0 UBSAN_OPTIONS=print_stacktrace=1 \
  ctest --test-dir "$here/build-asan" -j"$jobs" --output-on-failure

if [ -d "$here/fuzz" ] && ls "$here"/fuzz/*.cpp > /dev/null 2>&1; then
  echo "== fuzzers =="
  "$here/scripts/fuzz.sh" "${VORKAS_FUZZ_SECONDS:-60}"
fi
