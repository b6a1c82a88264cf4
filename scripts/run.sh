#!/usr/bin/env bash
# Sets up, builds and starts the explorer in its own pictures folder
# (./pictures, or the folder given); vorkas makes the folder and the root
# picture VORKAS.PIC when they are missing.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
"$here/scripts/setup.sh" packages.txt
# A user's build: warnings are shown but never stop it.
"$here/scripts/build.sh" build -DVORKAS_WERROR=OFF
exec "$here/build/vorkas" --pictures "${1:-"$here/pictures"}"
