#!/usr/bin/env bash
# The style of the tree, checked: every C++ file as .clang-format lays it
# out, and the .clang-tidy checks over every translation unit of a build
# folder (its compile_commands.json). Fails on the first kind of finding.
#   scripts/check_style.sh [BUILD_FOLDER]   (default: build)
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=$here/${1:-build}
cd "$here"

if git rev-parse --is-inside-work-tree > /dev/null 2>&1; then
  mapfile -t files < <(git ls-files -- '*.cpp' '*.h')
else
  mapfile -t files < <(find src programs tools tests bench fuzz -name '*.cpp' -o -name '*.h' | sort)
fi
if ! clang-format --dry-run --Werror "${files[@]}"; then
  echo "style: files differ from .clang-format; run clang-format -i on them" >&2
  exit 1
fi
echo "style: ${#files[@]} files formatted"

if [ ! -f "$build/compile_commands.json" ]; then
  echo "style: no $build/compile_commands.json; build that folder first" >&2
  exit 1
fi
# The build's own GCC options mean nothing to clang: no complaint about them.
if ! run-clang-tidy -p "$build" -j"$(nproc)" -quiet -extra-arg=-Wno-unknown-warning-option \
     "$here/(src|programs|tools|bench|tests)/" > "$build/clang-tidy.log" 2>&1; then
  grep -E 'error:|warning:' "$build/clang-tidy.log" | sort -u >&2 || cat "$build/clang-tidy.log" >&2
  echo "style: clang-tidy findings (whole log: $build/clang-tidy.log)" >&2
  exit 1
fi
echo "style: clang-tidy clean"
