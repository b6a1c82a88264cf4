#!/usr/bin/env bash
# The include check on the tree as it is, then on copies of it with one
# fault planted each: every planted fault must be found, by its own message.
#   check_includes_test.sh CHECKER SRC
set -uo pipefail
checker=$1 src=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failed=0

if ! out=$("$checker" "$src" 2>&1); then
  echo "the tree itself fails the check:"; echo "$out"; failed=1
fi

# file to append to | line appended | words the finding must hold
cases=(
  'screen/text.cpp|#include <SDL.h>|neither the standard library'
  'render/renderer.cpp|#include <unistd.h>|neither the standard library'
  'picture/picture_file.cpp|#include "SDL.h"|neither the standard library'
  'platform/posix/files.cpp|#include "picture/picture_state.h"|platform file includes a core header'
  'app/startup.cpp|#include "platform/headless/headless.h"|platform back end'
  'screen/text.cpp|#include "picture/picture_state.h"|screen/ may include only the folders below it'
  'print/printer_dump.cpp|#include "picture/picture_state.h"|print/ may include only the folders below it'
  'kernels/kernel.cpp|#include "render/row.h"|kernels/ may include only the folders below it'
  'kernels/soft_kernel.cpp|#include "picture/picture_state.h"|a kernel includes only the standard library'
  'kernels/x87_kernel.h|#include "platform/platform.h"|a kernel includes only the standard library'
  'picture/picture_state.cpp|#include "commands/zoom.h"|include loop across commands, picture'
  'platform/web/platform_web.cpp|#include "platform/headless/headless.h"|never a sibling back end (web/ includes headless/)'
  'platform/sdl/window.cpp|#include "platform/headless/headless.h"|never a sibling back end (sdl/ includes headless/)'
  'platform/common/pending.cpp|#include "platform/posix/signals.h"|common/ includes only'
  'platform/common/input_queue.cpp|#include "platform/sdl/sdl_backend.h"|common/ includes only'
  'platform/posix/files.cpp|#include "platform/sdl/sdl_backend.h"|a host folder includes only'
  'platform/platform.h|#include "platform/common/host.h"|own headers include none of its folders'
  'platform/sdl/window.cpp|#include "platform/posix/shell.h"|more than one host folder (posix, win32)|platform/sdl/input.cpp:platform/win32/shell.h'
  'render/renderer.cpp|#include "companions/poster.h"|render/ may include only the folders below it'
  'companions/poster.cpp|#include "movie/movie_path.h"|companions/ may include only the folders below it'
  'movie/movie_path.cpp|#include "platform/sdl/window.h"|back end other than headless'
  'companions/gallery.cpp|#include <SDL.h>|includes SDL'
  'companions/picture_image.cpp|#include "app/startup.h"|app/startup.h'
)
for c in "${cases[@]}"; do
  # An optional fourth field FILE:HEADER makes HEADER (and its folder) and
  # includes it from FILE too.
  IFS='|' read -r file line want also <<< "$c"
  rm -rf "$work/src" && cp -r "$src" "$work/src"
  echo "$line" >> "$work/src/$file"
  header=${line#*\"}
  header=${header%\"}
  # A platform header the fault names is made when missing, so that it counts as the project's.
  case $header in platform/*) [ -e "$work/src/$header" ] || : > "$work/src/$header" ;; esac
  if [ -n "${also:-}" ]; then
    mkdir -p "$(dirname "$work/src/${also#*:}")"
    : > "$work/src/${also#*:}"
    echo "#include \"${also#*:}\"" >> "$work/src/${also%%:*}"
  fi
  out=$("$checker" "$work/src" 2>&1); rc=$?
  if [ $rc -ne 1 ] || ! grep -qF "$want" <<< "$out"; then
    echo "planted in $file: $line"
    echo "  wanted status 1 and \"$want\", got status $rc:"; echo "$out" | sed 's/^/  /'
    failed=1
  fi
done
[ $failed -eq 0 ] && echo "the tree passes; ${#cases[@]} planted faults found"
exit $failed
