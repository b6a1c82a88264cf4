#!/usr/bin/env bash
# The Windows build: cross-compiled with Debian's mingw-w64 (the libraries
# it lacks built by scripts/windows-deps.sh and kept outside the checkout),
# then under Wine: its test suite, pictures of every kernel against this
# machine's, a long key script whose screens and files must equal the native
# run's, the window on a virtual desktop, and the ZIP and the installer
# built, installed silently and started from where they put the explorer.
# Leaves the Windows programs and packages in build-windows/.
#   scripts/windows-test.sh
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
jobs=$(nproc)
"$here/scripts/setup.sh" packages-windows.txt
started=$(date +%s)

prefix=$("$here/scripts/windows-deps.sh")
# The ROM fonts are rasterised by the native build, which also draws the
# pictures and runs the scripts to compare with.
"$here/scripts/build.sh" build
build=$here/build-windows
# Wine's prefix (its Windows folders and registry) is the build folder's,
# made anew each run so that nothing of an earlier one (the window's
# settings) is there.
export WINEPREFIX=$build/wine WINEDEBUG=-all
wine=/usr/lib/wine/wine64
wineserver=/usr/lib/wine/wineserver64
rm -rf "$WINEPREFIX"
mkdir -p "$WINEPREFIX"
# One server for the whole phase, not one started and stopped by each program.
"$wineserver" -p
trap '"$wineserver" -k 2>/dev/null || true' EXIT
"$wine" wineboot -i > "$build/wineboot.log" 2>&1
# The explorer's icon: the native build's set, at the sizes Windows shows.
convert "$here"/build/icons/hicolor/{16x16,32x32,48x48,256x256}/apps/vorkas.png "$build/vorkas.ico"
"$here/scripts/build.sh" build-windows -DVORKAS_WINDOWS_ICON="$build/vorkas.ico" -DCMAKE_TOOLCHAIN_FILE="$here/cmake/x86_64-w64-mingw32.cmake" \
  -DVORKAS_MINGW_PREFIX="$prefix" -DVORKAS_WERROR=ON -DVORKAS_TESTS=ON \
  -DVORKAS_GTEST_SOURCE=/usr/src/googletest -DVORKAS_ROM_FONTS_CPP="$here/build/generated/rom_fonts.cpp"

for program in vorkas vorkas-script vorkas-render vorkas-png vorkas-print-preview vorkas-gallery; do
  dlls=$(x86_64-w64-mingw32-objdump -p "$build/$program.exe" | sed -n 's/^\s*DLL Name: //p' | tr '\n' ' ')
  for dll in $dlls; do
    case ${dll,,} in
      kernel32.dll | user32.dll | gdi32.dll | advapi32.dll | shell32.dll | ole32.dll | oleaut32.dll | \
        imm32.dll | setupapi.dll | version.dll | winmm.dll | msvcrt.dll) ;;
      *) echo "$program.exe needs $dll, which Windows does not have"; exit 1 ;;
    esac
  done
done
echo "Windows programs: no DLL but Windows' own"

echo "-- the suite under Wine"
# The window's own tests drive an X window of this machine's program. A
# test gets a second try: on a busy machine Wine has failed to start a
# program once (CreateProcess), which says nothing of ours.
ctest --test-dir "$build" -j"$jobs" --output-on-failure -E '^window_' --repeat until-pass:2

work=$(mktemp -d)
trap '"$wineserver" -k 2>/dev/null || true; rm -rf "$work"' EXIT
passed=0
failed=0
# check WHAT COMMAND...: COMMAND's success counted and told.
check() {
  local what=$1
  shift
  if "$@"; then
    echo "Windows $what: passed"
    passed=$((passed + 1))
  else
    echo "Windows $what: FAILED"
    failed=$((failed + 1))
  fi
}

echo "-- pictures under Wine against this machine's"
# Every kernel the processor has, the cardioid edge at count 5000 among
# them: the four planes byte for byte (the trailer holds the time spent).
pictures=(
  "EDGE -0.7410 0.1126 0.0004 0.0003 5000"
  "JULIA -1.6 -1.0 3.2 2.0 500 --julia -0.75 0.1"
  "ZOOM -0.743643887037151 0.131825904205330 3e-13 2e-13 2000 --bands"
)
planes=$((4 * 28032))
# same_picture FILE KERNEL: the planes alike, and drawn by that kernel.
same_picture() {
  cmp -s -n "$planes" "$work/native/$1" "$work/windows/$1" &&
    grep -q "kernel $2" "$work/windows/kernel.txt"
}
mkdir "$work/native" "$work/windows"
for kernel in x87 avx2 avx512; do
  flag=${kernel/avx512/avx512f}
  if [ "$kernel" != x87 ] && ! grep -qw "$flag" /proc/cpuinfo; then
    echo "Windows pictures, kernel $kernel: this processor has none, not compared"
    continue
  fi
  for picture in "${pictures[@]}"; do
    read -r -a args <<< "$picture"
    (cd "$work/native" && VORKAS_KERNEL=$kernel "$here/build/vorkas-render" --force "${args[@]}" > /dev/null)
    (cd "$work/windows" && VORKAS_KERNEL=$kernel "$wine" "$build/vorkas-render.exe" --force "${args[@]}" \
      > kernel.txt)
    check "picture ${args[0]}, kernel $kernel: the planes of this machine's" \
      same_picture "${args[0]}.PIC" "$kernel"
  done
