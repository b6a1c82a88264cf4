#!/bin/sh
# The Windows explorer under Wine on a virtual desktop with openbox: its
# window opens, shows the title and the root picture it made, takes a zoom
# typed into it, each screen equal to this machine's vorkas-script's of the
# same keys; F12 writes its PNG, and closing the window ends it with status 0.
#
#   wine_window_test.sh VORKAS_EXE VORKAS_SCRIPT COMPARE_WINDOW [FOLDER]
# WINEPREFIX names Wine's prefix; the explorer runs in FOLDER (a fresh one
# when not given) as `vorkas --pictures .`.
set -u

exe=$1
script=$2
compare=$3
folder=${4:-}

# shellcheck source=desktop.sh
. "$(dirname "$0")/desktop.sh"
need Xvfb openbox xdotool import

start_desktop 1280x1024 openbox
# The Windows SDL has its own video driver, not X's.
unset SDL_VIDEODRIVER
[ -n "$folder" ] || folder=$work/window
mkdir -p "$folder" "$work/script"
expected_folder=$work/script
launch "$folder" "$work/config" /usr/lib/wine/wine64 "$exe" --pictures .

expect_screen title ""
# The root picture is the explorer's own, made at its first start there.
[ -s "$folder/VORKAS.PIC" ] || fail "no root picture VORKAS.PIC"
cp "$folder/VORKAS.PIC" "$expected_folder/"
leave_title
expect_screen root "" Space

# A zoom: the mark, a box, Go at the count offered, under the name ZOOM.
xdotool key --delay 50 Right Right Up Up m Right Right Right Right Down Down Down g Return
xdotool type --delay 50 ZOOM
xdotool key Return
wait_title '^Vorkas — ZOOM$'
# The time on the message row counts the clock's seconds that passed while
# the picture was computed: a busy machine makes that 1 where the script's
# run gave 0, so its digits are left out of this comparison.
time_digits_expected='rectangle 496,336 559,343'
time_digits_window='rectangle 494,458 561,473'
zoom_matches() {
    import -window "$window" "png:$work/zoom.shot.png" 2>/dev/null ||
        fail "no screenshot of the window"
    convert "$work/zoom.shot.png" -fill black -draw "$time_digits_window" \
        "png:$work/zoom.shot.png"
    "$compare" "$work/zoom.shot.png" "$work/zoom.expected.png" "$work/zoom.unscaled.png" \
        >"$work/zoom.compare" 2>&1
}
(cd "$expected_folder" && "$script" --screen "$work/zoom.expected.png" Space Right Right Up Up \
    M Right Right Right Right Down Down Down G Enter '"ZOOM"' Enter @wait=400 \
    >/dev/null 2>"$work/zoom.script.err")
[ $? -eq 3 ] || fail "vorkas-script ended with another status than 3 on the zoom's keys"
convert "$work/zoom.expected.png" -fill black -draw "$time_digits_expected" \
    "png:$work/zoom.expected.png"
if retry 40 0.25 zoom_matches; then
    echo "ok: zoom: $(tail -n 1 "$work/zoom.compare")"
else
    cat "$work/zoom.compare"
    fail "the window differs from vorkas-script on the zoom screen"
fi
[ -s "$folder/ZOOM.PIC" ] || fail "the zoom's picture ZOOM.PIC was not saved"
# The planes; the trailer holds the time spent, which differs.
cmp -s -n 112128 "$folder/ZOOM.PIC" "$expected_folder/ZOOM.PIC" ||
    fail "ZOOM.PIC's planes differ from vorkas-script's"
echo "ok: zoom: ZOOM.PIC has vorkas-script's planes"

xdotool key F12
retry 100 0.1 test -s "$folder/VORKAS-0001.png" || fail "F12 wrote no VORKAS-0001.png"
echo "ok: F12 wrote VORKAS-0001.png"

# The window manager's close (Alt+F4), as its close button.
xdotool key --clearmodifiers alt+F4
ends 0 "after closing the window"
echo "ok: closing the window ends the explorer with status 0"
exit 0
