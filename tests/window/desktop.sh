# shellcheck shell=sh disable=SC2154 # $vorkas, $script, $compare, $expected_folder: the caller's
# The virtual desktop the window tests share, sourced by them: an X display of
# its own (Xvfb) with openbox where asked, vorkas started on it with its window
# found, waited for and ended, and everything stopped at exit. The caller sets
# $vorkas (and $script, $compare for expect_screen). vorkas's streams go to
# $work/vorkas.out and $work/vorkas.err, each start replacing the last's.
# Every wait is a bounded retry: the machine may be busy.

work=$(mktemp -d)
xvfb_pid=
wm_pid=
vorkas_pid=
window=

package_of() {
    case $1 in
    Xvfb) echo xvfb ;;
    import | identify) echo imagemagick ;;
    xprop | xwininfo) echo x11-utils ;;
    *) echo "$1" ;;
    esac
}

# require STATUS TOOL...: ends the test with STATUS, naming the first of
# the tools that is not installed.
require() {
    require_status=$1
    shift
    for tool; do
        command -v "$tool" >/dev/null 2>&1 && continue
        if [ "$require_status" -eq 77 ]; then verdict=SKIP; else verdict=FAIL; fi
        echo "$verdict: $tool is not installed (Debian package $(package_of "$tool"))"
        exit "$require_status"
    done
}

# Without the desktop's own programs the test cannot run at all, which is a
# skip (77), not a fault; with the desktop there, the absence of the programs
# that drive and look at the window is a broken set-up and fails.
skip_without() { require 77 "$@"; }
need() { require 1 "$@"; }

