#!/bin/sh
# The window's settings file and its sizes on virtual desktops with a window
# manager (openbox): settings written on a 4K display read on a 1080p one
# (the whole frame on the screen), links and FIFOs where the settings file
# and its old temporary name go, sizes larger than the display (--window
# and remembered), and F12's numbers (two explorers at once, all 9999 taken).
#
#   settings_test.sh VORKAS
# Exit 0 pass, 1 fail, 77 skipped (no Xvfb or openbox).
set -u

vorkas=$1

# shellcheck source=desktop.sh
. "$(dirname "$0")/desktop.sh"
skip_without Xvfb openbox
need xdotool xprop

export SDL_AUDIODRIVER=dummy

# start CONFIG ARGS...: vorkas in the pictures folder with the settings
# folder CONFIG, past its title screen.
start() {
    start_config=$1
    shift
    launch "$work/pictures" "$start_config" "$vorkas" "$@"
    leave_title
}

window_position() { xdotool getwindowgeometry "$window" | sed -n 's/.*Position: \([0-9,-]*\).*/\1/p'; }

# The frame's extents (left, right, top, bottom) the window manager gave it.
extents() { xprop -id "$window" _NET_FRAME_EXTENTS | sed -n 's/.* = //p' | tr -d ' '; }

# frame_on_screen W H: the whole frame within a W x H screen.
frame_on_screen() {
    size=$(window_size)
    position=$(window_position)
    frame=$(extents)
    [ -n "$frame" ] || return 1
    IFS=, read -r left right top bottom <<EOF2
$frame
EOF2
    x=${position%,*} y=${position#*,} w=${size%x*} h=${size#*x}
    [ $((x - left)) -ge 0 ] && [ $((y - top)) -ge 0 ] &&
        [ $((x + w + right)) -le "$1" ] && [ $((y + h + bottom)) -le "$2" ]
}

# ---- written on a 4K display, read on a 1080p one ----
start_desktop 3840x2160 openbox
mkdir "$work/pictures" "$work/config"
start "$work/config"
expect_size 2560x1920 "opening size on 3840x2160"
xdotool windowmove "$window" 641 140
sleep 0.3
quit_vorkas
grep -q '^width 2560$' "$work/config/vorkas/window.conf" || fail "4K: no size remembered"
start_desktop 1920x1080 openbox
start "$work/config"
expect_size 1280x960 "remembered on 3840x2160, opened on 1920x1080"
retry 40 0.05 frame_on_screen 1920 1080 ||
    fail "the frame ($(extents)) of the window at $(window_position) is not on the 1920x1080 screen"
echo "ok: the whole frame on the 1080p screen: $(window_size) at $(window_position)"
quit_vorkas

# ---- links and FIFOs in the settings folder ----
settings=$work/config/vorkas
printf 'my own lines\n' >"$work/victim"
rm -f "$settings/window.conf.new"
ln -s "$work/victim" "$settings/window.conf.new"
start "$work/config"
quit_vorkas
[ "$(cat "$work/victim")" = "my own lines" ] || fail "the settings were written through a link"
[ -L "$settings/window.conf.new" ] || fail "the link was replaced"
grep -q '^width ' "$settings/window.conf" || fail "no settings written beside a link"
echo "ok: a link at window.conf.new: its target untouched, the settings saved"

rm -f "$settings/window.conf.new"
mkfifo "$settings/window.conf.new"
start "$work/config"
quit_vorkas
echo "ok: a FIFO at window.conf.new: Q ends at once"

mv "$settings/window.conf" "$work/saved.conf"
mkfifo "$settings/window.conf"
start "$work/config"
echo "ok: a FIFO at window.conf: the window opens"
quit_vorkas
[ -p "$settings/window.conf" ] || fail "the FIFO at window.conf was replaced"
rm -f "$settings/window.conf" "$settings/window.conf.new"
ln -s "$work/saved.conf" "$settings/window.conf"
cp "$work/saved.conf" "$work/saved.before"
start "$work/config"
quit_vorkas
cmp -s "$work/saved.conf" "$work/saved.before" || fail "the settings were written through a link"
[ -L "$settings/window.conf" ] || fail "the link at window.conf was replaced"
echo "ok: a link at window.conf: neither read nor written through"
rm -f "$settings/window.conf"

# ---- sizes larger than the display ----
start_desktop 1024x768 openbox
printf 'width 5000\nheight 5000\nx 0\ny 0\nfullscreen 0\n' >"$settings/window.conf"
start "$work/config"
expect_size 640x480 "a remembered 5000x5000 on 1024x768"
grep -q 'remembered window size 5000x5000 is larger than the display' "$work/vorkas.err" ||
    fail "no word about the remembered size"
quit_vorkas
grep -q '^width 640$' "$settings/window.conf" || fail "the absurd size is remembered again"
start "$work/config" --window 5000x5000
expect_size 1024x768 "--window 5000x5000 on 1024x768"
grep -q -- '--window 5000x5000 is larger than the display (1024x768)' "$work/vorkas.err" ||
    fail "no word about --window"
quit_vorkas
echo "ok: sizes larger than the display are cut, and said so"

# ---- F12: two explorers at once, then every number taken ----
rm -f "$settings/window.conf"
start "$work/config"
first=$window first_pid=$vorkas_pid
start "$work/config-2"
second=$window
rounds=12
shot_count() { find "$work/pictures" -name 'VORKAS-*.png' | wc -l; }
shots_are() { [ "$(shot_count)" -eq "$1" ]; }
# Each round's two presses come at once; the next round waits for them, so
# that no press is queued behind another (X gives sent keys no time, and a
# press queued after a release reads as the key's repeat).
for round in $(seq $rounds); do
    xdotool key --window "$first" --delay 0 F12 key --window "$second" --delay 0 F12
    retry 200 0.05 shots_are $((2 * round)) ||
        fail "two explorers pressing F12 at once, round $round: $(shot_count) screenshots"
done
for w in "$first" "$second"; do
    name=$(xdotool getwindowname "$w")
    case $name in *"could not be saved"*) fail "F12 at once in two explorers: $name" ;; esac
done
shots=$(shot_count)
echo "ok: two explorers pressing F12 at once $rounds times: $shots screenshots"
quit_vorkas
window=$first vorkas_pid=$first_pid
quit_vorkas

seq -f "$work/pictures/VORKAS-%04g.png" 1 9999 | xargs touch
start "$work/config"
xdotool key --window "$window" F12
wait_title 'could not be saved: VORKAS-0001.png to VORKAS-9999.png are all taken'
echo "ok: F12 with 9999 screenshots: $(xdotool getwindowname "$window")"
quit_vorkas
exit 0
