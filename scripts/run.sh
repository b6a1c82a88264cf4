#!/usr/bin/env bash
# Sets up, builds and starts the explorer in its own pictures folder
# (./pictures, or the folder given), making the root picture when it is missing.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
"$here/scripts/setup.sh" packages.txt
# A user's build: warnings are shown but never stop it.
"$here/scripts/build.sh" build -DVORKAS_WERROR=OFF
pictures=${1:-"$here/pictures"}
mkdir -p "$pictures"
cd "$pictures"
if ! ls | grep -qi '^vorkas\.pic$'; then
  echo "Making the root picture VORKAS.PIC ..."
  "$here/build/vorkas-render" VORKAS -2.0 -1.25 2.5 2.5 100
fi
exec "$here/build/vorkas"
