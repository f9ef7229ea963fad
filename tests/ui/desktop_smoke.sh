#!/usr/bin/env bash
# Starts the calculator on a private X server as a user would, checks the window
# title and client size, types into the table and clicks a row number, and
# checks the program is still running afterwards.
# Usage: desktop_smoke.sh <TaveloCalc>
set -euo pipefail
program="$1"
expected_title="Tavelo Calc 回归/拟合计算程序 - v 0.1"

source "$(dirname "$0")/../../scripts/desktop-session.sh"
start_desktop_session "$program" || { echo "FAIL: the window did not start" >&2; exit 1; }

title="$(xdotool getwindowname "$window")"
[ "$title" = "$expected_title" ] || { echo "FAIL: title is '$title'" >&2; exit 1; }
eval "$(xdotool getwindowgeometry --shell "$window")"
# 627 x 425 and the row added below the left panel's commands.
[ "$WIDTH" = 627 ] && [ "$HEIGHT" = 497 ] || { echo "FAIL: size ${WIDTH}x${HEIGHT}" >&2; exit 1; }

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
