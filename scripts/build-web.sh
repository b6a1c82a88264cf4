#!/usr/bin/env bash
# Builds the explorer's web page into build-web/ (index.html and the program)
# with Debian's emscripten. The ROM fonts come from the native build/.
#   scripts/build-web.sh [cmake options...]
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
# emcc runs on the system's node, which finds acorn and friends in Debian's folder.
export NODE_PATH=${NODE_PATH:-/usr/share/nodejs}
cmake -S "$here" -B "$here/build" > /dev/null
cmake --build "$here/build" -j"$(nproc)" --target vorkas_platform_common > /dev/null
emcmake cmake -S "$here" -B "$here/build-web" -DCMAKE_BUILD_TYPE=Release \
  -DVORKAS_ROM_FONTS_CPP="$here/build/generated/rom_fonts.cpp" "$@" > /dev/null
cmake --build "$here/build-web" -j"$(nproc)"
echo "The page is in $here/build-web/page/ (scripts/serve-web.sh serves it; copy that folder to a web host to publish it)."
