#!/usr/bin/env bash
# Builds the Debian package of a build folder with CPack and checks it as a
# user's apt would meet it: its control fields, the files it holds, stripped
# programs, every command answering --help and --version from a scratch root,
# and no lintian error.
#
#   package_test.sh contents|lintian BUILD VERSION PROGRAM...
# "lintian" only builds the package and runs lintian on it. Status 77
# (skipped) where the machine lacks dpkg-deb, or lintian for that check.
set -euo pipefail
mode=$1 build=$2 version=$3; shift 3
programs=("$@")
for tool in dpkg-deb $([ "$mode" = lintian ] && echo lintian); do
  command -v "$tool" > /dev/null || { echo "$tool missing: not run"; exit 77; }
done
work=$(mktemp -d "${TMPDIR:-/tmp}/vorkas-package.XXXXXX")
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

( cd "$build" && cpack -G DEB -B "$work/out" > "$work/cpack.log" 2>&1 ) ||
  { cat "$work/cpack.log"; echo "FAIL: cpack -G DEB" >&2; exit 1; }
shopt -s nullglob
debs=("$work"/out/vorkas_*.deb)
[ ${#debs[@]} -eq 1 ] || { ls "$work/out"; echo "FAIL: expected one vorkas_*.deb" >&2; exit 1; }
deb=${debs[0]}

if [ "$mode" = lintian ]; then
  # Errors fail; warnings and notes are shown.
  lintian -I --tag-display-limit 0 "$deb" > "$work/lintian" 2>&1 || true
  grep -v "running with root privileges" "$work/lintian" || true
  if grep -q '^E: ' "$work/lintian"; then echo "FAIL: lintian reports errors" >&2; exit 1; fi
  # Debian's hardening and no compiler notes, in every program.
  for tag in hardening-no-bindnow hardening-no-fortify-functions hardening-no-relro \
             binary-has-unneeded-section; do
    if grep -q " $tag " "$work/lintian"; then echo "FAIL: lintian: $tag" >&2; exit 1; fi
  done
  echo "lintian: no error in $(basename "$deb")"
  exit 0
fi
arch=$(dpkg --print-architecture)
[ "$(basename "$deb")" = "vorkas_${version}_${arch}.deb" ] || fail "file name $(basename "$deb")"

# ---- control fields ----
field() { dpkg-deb -f "$deb" "$1"; }
[ "$(field Package)" = vorkas ] || fail "Package: $(field Package)"
[ "$(field Version)" = "$version" ] || fail "Version: $(field Version), not $version"
[ "$(field Architecture)" = "$arch" ] || fail "Architecture: $(field Architecture)"
[ "$(field Section)" = graphics ] || fail "Section: $(field Section)"
[[ "$(field Maintainer)" =~ ^.+\ \<[^@\ ]+@[^@\ ]+\>$ ]] || fail "Maintainer: $(field Maintainer)"
# Dependencies come from the programs' shared libraries, with versions.
depends=$(field Depends)
needed=(libc6 libstdc++6 libpng16-16)
printf '%s\n' "${programs[@]}" | grep -qx vorkas && needed+=(libsdl2-2.0-0)
for lib in "${needed[@]}"; do
  [[ ", $depends" == *", $lib (>= "* ]] || fail "Depends lacks $lib (>= ...): $depends"
done
for unwanted in fonts-pc libfreetype libgtest; do
  [[ "$depends" != *"$unwanted"* ]] || fail "Depends names $unwanted: $depends"
done

# ---- contents ----
dpkg-deb -c "$deb" | awk '{print $6}' | sed 's|^\./|/|' > "$work/contents"
expect=(/usr/share/applications/vorkas.desktop /usr/share/doc/vorkas/copyright
        /usr/share/doc/vorkas/changelog.gz /usr/share/doc/vorkas/CC-BY-SA-4.0.txt
        /usr/share/metainfo/io.github.vorkas.vorkas.metainfo.xml)
for size in 16 22 24 32 48 64 128 256 512; do
  expect+=("/usr/share/icons/hicolor/${size}x${size}/apps/vorkas.png")
done
for program in "${programs[@]}"; do
  expect+=("/usr/bin/$program" "/usr/share/man/man1/$program.1.gz")
done
for path in "${expect[@]}"; do
  grep -qxF "$path" "$work/contents" || fail "missing $path"
done
if grep -E '^/usr/(lib|include)|/build|_tests$' "$work/contents"; then fail "unexpected files"; fi

# ---- from a scratch root: stripped programs that answer ----
root=$work/root
dpkg-deb -x "$deb" "$root"
for program in "${programs[@]}"; do
  exe=$root/usr/bin/$program
  file -b "$exe" | grep -q ', stripped' || fail "$program not stripped: $(file -b "$exe")"
  env -u DISPLAY -u WAYLAND_DISPLAY "$exe" --help > "$work/help" 2>&1 ||
    fail "$program --help: status $?"
  grep -q -- "--version" "$work/help" || fail "$program --help does not list --version"
  out=$(env -u DISPLAY "$exe" --version 2>&1) || fail "$program --version: status $?"
  [ "$out" = "$program $version" ] || fail "$program --version says '$out'"
done
for size in 16 512; do
  icon=$root/usr/share/icons/hicolor/${size}x${size}/apps/vorkas.png
  file -b "$icon" | grep -q "PNG image data, $size x $size" || fail "icon $size: $(file -b "$icon")"
done
grep -qx "Icon=vorkas" "$root/usr/share/applications/vorkas.desktop" || fail "no Icon=vorkas"
grep -q "CC-BY-SA-4.0" "$root/usr/share/doc/vorkas/copyright" || fail "copyright lacks the fonts' licence"

[ "$failures" -eq 0 ] || exit 1
echo "package $(basename "$deb"): ${#expect[@]} paths, ${#programs[@]} commands answer"
