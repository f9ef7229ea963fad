#!/usr/bin/env bash
# Sets up the machine, builds, and runs every test. With --sanitize the build
# uses AddressSanitizer and UndefinedBehaviorSanitizer (folder build-asan).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
if [ "${1:-}" = "--sanitize" ]; then
    scripts/build.sh build-asan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTAVELO_SANITIZE=ON
    cd build-asan
else
    scripts/build.sh build
    cd build
fi
QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j "$(nproc)"
