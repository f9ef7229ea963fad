#!/usr/bin/env bash
# Starts the calculator on a private Xvfb display with a clean environment, as a
# new user would, checks the window title and saves the window as a PNG.
# Usage: scripts/screenshot.sh [program [output.png]]
# Needs: Xvfb, xdotool, ImageMagick (import).
set -euo pipefail
cd "$(dirname "$0")/.."
program="${1:-build-ui/src/ui/TaveloCalc}"
output="${2:-docs/screenshots/start.png}"
expected_title="Tavelo Calc 回归/拟合计算程序 - v 0.1"

for tool in Xvfb xdotool import; do
    command -v "$tool" >/dev/null || { echo "missing tool: $tool" >&2; exit 2; }
done
[ -x "$program" ] || { echo "program not built: $program" >&2; exit 2; }

source scripts/desktop-session.sh
start_desktop_session "$program"
sleep 1

title="$(xdotool getwindowname "$window")"
echo "title: $title"
geometry="$(xdotool getwindowgeometry "$window")"
echo "$geometry"
import -window "$window" "$output"
echo "saved: $output"
if [ "$title" != "$expected_title" ]; then
    echo "unexpected window title" >&2
    exit 1
fi
