#!/usr/bin/env bash
# Sets up, builds and starts the explorer in its own pictures folder
# (./pictures, or the folder given); vorkas makes the folder and the root
# picture VORKAS.PIC when they are missing.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
"$here/scripts/setup.sh"
"$here/scripts/build.sh" build
exec "$here/build/vorkas" --pictures "${1:-"$here/pictures"}"
