#!/usr/bin/env bash
# Without a display the window program says why and ends with status 1
# instead of waiting for keys in a window nobody can see; its options are
# judged before that, so a bad one ends with status 2 and a message on
# standard error, and a pictures folder that cannot be used says why.
vorkas=$1
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
cd "$dir" || exit 1
run() { env -u DISPLAY -u WAYLAND_DISPLAY -u SDL_VIDEODRIVER timeout 20 "$vorkas" "$@" </dev/null; }
out=$(run 2>/dev/null)
status=$?
expected='vorkas: cannot open a window: no display (neither DISPLAY nor WAYLAND_DISPLAY leads to one)'
echo "status $status: $out"
[ "$status" -eq 1 ] && [ "$out" = "$expected" ] || exit 1
for bad in "--window 12" "--window 100x100" "--window 640x" "--window x480" "--scaling blurry" \
    "--window" "--pictures a b"; do
    # shellcheck disable=SC2086
    err=$(run $bad 2>&1 >/dev/null)
    status=$?
    echo "$bad: status $status: $err"
    [ "$status" -eq 2 ] && [ "${err#vorkas: }" != "$err" ] || exit 1
done
for bad in "--screenshot blurry" "--scaling"; do
    # shellcheck disable=SC2086
    err=$(run $bad 2>&1 >/dev/null)
    status=$?
    echo "$bad: status $status: $err"
    [ "$status" -eq 2 ] && [ "${err#vorkas: }" != "$err" ] || exit 1
done
[ -z "$(ls -A)" ] || { echo "a refused start wrote files"; exit 1; }
# A pictures folder that cannot be used says why.
touch afile
err=$(run --pictures afile 2>&1 >/dev/null)
status=$?
echo "--pictures afile: status $status: $err"
[ "$status" -eq 1 ] && [ "$err" = "vorkas: cannot use the pictures folder afile: it is not a folder" ] ||
    exit 1
