#!/bin/sh
# Closing the real window, and the signals of a closed terminal or a kill,
# under a virtual X display with a window manager: closing is Quit (status
# 0, on the title screen too; during a computation the compute menu's Quit
# question, and a second close while it is shown ends as Ctrl-Break does);
# SIGHUP and SIGTERM during a computation save it for later and end with
# 128 + the signal.
#
#   window_close_test.sh VORKAS
# Exit 0 pass, 1 fail, 77 skipped (no Xvfb or openbox).
set -u

vorkas=$1

# shellcheck source=desktop.sh
. "$(dirname "$0")/desktop.sh"
skip_without Xvfb openbox
need xdotool xprop

# The window manager turns Alt+F4 into the polite request to close
# (WM_DELETE_WINDOW), as its close button does.
start_desktop 1024x768 openbox
export SDL_AUDIODRIVER=dummy

# start NAME: vorkas in a folder of its own, past its title screen. The
# computations are on one core with the software kernel, so that one lasts
# long enough to be interrupted.
start() {
    run=$1
    mkdir "$work/$run"
    # Settings of its own: the window remembers its size and place.
    launch "$work/$run" "$work/config" env VORKAS_KERNEL=soft taskset -c 0 "$vorkas"
    leave_title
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

# saved_unfinished: LONG.PIC is a whole picture with rows left to compute.
saved_unfinished() {
    file=$work/$run/LONG.PIC
    [ -f "$file" ] || fail "$run: no LONG.PIC saved"
    [ "$(stat -c %s "$file")" -eq 112208 ] || fail "$run: LONG.PIC is not a whole picture"
    rows=$(od -An -t d2 -j $((112128 + 56)) -N 2 "$file" | tr -d ' ')
    [ "$rows" -ge 0 ] && [ "$rows" -lt 280 ] || fail "$run: LONG.PIC has $rows rows left"
    echo "   (saved with $rows rows left)"
}

mkdir "$work/title"
launch "$work/title" "$work/config" env VORKAS_KERNEL=soft "$vorkas"
sleep 0.5
close_window
ends 0 "title"
[ -s "$work/vorkas.out" ] && fail "title: output on closing"
echo "ok: closing the window on the title screen ends it with status 0"

start loop
close_window
ends 0 "$run"
[ -s "$work/vorkas.out" ] && fail "loop: output on closing"
echo "ok: closing the window in the command loop ends it with status 0"

start question
compute
close_window
sleep 1
kill -0 "$vorkas_pid" 2>/dev/null || fail "question: vorkas ended without asking"
xdotool key y
ends 0 "$run"
saved_unfinished
echo "ok: closing the window during a computation asks Quit's question; Y saves it for later"

start twice
compute
close_window
sleep 1
close_window
ends 1 "$run"
grep -q "Vorkas killed by control-break." "$work/vorkas.out" || fail "twice: no control-break message"
[ -f "$work/twice/LONG.PIC" ] && fail "twice: a picture was saved"
echo "ok: a second close while the question is shown ends as Ctrl-Break does"

for signal in HUP TERM; do
    start "sig$signal"
    compute
    kill -s "$signal" "$vorkas_pid"
    case $signal in HUP) ends 129 "$run" ;; TERM) ends 143 "$run" ;; esac
    saved_unfinished
    echo "ok: SIG$signal during a computation saves it for later"
done
exit 0
