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
  'platform/common/files.cpp|#include "picture/picture_state.h"|platform file includes a core header'
  'app/startup.cpp|#include "platform/headless/headless.h"|platform back end'
  'screen/text.cpp|#include "picture/picture_state.h"|screen/ may include only the folders below it'
  'print/printer_dump.cpp|#include "picture/picture_state.h"|print/ may include only the folders below it'
  'kernels/kernel.cpp|#include "render/row.h"|kernels/ may include only the folders below it'
  'picture/picture_state.cpp|#include "commands/zoom.h"|include loop across commands, picture'
  'render/renderer.cpp|#include "companions/poster.h"|render/ may include only the folders below it'
  'companions/poster.cpp|#include "movie/movie_path.h"|companions/ may include only the folders below it'
  'movie/movie_path.cpp|#include "platform/sdl/window.h"|back end other than headless'
  'companions/gallery.cpp|#include <SDL.h>|includes SDL'
  'companions/picture_image.cpp|#include "app/startup.h"|app/startup.h'
)
for c in "${cases[@]}"; do
  IFS='|' read -r file line want <<< "$c"
  rm -rf "$work/src" && cp -r "$src" "$work/src"
  echo "$line" >> "$work/src/$file"
  out=$("$checker" "$work/src" 2>&1); rc=$?
  if [ $rc -ne 1 ] || ! grep -qF "$want" <<< "$out"; then
    echo "planted in $file: $line"
    echo "  wanted status 1 and \"$want\", got status $rc:"; echo "$out" | sed 's/^/  /'
    failed=1
  fi
done
[ $failed -eq 0 ] && echo "the tree passes; ${#cases[@]} planted faults found"
exit $failed
