#!/usr/bin/env bash
# Sets up, builds and starts the explorer in its own pictures folder
# (./pictures, or the folder given); vorkas makes the folder and the root
# picture VORKAS.PIC when they are missing. Only the explorer is built (no
# tests, no benchmark, no companions): scripts/test.sh builds the rest.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
"$here/scripts/setup.sh" packages.txt
# A user's build: warnings are shown but never stop it.
cmake -S "$here" -B "$here/build" -DVORKAS_WERROR=OFF > /dev/null
cmake --build "$here/build" -j"$(nproc)" --target vorkas
exec "$here/build/vorkas" --pictures "${1:-"$here/pictures"}"
