#!/bin/sh
# The window's front end on virtual desktops with a window manager (openbox):
# the opening size on 1920x1080 and 3840x2160 screens, the remembered size,
# the scaling modes against vorkas-script's screens of the same keys, F11
# and Alt+Enter, F12's screenshot, a click and a drag, the title during a
# computation, idle wake-ups, silence without a sound device, and the first
# start in an empty pictures folder.
#
#   front_end_test.sh VORKAS VORKAS_SCRIPT VORKAS_RENDER VORKAS_PNG COMPARE_WINDOW
# Exit 0 pass, 1 fail, 77 skipped (no Xvfb or openbox).
set -u

vorkas=$1
script=$2
render=$3
png=$4
compare=$5

# shellcheck source=desktop.sh
. "$(dirname "$0")/desktop.sh"
skip_without Xvfb openbox
need xdotool import identify

# start_vorkas FOLDER CONFIG ARGS...: vorkas in FOLDER with the settings of
# CONFIG and ARGS, past its title screen.
start_vorkas() {
    folder=$1
    config=$2
    shift 2
    launch "$folder" "$config" "$vorkas" "$@"
    leave_title
}

window_position() { xdotool getwindowgeometry "$window" | sed -n 's/.*Position: \([0-9,]*\).*/\1/p'; }

