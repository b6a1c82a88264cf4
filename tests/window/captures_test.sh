#!/bin/sh
# What the window says and writes besides the explorer's screen, on a
# virtual desktop with a window manager (openbox): F12's three captures
# (upscaled by default, raw, rendered; the kind remembered) with their sizes,
# pixels, pHYs and text entries; P's confirmation in the title, and its
# failure; and the line a plain start in a folder without VORKAS.PIC writes
# on the terminal it was started from, and only there.
#
#   captures_test.sh VORKAS VORKAS_SCRIPT VORKAS_RENDER COMPARE_WINDOW
# Exit 0 pass, 1 fail, 77 skipped (no Xvfb or openbox).
set -u

vorkas=$1
script=$2
render=$3
compare=$4

# shellcheck source=desktop.sh
. "$(dirname "$0")/desktop.sh"
skip_without Xvfb openbox
need xdotool identify compare script

export SDL_AUDIODRIVER=dummy
start_desktop 1920x1080 openbox
mkdir "$work/pictures" "$work/config" "$work/expected"
(cd "$work/pictures" && "$render" VORKAS >/dev/null) || fail "vorkas-render could not make the root"
cp "$work/pictures/VORKAS.PIC" "$work/expected/"
expected_folder=$work/expected

start() {
    launch "$work/pictures" "$work/config" "$vorkas" "$@"
    leave_title
}

# shot N: F12, and the name of the file it wrote.
shot() {
    xdotool key --window "$window" F12
    wait_title "saved VORKAS-$1.png"
    file=$work/pictures/VORKAS-$1.png
    [ -f "$file" ] || fail "F12 wrote no VORKAS-$1.png"
}

geometry_of() { identify -format '%wx%h' "$1"; }
entries_of() { identify -verbose "$1" | grep -c '^ *vorkas\.\(x\|y\|xside\|yside\|count\):'; }

# The expected screen: the root picture past the title.
(cd "$expected_folder" && "$script" --screen "$work/root.png" Space >/dev/null 2>&1)
[ $? -eq 3 ] || fail "vorkas-script gave no screen"

# ---- upscaled, the default ----
start
shot 0001
[ "$(geometry_of "$file")" = 1400x1050 ] || fail "upscaled: $(geometry_of "$file"), not 1400x1050"
"$compare" --rows 3 "$file" "$work/root.png" >"$work/upscaled.compare" ||
    { cat "$work/upscaled.compare"; fail "upscaled: not the screen at 3 rows a row, sharp across"; }
[ "$(entries_of "$file")" -eq 5 ] || fail "upscaled: the text entries are missing"
echo "ok: F12 upscaled: 1400x1050, every screen row 3 rows, sharp across, with its entries"

# ---- P: the title confirms, or says the file could not be written ----
xdotool key --window "$window" p
wait_title 'printed to VORKAS.PRN'
[ -s "$work/pictures/VORKAS.PRN" ] || fail "P wrote no VORKAS.PRN"
echo "ok: P: $(xdotool getwindowname "$window")"
rm "$work/pictures/VORKAS.PRN"
mkdir "$work/pictures/VORKAS.PRN"
sleep 3.2 # the last notice goes
xdotool key --window "$window" p
wait_title 'the printer file VORKAS.PRN could not be written'
echo "ok: P into a folder: $(xdotool getwindowname "$window")"
rmdir "$work/pictures/VORKAS.PRN"
quit_vorkas

# ---- raw, then remembered ----
start --screenshot raw
shot 0002
[ "$(geometry_of "$file")" = 640x350 ] || fail "raw: $(geometry_of "$file"), not 640x350"
identify -verbose "$file" | grep -q 'Type: Palette' || fail "raw: not an indexed PNG"
[ "$(identify -format '%x %y %U' "$file")" = "480 350 Undefined" ] ||
    fail "raw: pHYs $(identify -format '%x %y %U' "$file"), not 480 350 without a unit"
differing=$(compare -metric AE "$file" "$work/root.png" null: 2>&1)
[ "$differing" = 0 ] || fail "raw: $differing pixels differ from vorkas-script's screen"
[ "$(entries_of "$file")" -eq 5 ] || fail "raw: the text entries are missing"
quit_vorkas
grep -q '^screenshot raw$' "$work/config/vorkas/window.conf" || fail "raw is not remembered"
start
shot 0003
[ "$(geometry_of "$file")" = 640x350 ] || fail "the remembered raw: $(geometry_of "$file")"
quit_vorkas
echo "ok: F12 raw: 640x350 colour numbers, pHYs 480:350, its entries; remembered"

# ---- rendered: what the window shows ----
start --screenshot rendered --window 1000x700
shot 0004
[ "$(geometry_of "$file")" = 933x700 ] || fail "rendered: $(geometry_of "$file"), not 933x700"
"$compare" --sharp "$file" "$work/root.png" >"$work/rendered.compare" ||
    { cat "$work/rendered.compare"; fail "rendered: not the window's sharp view"; }
[ "$(entries_of "$file")" -eq 5 ] || fail "rendered: the text entries are missing"
quit_vorkas
echo "ok: F12 rendered: the window's 933x700 view, with its entries"

# ---- no VORKAS.PIC: a line on the terminal, and nothing without one ----
mkdir "$work/empty"
launch "$work/empty" "$work/config" "$vorkas"
leave_title
quit_vorkas
[ -s "$work/vorkas.err" ] && fail "without a terminal: $(cat "$work/vorkas.err")"
(cd "$work/empty" && XDG_CONFIG_HOME=$work/config exec script -qfec "$vorkas" /dev/null \
    >"$work/terminal.out" 2>&1 </dev/null) &
vorkas_pid=$!
retry 100 0.1 grep -qs 'no root picture' "$work/terminal.out" ||
    fail "on a terminal: no word about the root picture: $(cat "$work/terminal.out")"
grep -q 'vorkas --pictures' "$work/terminal.out" || fail "the line does not say how to make one"
# Its window (the only one now): past the title, then Q.
window=
retry 100 0.1 sh -c 'xdotool search --onlyvisible --name "^Vorkas" >/dev/null 2>&1' ||
    fail "on a terminal: no window"
window=$(xdotool search --onlyvisible --name "^Vorkas" | head -n 1)
leave_title
quit_vorkas
echo "ok: a plain start without VORKAS.PIC: $(grep 'no root picture' "$work/terminal.out" | tr -d '\r')"
exit 0