done

echo "-- a long key script under Wine against this machine's"
# A zoom, Go, Load, Find and Print: every screen it snaps, its last screen,
# every file it leaves (pictures, printer file), its output and its status.
cat > "$work/keys.txt" <<'KEYS'
Space
Right Right Up Up M Right Right Right Right Down Down Down
G Enter "ZOOM" Enter @wait=400 @snap=zoom.png
L "VORKAS" Enter @snap=load.png
L "ZOOM" Enter F Enter Down @snap=find.png
Space P @wait=400 @snap=print.png
KEYS
for side in native windows; do
  mkdir "$work/script-$side"
done
(cd "$work/script-native" && "$here/build/vorkas-render" VORKAS -2.25 -1.25 3 2.5 100 > /dev/null &&
  set +e && "$here/build/vorkas-script" --keys ../keys.txt --printer dump.prn --screen last.png \
  --clock 1000 --tick 1 > out.txt 2> err.txt; echo $? > status.txt)
(cd "$work/script-windows" && "$wine" "$build/vorkas-render.exe" VORKAS -2.25 -1.25 3 2.5 100 > /dev/null &&
  set +e && "$wine" "$build/vorkas-script.exe" --keys ../keys.txt --printer dump.prn --screen last.png \
  --clock 1000 --tick 1 > out.txt 2> err.txt; echo $? > status.txt)
# The root pictures hold their time spent; the script's own files, the clock's.
rm "$work/script-native/VORKAS.PIC" "$work/script-windows/VORKAS.PIC"
check "key script: the same screens and files as this machine's ($(cd "$work/script-native" && echo *))" \
  diff -r "$work/script-native" "$work/script-windows"

echo "-- companions given Windows' own backslash paths"
mkdir -p "$work/paths/sub"
(cd "$work/paths/sub" && "$wine" "$build/vorkas-render.exe" ROOT -2.5 -1.25 3.5 2.5 30 > /dev/null)
(cd "$work/paths" && "$wine" "$build/vorkas-png.exe" 'sub\ROOT.PIC' 'sub\root.png' > png.txt 2>&1 &&
  "$wine" "$build/vorkas-gallery.exe" sub 'pages\gallery.html' > gallery.txt 2>&1)
check "backslash paths: the PNG and the gallery where they were asked, the page's links with '/'" \
  test -s "$work/paths/sub/root.png" -a -s "$work/paths/pages/gallery_thumbs/ROOT.png" \
  -a "$(grep -c 'href="../sub/ROOT.PIC"' "$work/paths/pages/gallery.html" 2> /dev/null)" -ge 1

echo "-- the packages: a ZIP and an installer, installed silently under Wine"
(cd "$build" && cpack -G ZIP > cpack-zip.log && cpack -G NSIS > cpack-nsis.log)
package=$build/Vorkas-$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")-windows-x64
listing=$(unzip -Z1 "$package.zip")
missing=""
for entry in vorkas.exe vorkas-script.exe vorkas-render.exe vorkas-png.exe vorkas-print-preview.exe \
  vorkas-gallery.exe README.md LICENSE licences/SDL2/LICENSE.txt licences/libpng/LICENSE \
  licences/zlib/LICENSE licences/CLI11/copyright manual/vorkas.html; do
  grep -qx "[^/]*/$entry" <<< "$listing" || missing="$missing $entry"
done
if grep -q "vorkas-movie" <<< "$listing"; then missing="$missing (vorkas-movie is in it)"; fi
check "ZIP (missing:${missing:- nothing})" test -z "$missing"
"$wine" "$package.exe" /S '/D=C:\Program Files\Vorkas'
installed="$WINEPREFIX/drive_c/Program Files/Vorkas"
installed_whole() {
  [ -f "$installed/vorkas.exe" ] && [ -f "$installed/manual/vorkas.html" ] &&
    find "$WINEPREFIX/drive_c" -path '*Start Menu*' -name 'Vorkas.lnk' | grep -q .
}
check "installer: the programs, the manual and a Start-menu entry in place" installed_whole

echo "-- the installed explorer's window under Wine"
# Wine's desktop process is bound to the display it started on (none so
# far): a server of its own for the window, on the test's display.
"$wineserver" -k
"$wineserver" -w
"$wineserver" -p
# A real X server gets a second try, as in the native window tests.
window_test() {
  "$here/tests/window/wine_window_test.sh" "$installed/vorkas.exe" "$here/build/vorkas-script" \
    "$here/build/compare_window"
}
window_tests() { window_test || { echo "window under Wine: second try" && window_test; }; }
check "window of the installed explorer: title, root picture, a zoom, F12, close" window_tests

echo "Windows pictures, key script, packages and window: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
echo "Windows phase: $(($(date +%s) - started)) s"