# Where EGA pixel ($1, $2)'s centre is in a window of the 4:3 view.
centre_of() {
    size=$(window_size)
    ww=${size%x*}
    wh=${size#*x}
    if [ $((ww * 3)) -le $((wh * 4)) ]; then aw=$ww ah=$((ww * 3 / 4)); else ah=$wh aw=$((wh * 4 / 3)); fi
    echo $(((ww - aw) / 2 + (2 * $1 + 1) * aw / 1280)) $(((wh - ah) / 2 + (2 * $2 + 1) * ah / 700))
}

# Context switches of all the program's threads, and its CPU ticks.
switches() { cat /proc/"$vorkas_pid"/task/*/status | awk '/ctxt_switches/ { s += $2 } END { print s }'; }
ticks() { awk '{ print $14 + $15 }' /proc/"$vorkas_pid"/stat; }

# ---- a 1920 x 1080 desktop, the first start in an empty pictures folder ----
start_desktop 1920x1080 openbox
mkdir "$work/config-a" "$work/expected"
# The x87 kernel: the slowest, so that the computation below lasts long
# enough for a key to stop it half-way; every kernel gives the same pictures.
VORKAS_KERNEL=x87
export VORKAS_KERNEL
start_vorkas "$work" "$work/config-a" --pictures "$work/new/pictures"
unset VORKAS_KERNEL
expect_size 1280x960 "opening size on 1920x1080"
[ -f "$work/new/pictures/VORKAS.PIC" ] || fail "--pictures made no VORKAS.PIC"
(cd "$work/expected" && "$render" VORKAS >/dev/null) ||
    fail "vorkas-render could not make the root picture"
# Only the recorded computing time (bytes 112181..112184) may differ.
if cmp -l "$work/new/pictures/VORKAS.PIC" "$work/expected/VORKAS.PIC" |
    awk '$1 < 112181 || $1 > 112184 { bad = 1 } END { exit bad }'; then
    echo "ok: --pictures computed the root picture vorkas-render computes"
else
    fail "the root picture of --pictures differs from vorkas-render's"
fi
expected_folder=$work/expected
xdotool key --window "$window" --delay 50 b j Up Up Left
expect_screen sharp --sharp Space b j Up Up Left

# From (295, 147), a click on EGA pixel (320, 133) is the cursor moved by Right Up.
# shellcheck disable=SC2046 # the pixel's two window coordinates, as two words
set -- $(centre_of 320 133)
xdotool mousemove --window "$window" "$1" "$2" click 1
expect_screen click --sharp Space b j Up Up Left Right Up
# A drag from (270, 119) to (395, 189): M there, the cursor here.
# shellcheck disable=SC2046 # the pixel's two window coordinates, as two words
set -- $(centre_of 270 119)
xdotool mousemove --window "$window" "$1" "$2" mousedown 1
# shellcheck disable=SC2046 # the pixel's two window coordinates, as two words
set -- $(centre_of 395 189)
xdotool mousemove --window "$window" "$1" "$2"
# The box follows the pointer while the button is held, and stays at the release.
expect_screen dragging --sharp Space b j Up Up Left Right Up \
    Left Left Up M Right Right Right Right Right Down Down Down Down Down
xdotool mouseup 1
expect_screen drag --sharp Space b j Up Up Left Right Up \
    Left Left Up M Right Right Right Right Right Down Down Down Down Down

# F12: the screen upscaled (1400 x 1050, every screen row 3 rows, sharp
# across), with the entries vorkas-png writes.
xdotool key --window "$window" F12
wait_title 'saved VORKAS-0001.png'
shot=$work/new/pictures/VORKAS-0001.png
[ -f "$shot" ] || fail "F12 wrote no VORKAS-0001.png"
"$compare" --rows 3 "$shot" "$work/drag.expected.png" >"$work/f12.compare" ||
    { cat "$work/f12.compare"; fail "F12's image is not the upscaled screen"; }
"$png" "$work/expected/VORKAS.PIC" "$work/png-twin.png" || fail "vorkas-png failed"
entries() { identify -verbose "$1" | sed -n 's/^ *\(vorkas\.[a-z_]*\|Title\): //p' | grep -v elapsed; }
entries "$shot" >"$work/f12.entries"
entries "$work/png-twin.png" >"$work/twin.entries"
[ -s "$work/f12.entries" ] && diff "$work/f12.entries" "$work/twin.entries" ||
    fail "F12's text entries differ from vorkas-png's"
echo "ok: F12 wrote the upscaled screen with vorkas-png's entries"
wait_title '^Vorkas — VORKAS$'

# Fullscreen and back, with F11 and with Alt+Enter.
xdotool key --window "$window" F11
expect_size 1920x1080 "F11 fullscreen"
expect_screen fullscreen --sharp Space b j Up Up Left Right Up \
    Left Left Up M Right Right Right Right Right Down Down Down Down Down
xdotool key --window "$window" alt+Return
expect_size 1280x960 "Alt+Enter back to the window"

# Idle: no wake-ups while nothing happens.
sleep 0.5
s0=$(switches)
t0=$(ticks)
sleep 3
s1=$(switches)
t1=$(ticks)
echo "idle for 3 s: $((s1 - s0)) context switches, $((t1 - t0)) CPU ticks"
[ $((s1 - s0)) -le 3 ] || fail "the idle window woke $((s1 - s0)) times in 3 s"
[ $((t1 - t0)) -le 1 ] || fail "the idle window used $((t1 - t0)) CPU ticks in 3 s"

# The title while a picture is computed: an unfinished picture at the edge
# of the set, count 32767, all 281 rows to go (rows left and count patched).
(cd "$work/new/pictures" && "$render" SLOW -0.76 0.05 0.03 0.03 100 >/dev/null) ||
    fail "vorkas-render could not make SLOW"
printf '\030\001\377\177' | dd of="$work/new/pictures/SLOW.PIC" bs=1 seek=112184 conv=notrunc \
    status=none
# A pressed during the computation stops it at the next row with its
# question, so the title holds still while it is read.
xdotool key --window "$window" --delay 30 l s l o w Return y a
wait_title '^Vorkas — SLOW — [0-9]*/281$'
seen=$(xdotool getwindowname "$window")
done_rows=${seen##*— }
done_rows=${done_rows%/281}
[ "$done_rows" -ge 0 ] && [ "$done_rows" -le 280 ] || fail "the title during the computation: $seen"
xdotool key --window "$window" n
echo "ok: the title during the computation: $seen"
retry 1200 0.1 title_is '^Vorkas — SLOW$' ||
    fail "the title after the computation: $(xdotool getwindowname "$window")"
echo "ok: the title after the computation: Vorkas — SLOW"

# A bell with no sound device: silent, and nothing on standard error.
xdotool key --window "$window" x
sleep 0.5
xdotool windowsize "$window" 1100 900
expect_size 1100x900 "resized"
xdotool windowmove "$window" 200 50
sleep 0.3
position=$(window_position)
quit_vorkas
[ -s "$work/vorkas.err" ] && fail "vorkas wrote on standard error"
echo "ok: nothing on standard error without a sound device"
# The size the session left behind.
start_vorkas "$work/new/pictures" "$work/config-a"
expect_size 1100x900 "the remembered size"
again=$(window_position)
[ "$again" = "$position" ] || fail "the window left at $position came back at $again"
echo "ok: the remembered position: $position"
quit_vorkas

# ---- a 3840 x 2160 desktop: its opening size, integer, square and nearest modes ----
start_desktop 3840x2160 openbox
mkdir -p "$work/config-b/vorkas" "$work/plain"
# A settings file with no sane size counts as none.
printf 'width 5\nheight -3\nfullscreen 1\n' >"$work/config-b/vorkas/window.conf"
expected_folder=$work/plain
start_vorkas "$work/plain" "$work/config-b" --scaling integer
expect_size 2560x1920 "opening size on 3840x2160 (a damaged settings file ignored)"
xdotool key --window "$window" --delay 50 b j Up Up Left
# 4:3 at 5 window rows a screen row (2333 x 1750), sharp across.
expect_screen integer "--rows 5" Space b j Up Up Left
quit_vorkas
start_vorkas "$work/plain" "$work/config-b" --scaling square
expect_size 2560x1920 "the remembered size"
xdotool key --window "$window" --delay 50 b j Up Up Left
expect_screen square "--integer 4x4" Space b j Up Up Left
quit_vorkas
start_vorkas "$work/plain" "$work/config-b" --scaling nearest --window 1000x700
expect_size 1000x700 "--window 1000x700"
xdotool key --window "$window" --delay 50 j Left
expect_screen nearest "" Space j Left
quit_vorkas
start_vorkas "$work/plain" "$work/config-b" --fullscreen
expect_size 3840x2160 "--fullscreen"
quit_vorkas
# Ended fullscreen, so it starts fullscreen again.
start_vorkas "$work/plain" "$work/config-b"
expect_size 3840x2160 "the remembered fullscreen"
quit_vorkas
exit 0
