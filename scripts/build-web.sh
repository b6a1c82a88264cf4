#!/usr/bin/env bash
# Builds the explorer's web page into build-web/page/ (the folder a web host
# publishes: the page, its programs, its service worker, manifest and icons)
# with Debian's emscripten. The ROM fonts and the icons come from the native
# build/.
#   scripts/build-web.sh [cmake options...]
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
# emcc runs on the system's node, which finds acorn and friends in Debian's folder.
export NODE_PATH=${NODE_PATH:-/usr/share/nodejs}
cmake -S "$here" -B "$here/build" > /dev/null
# The ROM fonts and the package's icons come from the native build.
cmake --build "$here/build" -j"$(nproc)" --target vorkas_platform_common vorkas_desktop_files > /dev/null
emcmake cmake -S "$here" -B "$here/build-web" -DCMAKE_BUILD_TYPE=Release \
  -DVORKAS_ROM_FONTS_CPP="$here/build/generated/rom_fonts.cpp" \
  -DVORKAS_ICONS_DIR="$here/build/icons/hicolor" "$@" > /dev/null
cmake --build "$here/build-web" -j"$(nproc)"
echo "The page is in $here/build-web/page/ (scripts/serve-web.sh serves it; copy that folder to a web host to publish it)."
