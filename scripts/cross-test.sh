#!/usr/bin/env bash
# The aarch64 build: cross-compiled with Debian's g++-aarch64-linux-gnu
# (headless, no window), its test suite run under qemu-user, and pictures
# rendered there compared with this machine's, plane for plane. Leaves the
# aarch64 programs in build-aarch64/ (vorkas-render, vorkas-script, ...).
#   scripts/cross-test.sh
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
jobs=$(nproc)
sudo=""
[ "$(id -u)" -eq 0 ] || sudo=sudo
# The arm64 libraries come from Debian's multiarch packages.
if ! dpkg --print-foreign-architectures | grep -qx arm64; then
  $sudo dpkg --add-architecture arm64
  $sudo apt-get update -qq
fi
"$here/scripts/setup.sh" packages-cross.txt

# The ROM fonts are rasterised by the native build, which also draws the
# pictures to compare with.
"$here/scripts/build.sh" build
"$here/scripts/build.sh" build-aarch64 -DCMAKE_TOOLCHAIN_FILE="$here/cmake/aarch64-linux-gnu.cmake" \
  -DVORKAS_SDL=OFF -DVORKAS_TESTS=ON -DVORKAS_GTEST_SOURCE=/usr/src/googletest \
  -DVORKAS_ROM_FONTS_CPP="$here/build/generated/rom_fonts.cpp"
# The x87 kernel is refused on aarch64 (its long double is binary128 there),
# so its own tests say nothing of the programs built here; the benchmark
# times this machine, not an emulated one. The companions stopped by signals
# and memory limits try the system's signals and limits, which qemu-user
# emulates in its own way (a limit on memory binds the emulator, not the
# program), and their timing would be the emulator's. The certified pass's
# scalar unit is the same code as here, and its tests under qemu would take
# about as long again as NEON's: they run natively.
ctest --test-dir "$here/build-aarch64" -j"$jobs" --output-on-failure \
  -E '^(X87Kernel\.|bench_quick$|Interrupted\.)|/scalar'

# Pictures of every kind, the cardioid edge at count 5000 among them (where
# a binary128 loop gives other counts): the aarch64 program under qemu (auto
# is the certified pass on NEON there) against the native one, the four
# planes byte for byte (the trailer holds the time spent, which may differ).
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/native" "$work/aarch64"
pictures=(
  "WHOLE -2.25 -1.25 3 2.5 200"
  "EDGE -0.7410 0.1126 0.0004 0.0003 5000"
  "ZOOM -0.743643887037151 0.131825904205330 3e-13 2e-13 2000 --bands"
  "JULIA -1.6 -1.0 3.2 2.0 500 --julia -0.75 0.1"
  "ZERO -1.5 -1.0 3.0 2.0 300 --julia 0 0"
)
planes=$((4 * 28032))
passed=0
failed=0
for picture in "${pictures[@]}"; do
  read -r -a args <<< "$picture"
  (cd "$work/native" && "$here/build/vorkas-render" "${args[@]}" > /dev/null)
  (cd "$work/aarch64" && "$here/build-aarch64/emulated/vorkas-render" "${args[@]}" > kernel.txt)
  if cmp -s -n "$planes" "$work/native/${args[0]}.PIC" "$work/aarch64/${args[0]}.PIC" &&
    grep -q ", kernel neon, " "$work/aarch64/kernel.txt"; then
    echo "aarch64 picture ${args[0]}: the same planes as x86-64's"
    passed=$((passed + 1))
  else
    echo "aarch64 picture ${args[0]}: DIFFERENT from x86-64's ($(cat "$work/aarch64/kernel.txt"))"
    failed=$((failed + 1))
  fi
done
# The benchmark's scenes through the certified pass: on aarch64 (NEON, the
# pixels in doubt to the soft kernel) the same counts and the same pixels
# certified as the scalar pass here (whose pixels in doubt go to the x87).
scenes=(
  "whole-set -2 -1.25 2.5 2.5 1000"
  "boundary -0.7410 0.1126 0.0004 0.0003 5000"
  "julia -1.6 -1 3.2 2 1000 --julia -0.75 0.1"
  "interior -1.7620 -0.0100 0.0160 0.0200 30000"
)
for scene in "${scenes[@]}"; do
  read -r -a args <<< "$scene"
  "$here/build-aarch64/emulated/vorkas-kernel-speed" "${args[@]:1}" --kernel neon \
    > "$work/${args[0]}.neon" &
  "$here/build/vorkas-kernel-speed" "${args[@]:1}" --kernel scalar > "$work/${args[0]}.scalar"
done
wait
for scene in "${scenes[@]}"; do
  name=${scene%% *}
  neon=$(sed -n 's/.*\(checksum .*\)/\1/p' "$work/$name.neon")
  native=$(sed -n 's/.*\(checksum .*\)/\1/p' "$work/$name.scalar")
  if [ -n "$neon" ] && [ "$neon" = "$native" ] && [[ "$neon" == *certified* ]]; then
    echo "aarch64 certified pass, $name: $neon, as x86-64's"
    passed=$((passed + 1))
  else
    echo "aarch64 certified pass, $name: DIFFERENT ($neon; x86-64: $native)"
    failed=$((failed + 1))
  fi
done
echo "aarch64 pictures and scenes: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
