#!/usr/bin/env bash
# Configures and builds one build folder: build.sh FOLDER [cmake options...]
# Warnings are reported, not fatal; the test command adds -DVORKAS_WERROR=ON.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
dir=$1; shift
cmake -S "$here" -B "$here/$dir" "$@" > /dev/null
cmake --build "$here/$dir" -j"$(nproc)"