fail() {
    echo "FAIL: $*"
    for stream in out err; do
        if [ -s "$work/vorkas.$stream" ]; then
            echo "vorkas wrote on std$stream:"
            cat "$work/vorkas.$stream"
        fi
    done
    if [ -n "${VORKAS_WINDOW_KEEP:-}" ]; then
        mkdir -p "$VORKAS_WINDOW_KEEP"
        cp "$work"/*.png "$VORKAS_WINDOW_KEEP/" 2>/dev/null
    fi
    exit 1
}

# retry TRIES PAUSE COMMAND...: COMMAND until it succeeds, at most TRIES
# times, PAUSE seconds apart; fails (1) when it never did.
retry() {
    retry_left=$1
    retry_pause=$2
    shift 2
    until "$@"; do
        retry_left=$((retry_left - 1))
        [ "$retry_left" -gt 0 ] || return 1
        sleep "$retry_pause"
    done
}

stop_desktop() {
    [ -n "$wm_pid" ] && kill "$wm_pid" 2>/dev/null && wait "$wm_pid" 2>/dev/null
    [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null && wait "$xvfb_pid" 2>/dev/null
    wm_pid=
    xvfb_pid=
}

desktop_cleanup() {
    [ -n "$vorkas_pid" ] && kill -KILL "$vorkas_pid" 2>/dev/null
    stop_desktop
    wait 2>/dev/null
    rm -rf "$work"
}
trap desktop_cleanup EXIT
trap 'exit 1' INT TERM

wm_is_up() { xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id'; }

# start_desktop WIDTHxHEIGHT [openbox]: a display of that size, replacing
# the one before; Xvfb picks a free number and tells it on fd 3.
start_desktop() {
    stop_desktop
    rm -f "$work/display"
    Xvfb -displayfd 3 -screen 0 "$1x24" -nolisten tcp 3>"$work/display" >"$work/xvfb.log" 2>&1 &
    xvfb_pid=$!
    retry 200 0.1 test -s "$work/display" || { cat "$work/xvfb.log"; fail "Xvfb did not start"; }
    DISPLAY=:$(head -n 1 "$work/display")
    SDL_VIDEODRIVER=x11
    export DISPLAY SDL_VIDEODRIVER
    [ "${2:-}" = openbox ] || return 0
    openbox >"$work/openbox.log" 2>&1 &
    wm_pid=$!
    # A busy machine (several test commands at once) has kept openbox from
    # coming up within 20 s: a minute, and its log when even that is not enough.
    retry 600 0.1 wm_is_up || { cat "$work/openbox.log"; fail "openbox did not start"; }
}

# launch FOLDER CONFIG COMMAND...: COMMAND (vorkas, or a wrapper that execs
# it) in FOLDER with the settings folder CONFIG; waits for its window, in
# $window, and gives it the keyboard.
launch() {
    launch_folder=$1
    launch_config=$2
    shift 2
    (cd "$launch_folder" && XDG_CONFIG_HOME=$launch_config exec "$@" \
        >"$work/vorkas.out" 2>"$work/vorkas.err" </dev/null) &
    vorkas_pid=$!
    # By the process, so that no window of an earlier run is taken for it.
    # A window that goes away while xdotool looks at it (an earlier run's)
    # makes that search fail with BadWindow: the search is simply made again.
    window=
    for _ in $(seq 300); do
        window=$(xdotool search --onlyvisible --pid "$vorkas_pid" 2>/dev/null | head -n 1)
        [ -n "$window" ] && break
        sleep 0.1
    done
    if [ -z "$window" ]; then
        if kill -0 "$vorkas_pid" 2>/dev/null; then
            echo "vorkas $vorkas_pid is running"
        else
            echo "vorkas is not running"
        fi
        xwininfo -root -tree 2>&1 | grep -i vorkas
        fail "the window did not appear"
    fi
    # A window manager hands out the focus itself, on request.
    if [ -n "$wm_pid" ]; then
        timeout 5 xdotool windowactivate --sync "$window" >/dev/null 2>&1
    else
        timeout 5 xdotool windowfocus --sync "$window" >/dev/null 2>&1
    fi
}

title_is() { xdotool getwindowname "$window" 2>/dev/null | grep -q "$1"; }

wait_title() {
    retry 600 0.05 title_is "$1" ||
        fail "the title is '$(xdotool getwindowname "$window")', not $1"
}

# leave_title: Space once the title's dissolve is over, then the root picture.
leave_title() {
    sleep 1.5
    xdotool key --window "$window" space
    wait_title '^Vorkas — VORKAS$'
}

vorkas_gone() { ! kill -0 "$vorkas_pid" 2>/dev/null; }

# ends STATUS WHAT: waits for vorkas to end, and with STATUS.
ends() {
    retry 200 0.1 vorkas_gone || fail "$2: vorkas did not end"
    wait "$vorkas_pid"
    status=$?
    vorkas_pid=
    [ "$status" -eq "$1" ] || fail "$2: vorkas ended with status $status, not $1"
}

quit_vorkas() {
    xdotool key --window "$window" q
    ends 0 "after Q"
}

window_size() { xdotool getwindowgeometry "$window" | sed -n 's/.*Geometry: //p'; }

size_is() { [ "$(window_size)" = "$1" ]; }

# expect_size WIDTHxHEIGHT WHAT
expect_size() {
    retry 200 0.05 size_is "$1" || fail "$2: the window is $(window_size), not $1"
    echo "ok: $2: $1"
}

screen_matches() {
    import -window "$window" "png:$work/$name.shot.png" 2>/dev/null ||
        fail "no screenshot of the window"
    # shellcheck disable=SC2086
    "$compare" $how "$work/$name.shot.png" "$work/$name.expected.png" \
        "$work/$name.unscaled.png" >"$work/$name.compare" 2>&1
}

# expect_screen NAME "COMPARE OPTIONS" KEYS...: the window against
# vorkas-script's screen of the keys, made in $expected_folder, retried while
# the window may still be drawing.
expect_screen() {
    name=$1
    how=$2
    shift 2
    (cd "$expected_folder" && "$script" --screen "$work/$name.expected.png" "$@" \
        >/dev/null 2>"$work/$name.script.err")
    status=$?
    [ $status -eq 3 ] || fail "vorkas-script $* ended with $status, not 3 (keys ran out)"
    if retry 40 0.25 screen_matches; then
        echo "ok: $name: $(tail -n 1 "$work/$name.compare")"
    else
        cat "$work/$name.compare"
        fail "the window differs from vorkas-script on the $name screen"
    fi
}
