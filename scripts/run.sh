#!/usr/bin/env bash
# Sets up the machine, builds, and starts the calculator.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
scripts/build.sh build -DTAVELO_BUILD_TESTS=OFF
exec build/src/ui/TaveloCalc "$@"
