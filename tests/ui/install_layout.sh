#!/usr/bin/env bash
# Installs the build into a scratch prefix as `cmake --install` lays it out for
# the package, and checks that the programs, the help document where the
# installed program looks for it, the desktop entry and the icons are there.
# Usage: install_layout.sh <build folder>
set -euo pipefail
build="$1"
prefix="$(mktemp -d)"
trap 'rm -rf "$prefix"' EXIT
cmake --install "$build" --prefix "$prefix" >/dev/null

fail() { echo "FAIL: $*" >&2; exit 1; }
for program in TaveloCalc tavelo-fit; do
    [ -x "$prefix/bin/$program" ] || fail "bin/$program missing"
done
# The program looks for its help in ../share/tavelo-calc/Help beside bin.
help="$prefix/bin/../share/tavelo-calc/Help/EIA_Readme.htm"
[ -s "$help" ] || fail "help document missing"
grep -q 'charset="utf-8"' "$help" || fail "help document does not declare its encoding"
desktop="$prefix/share/applications/tavelo-calc.desktop"
[ -f "$desktop" ] || fail "desktop entry missing"
grep -qx 'Exec=TaveloCalc' "$desktop" || fail "desktop entry does not start TaveloCalc"
grep -qx 'Icon=tavelo-calc' "$desktop" || fail "desktop entry names another icon"
for icon in scalable/apps/tavelo-calc.svg 48x48/apps/tavelo-calc.png 128x128/apps/tavelo-calc.png; do
    [ -f "$prefix/share/icons/hicolor/$icon" ] || fail "icon $icon missing"
done
"$prefix/bin/tavelo-fit" --help >/dev/null || fail "installed tavelo-fit does not run"
echo "installed layout complete under $prefix"
