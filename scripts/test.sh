#!/usr/bin/env bash
# Sets up, builds and runs every test: the suite, the style checks
# (clang-format, clang-tidy), the web page in a browser, the suite under
# AddressSanitizer and UndefinedBehaviorSanitizer, the aarch64 build under
# qemu-user, the Windows build under Wine, and the fuzzers.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
jobs=$(nproc)
"$here/scripts/setup.sh" packages.txt packages-test.txt

echo "== build and test =="
"$here/scripts/build.sh" build -DVORKAS_WERROR=ON -DVORKAS_TESTS=ON
# The tests that drive a real X server and a real browser get a second try:
# under load those programs can fail to start, which says nothing of ours.
outside='window_|InBrowser'
ctest --test-dir "$here/build" -j"$jobs" --output-on-failure -E "$outside"
ctest --test-dir "$here/build" -j"$jobs" --output-on-failure -R "$outside" --repeat until-pass:2

echo "== style =="
"$here/scripts/check_style.sh" build

echo "== web page =="
# A real browser too gets a second try.
"$here/scripts/web-test.sh" || { echo "web page: second try"; "$here/scripts/web-test.sh"; }

echo "== sanitizers =="
"$here/scripts/build.sh" build-asan -DVORKAS_WERROR=ON -DVORKAS_TESTS=ON -DVORKAS_SANITIZE=ON -DVORKAS_SDL=OFF
export ASAN_OPTIONS=detect_leaks=0 UBSAN_OPTIONS=print_stacktrace=1
ctest --test-dir "$here/build-asan" -j"$jobs" --output-on-failure -E "$outside"
ctest --test-dir "$here/build-asan" -j"$jobs" --output-on-failure -R "$outside" --repeat until-pass:2

echo "== aarch64: cross build, its tests under qemu-user, pictures against this machine's =="
"$here/scripts/cross-test.sh"

echo "== Windows: mingw-w64 cross build, its tests, pictures, window and packages under Wine =="
"$here/scripts/windows-test.sh"

if [ -d "$here/fuzz" ] && ls "$here"/fuzz/*.cpp > /dev/null 2>&1; then
  echo "== fuzzers =="
  # A fixed seed and number of runs, so that every run of a commit gives the
  # same verdict; VORKAS_FUZZ_SECONDS=N explores for N seconds instead.
  "$here/scripts/fuzz.sh" ${VORKAS_FUZZ_SECONDS:+"$VORKAS_FUZZ_SECONDS"}
fi
