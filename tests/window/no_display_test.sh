#!/usr/bin/env bash
# Without a display the window program says why and ends with status 1
# instead of waiting for keys in a window nobody can see.
vorkas=$1
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
cd "$dir"
out=$(env -u DISPLAY -u WAYLAND_DISPLAY -u SDL_VIDEODRIVER timeout 20 "$vorkas" </dev/null 2>/dev/null)
status=$?
expected='vorkas: cannot open a window: no display (neither DISPLAY nor WAYLAND_DISPLAY leads to one)'
echo "status $status: $out"
[ "$status" -eq 1 ] && [ "$out" = "$expected" ]
