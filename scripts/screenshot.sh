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

display=":$((90 + RANDOM % 100))"
home="$(mktemp -d)"
Xvfb "$display" -screen 0 1024x768x24 -nolisten tcp >/dev/null 2>&1 &
xvfb_pid=$!
app_pid=""
cleanup() {
    [ -n "$app_pid" ] && kill "$app_pid" 2>/dev/null || true
    kill "$xvfb_pid" 2>/dev/null || true
    rm -rf "$home"
}
trap cleanup EXIT
sleep 1

env -i HOME="$home" PATH=/usr/bin:/bin DISPLAY="$display" "$program" &
app_pid=$!

window=""
for _ in $(seq 1 50); do
    window="$(DISPLAY="$display" xdotool search --onlyvisible --name "Tavelo Calc" 2>/dev/null | head -n1 || true)"
    [ -n "$window" ] && break
    sleep 0.2
done
[ -n "$window" ] || { echo "window did not appear" >&2; exit 1; }
sleep 1

title="$(DISPLAY="$display" xdotool getwindowname "$window")"
echo "title: $title"
geometry="$(DISPLAY="$display" xdotool getwindowgeometry "$window")"
echo "$geometry"
DISPLAY="$display" import -window "$window" "$output"
echo "saved: $output"
if [ "$title" != "$expected_title" ]; then
    echo "unexpected window title" >&2
    exit 1
fi
