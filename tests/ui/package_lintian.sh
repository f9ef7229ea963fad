#!/usr/bin/env bash
# Builds the Debian package of the build folder into a scratch folder and checks
# it with lintian: no error and no warning, the pedantic tags included.
# Usage: package_lintian.sh <build folder>
set -euo pipefail
build="$1"
out="$(mktemp -d)"
trap 'rm -rf "$out"' EXIT
cpack --config "$build/CPackConfig.cmake" -B "$out" >"$out/cpack.log" 2>&1 ||
    { cat "$out/cpack.log" >&2; echo "FAIL: cpack" >&2; exit 1; }
deb="$(find "$out" -maxdepth 1 -name 'tavelo-calc_*.deb' | head -n1)"
[ -n "$deb" ] || { echo "FAIL: no package written" >&2; exit 1; }
# Root gets a notice on standard error that says nothing about the package.
if ! lintian --fail-on error,warning -I --pedantic --display-info --tag-display-limit 0 \
    "$deb" 2> >(grep -v 'running with root privileges' >&2); then
    echo "FAIL: lintian reports errors or warnings on $(basename "$deb")" >&2
    exit 1
fi
echo "lintian: no errors or warnings on $(basename "$deb")"
