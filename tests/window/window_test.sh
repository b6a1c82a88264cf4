#!/bin/sh
# The real window against the scripted driver: vorkas runs on a virtual X
# display, keys are typed into its window, and screenshots of the window,
# with the scaling undone, must equal vorkas-script's pictures of the same
# keys: the title screen, then the graphics screen after a few commands.
#
#   window_test.sh VORKAS VORKAS_SCRIPT COMPARE_WINDOW
# Exit 0 pass, 1 fail, 77 skipped (no Xvfb).
set -u

vorkas=$1
script=$2
compare=$3

if ! command -v Xvfb >/dev/null 2>&1; then
    echo "SKIP: Xvfb is not installed (Debian package xvfb)"
    exit 77
fi
for tool in xdotool import; do
    if ! command -v "$tool" >/dev/null 2>&1; then
        echo "FAIL: $tool is not installed"
        exit 1
    fi
done

work=$(mktemp -d)
xvfb_pid=
vorkas_pid=
cleanup() {
    [ -n "$vorkas_pid" ] && kill "$vorkas_pid" 2>/dev/null
    [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null
    wait 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 1' INT TERM

fail() {
    echo "FAIL: $*"
    for stream in stdout stderr; do
        if [ -s "$work/window/$stream" ]; then
            echo "vorkas wrote on $stream:"
            cat "$work/window/$stream"
        fi
    done
    exit 1
}

# A display of its own: Xvfb picks a free number and tells it on fd 3.
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$work/display" \
    >"$work/xvfb.log" 2>&1 &
xvfb_pid=$!
tries=0
while [ ! -s "$work/display" ]; do
    tries=$((tries + 1))
    [ $tries -gt 100 ] && { cat "$work/xvfb.log"; fail "Xvfb did not start"; }
    sleep 0.1
done
DISPLAY=:$(head -n 1 "$work/display")
export DISPLAY
export SDL_VIDEODRIVER=x11 SDL_AUDIODRIVER=dummy

mkdir "$work/window" "$work/script"
(cd "$work/window" && XDG_CONFIG_HOME=$work/config exec "$vorkas" >stdout 2>stderr </dev/null) &
vorkas_pid=$!

window=$(timeout 20 xdotool search --sync --onlyvisible --name '^Vorkas' | head -n 1)
[ -n "$window" ] || fail "the window did not appear"
timeout 5 xdotool windowfocus --sync "$window" >/dev/null 2>&1

# Compares the window, retrying while it may still be drawing.
expect_screen() {
    name=$1
    shift
    (cd "$work/script" && "$script" --screen "$work/$name.expected.png" "$@" \
        >/dev/null 2>"$work/$name.script.err")
    status=$?
    [ $status -eq 3 ] || fail "vorkas-script $* ended with $status, not 3 (keys ran out)"
    tries=0
    while :; do
        import -window "$window" "png:$work/$name.shot.png" 2>/dev/null ||
            fail "no screenshot of the window"
        if "$compare" "$work/$name.shot.png" "$work/$name.expected.png" \
            "$work/$name.unscaled.png" >"$work/$name.compare" 2>&1; then
            cat "$work/$name.compare"
            echo "ok: $name"
            return 0
        fi
        tries=$((tries + 1))
        if [ $tries -ge 40 ]; then
            cat "$work/$name.compare"
            if [ -n "${VORKAS_WINDOW_KEEP:-}" ]; then
                mkdir -p "$VORKAS_WINDOW_KEEP"
                cp "$work/$name".*.png "$VORKAS_WINDOW_KEEP/"
            fi
            fail "the window differs from vorkas-script on the $name screen"
        fi
        sleep 0.25
    done
}

# The title, once its dissolve is over.
expect_screen title

# Leave the title, switch bands and Julia on, move the cursor.
xdotool key --delay 50 space b j Up Up Left
expect_screen commands Space b j Up Up Left

# A window of another shape: the picture keeps 4:3, letterboxed.
xdotool windowmove "$window" 0 0 >/dev/null 2>&1 || fail "cannot move the window"
xdotool windowsize "$window" 850 700 >/dev/null 2>&1 || fail "cannot resize the window"
expect_screen resized Space b j Up Up Left

# Q ends the program with status 0.
xdotool key q
tries=0
while kill -0 "$vorkas_pid" 2>/dev/null; do
    tries=$((tries + 1))
    [ $tries -gt 100 ] && fail "vorkas did not end after Q"
    sleep 0.1
done
wait "$vorkas_pid"
status=$?
vorkas_pid=
[ $status -eq 0 ] || fail "vorkas ended with status $status after Q"
echo "ok: Q ends the window program with status 0"
exit 0
