#!/usr/bin/env bash
# Installs the build into a scratch prefix as `cmake --install` lays it out for
# the package, and checks that the programs, the help document where the
# installed program looks for it, the desktop entry and the icons are there.
# tavelo-fit draws --plot through its drawing module in its installed folder.
# Also the files a Debian package carries: the manual pages (compressed, one
# entry for every option of tavelo-fit), the copyright file and the changelog
# of the project's version.
# Usage: install_layout.sh <build folder> <project version>
set -euo pipefail
build="$1"
version="$2"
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
# --plot loads the drawing module from its installed folder.
data="$(dirname "$0")/../data/elisa/rising_4pl.tsv"
"$prefix/bin/tavelo-fit" --model 4pl --plot "$prefix/curve.png" "$data" >/dev/null ||
    fail "installed tavelo-fit cannot draw --plot"
head -c 8 "$prefix/curve.png" | od -An -tx1 | grep -q '89 50 4e 47 0d 0a 1a 0a' ||
    fail "installed tavelo-fit --plot wrote no PNG picture"
grep -qx 'Categories=Science;Math;' "$desktop" || fail "desktop entry has other categories"
if command -v desktop-file-validate >/dev/null; then
    desktop-file-validate "$desktop" || fail "desktop entry does not validate"
fi

man="$prefix/share/man/man1"
for page in TaveloCalc tavelo-fit; do
    gzip -t "$man/$page.1.gz" 2>/dev/null || fail "manual page $page.1.gz missing or not gzip"
    gzip -dc "$man/$page.1.gz" | grep -q "^\.TH $(echo "$page" | tr a-z A-Z) 1 " ||
        fail "manual page $page.1.gz has no .TH line"
done
# Every option of the usage text is described in the manual page (whose
# roff escapes a minus sign as \-).
options="$("$prefix/bin/tavelo-fit" --help | grep -oE '^  --[a-z-]+' | sed 's/^ *//' | sort -u)"
[ -n "$options" ] || fail "no options found in tavelo-fit --help"
page="$(gzip -dc "$man/tavelo-fit.1.gz" | sed 's/\\-/-/g')"
for option in $options; do
    grep -qe "$option" <<<"$page" || fail "tavelo-fit.1 does not describe $option"
done

doc="$prefix/share/doc/tavelo-calc"
head -n1 "$doc/copyright" | grep -q '^Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/' ||
    fail "copyright file missing or not machine-readable"
gzip -dc "$doc/changelog.gz" | head -n1 | grep -q "^tavelo-calc ($version) " ||
    fail "changelog has no entry for version $version"
[ -f "$prefix/share/lintian/overrides/tavelo-calc" ] || fail "lintian overrides missing"
echo "installed layout complete under $prefix"
