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

# shellcheck source=desktop.sh
. "$(dirname "$0")/desktop.sh"
skip_without Xvfb
need xdotool import

start_desktop 1024x768
export SDL_AUDIODRIVER=dummy
mkdir "$work/window" "$work/script"
expected_folder=$work/script
launch "$work/window" "$work/config" "$vorkas"

# The title, once its dissolve is over.
expect_screen title ""

# Leave the title, switch bands and Julia on, move the cursor.
xdotool key --delay 50 space b j Up Up Left
expect_screen commands "" Space b j Up Up Left

# A window of another shape: the picture keeps 4:3, letterboxed.
xdotool windowmove "$window" 0 0 >/dev/null 2>&1 || fail "cannot move the window"
xdotool windowsize "$window" 850 700 >/dev/null 2>&1 || fail "cannot resize the window"
expect_screen resized "" Space b j Up Up Left

# Q ends the program with status 0.
quit_vorkas
echo "ok: Q ends the window program with status 0"
exit 0
