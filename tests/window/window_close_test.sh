#!/bin/sh
# Closing the real window, and the signals of a closed terminal or a kill,
# under a virtual X display with a window manager: closing is Quit (status
# 0; during a computation the compute menu's Quit question, and a second
# close while it is shown ends as Ctrl-Break does); SIGHUP and SIGTERM
# during a computation save it for later and end with 128 + the signal.
#
#   window_close_test.sh VORKAS
# Exit 0 pass, 1 fail, 77 skipped (no Xvfb or openbox).
set -u

vorkas=$1

for tool in Xvfb openbox; do
    if ! command -v "$tool" >/dev/null 2>&1; then
        echo "SKIP: $tool is not installed"
        exit 77
    fi
done
for tool in xdotool xprop; do
    command -v "$tool" >/dev/null 2>&1 || { echo "FAIL: $tool is not installed"; exit 1; }
done

work=$(mktemp -d)
xvfb_pid=
wm_pid=
vorkas_pid=
cleanup() {
    [ -n "$vorkas_pid" ] && kill -KILL "$vorkas_pid" 2>/dev/null
    [ -n "$wm_pid" ] && kill "$wm_pid" 2>/dev/null
    [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null
    wait 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 1' INT TERM

run=
fail() {
    echo "FAIL: $*"
    for stream in stdout stderr; do
        if [ -n "$run" ] && [ -s "$work/$run/$stream" ]; then
            echo "vorkas wrote on $stream:"
            cat "$work/$run/$stream"
        fi
    done
    exit 1
}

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
# The window manager turns Alt+F4 into the polite request to close
# (WM_DELETE_WINDOW), as its close button does.
openbox >"$work/openbox.log" 2>&1 &
wm_pid=$!
tries=0
until xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id'; do
    tries=$((tries + 1))
    [ $tries -gt 200 ] && fail "openbox did not start"
    sleep 0.1
done

window=
# start NAME: vorkas in a folder of its own, past its title screen. The
# computations are on one core with the software kernel, so that one lasts
# long enough to be interrupted.
start() {
    run=$1
    mkdir "$work/$run"
    # Settings of its own: the window remembers its size and place.
    (cd "$work/$run" && XDG_CONFIG_HOME=$work/config VORKAS_KERNEL=soft \
        exec taskset -c 0 "$vorkas" >stdout 2>stderr </dev/null) &
    vorkas_pid=$!
    window=$(timeout 20 xdotool search --sync --onlyvisible --name '^Vorkas' | head -n 1)
    [ -n "$window" ] || fail "$run: the window did not appear"
    timeout 5 xdotool windowactivate --sync "$window" >/dev/null 2>&1
    sleep 1.5 # the title's dissolve
    xdotool key space
    sleep 0.3
}

# A new picture LONG by Coords, count 1530 on the boundary: many seconds here.
compute() {
    xdotool key c
    for field in -0.7410 0.1126 0.0004 0.0003; do
        xdotool type --delay 20 -- "$field"
        xdotool key Return
    done
    xdotool key --delay 5 --repeat 150 Up
    xdotool key Return
    sleep 0.2
    xdotool type --delay 20 LONG
    xdotool key Return
    sleep 1
    kill -0 "$vorkas_pid" 2>/dev/null || fail "$run: vorkas ended during the computation"
}

close_window() { xdotool key --clearmodifiers alt+F4; }

# ends WITH: waits for vorkas to end with that status.
ends() {
    tries=0
    while kill -0 "$vorkas_pid" 2>/dev/null; do
        tries=$((tries + 1))
        [ $tries -gt 200 ] && fail "$run: vorkas did not end"
        sleep 0.1
    done
    wait "$vorkas_pid"
    status=$?
    vorkas_pid=
    [ "$status" -eq "$1" ] || fail "$run: vorkas ended with status $status, not $1"
}

# saved_unfinished: LONG.PIC is a whole picture with rows left to compute.
saved_unfinished() {
    file=$work/$run/LONG.PIC
    [ -f "$file" ] || fail "$run: no LONG.PIC saved"
    [ "$(stat -c %s "$file")" -eq 112208 ] || fail "$run: LONG.PIC is not a whole picture"
    rows=$(od -An -t d2 -j $((112128 + 56)) -N 2 "$file" | tr -d ' ')
    [ "$rows" -ge 0 ] && [ "$rows" -lt 280 ] || fail "$run: LONG.PIC has $rows rows left"
    echo "   (saved with $rows rows left)"
}

start loop
close_window
ends 0
[ -s "$work/loop/stdout" ] && fail "loop: output on closing"
echo "ok: closing the window in the command loop ends it with status 0"

start question
compute
close_window
sleep 1
kill -0 "$vorkas_pid" 2>/dev/null || fail "question: vorkas ended without asking"
xdotool key y
ends 0
saved_unfinished
echo "ok: closing the window during a computation asks Quit's question; Y saves it for later"

start twice
compute
close_window
sleep 1
close_window
ends 1
grep -q "Vorkas killed by control-break." "$work/twice/stdout" || fail "twice: no control-break message"
[ -f "$work/twice/LONG.PIC" ] && fail "twice: a picture was saved"
echo "ok: a second close while the question is shown ends as Ctrl-Break does"

for signal in HUP TERM; do
    start "sig$signal"
    compute
    kill -s "$signal" "$vorkas_pid"
    case $signal in HUP) ends 129 ;; TERM) ends 143 ;; esac
    saved_unfinished
    echo "ok: SIG$signal during a computation saves it for later"
done
exit 0
