#!/usr/bin/env bash
# Starts the calculator on a private X server as a user would, checks the window
# title and client size, types into the table and clicks a row number, and
# checks the program is still running afterwards.
# Usage: desktop_smoke.sh <TaveloCalc>
set -euo pipefail
program="$1"
expected_title="Tavelo Calc 回归/拟合计算程序 - v 0.1"

home="$(mktemp -d)"
display=""
for n in $(seq 100 160); do
    if [ ! -e "/tmp/.X11-unix/X$n" ] && [ ! -e "/tmp/.X$n-lock" ]; then
        display=":$n"
        break
    fi
done
[ -n "$display" ] || { echo "no free X display" >&2; exit 1; }

Xvfb "$display" -screen 0 1024x768x24 -nolisten tcp >/dev/null 2>&1 &
xvfb_pid=$!
app_pid=""
cleanup() {
    [ -n "$app_pid" ] && kill "$app_pid" 2>/dev/null || true
    kill "$xvfb_pid" 2>/dev/null || true
    rm -rf "$home"
}
trap cleanup EXIT
export DISPLAY="$display"
for _ in $(seq 1 50); do
    xdotool getmouselocation >/dev/null 2>&1 && break
    sleep 0.1
done

env -i HOME="$home" PATH=/usr/bin:/bin DISPLAY="$display" "$program" &
app_pid=$!

window=""
for _ in $(seq 1 100); do
    window="$(xdotool search --onlyvisible --name "Tavelo Calc" 2>/dev/null | head -n1 || true)"
    [ -n "$window" ] && break
    sleep 0.1
done
[ -n "$window" ] || { echo "FAIL: the window did not appear" >&2; exit 1; }

title="$(xdotool getwindowname "$window")"
[ "$title" = "$expected_title" ] || { echo "FAIL: title is '$title'" >&2; exit 1; }
eval "$(xdotool getwindowgeometry --shell "$window")"
[ "$WIDTH" = 627 ] && [ "$HEIGHT" = 425 ] || { echo "FAIL: size ${WIDTH}x${HEIGHT}" >&2; exit 1; }

# Type two rows, then click the row number of row 2 and the X cell of row 5.
xdotool mousemove $((X + 190 + 8 + 60 + 50)) $((Y + 16 + 18 + 9)) click 1
xdotool type --delay 20 "0.5"
xdotool key Tab
xdotool type --delay 20 "0.12"
xdotool key Return ctrl+n ctrl+y
xdotool mousemove $((X + 190 + 8 + 20)) $((Y + 16 + 18 + 18 + 9)) click 1
xdotool mousemove $((X + 190 + 8 + 60 + 50)) $((Y + 16 + 18 + 4 * 18 + 9)) click 1
xdotool type --delay 20 "1E400"
sleep 0.5
kill -0 "$app_pid" 2>/dev/null || { echo "FAIL: the program ended" >&2; exit 1; }
echo "title '$title', ${WIDTH}x${HEIGHT}, input handled"
