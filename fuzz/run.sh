#!/usr/bin/env bash
# Builds the fuzz targets with clang (folder build-fuzz) and runs each given
# target for SECONDS (default 600) on a scratch copy of its committed corpus,
# one job at a time. Usage: fuzz/run.sh [SECONDS] [TARGET...]
# A finding is written to build-fuzz/findings/<target>/; turn it into a
# regression test before committing its input to fuzz/corpus/<target>/.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
seconds=${1:-600}
shift || true
targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=(number convert paste pipeline)
CC=clang-14 CXX=clang++-14 cmake -S "$here" -B "$here/build-fuzz" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DTAVELO_BUILD_UI=OFF -DTAVELO_BUILD_TESTS=OFF -DTAVELO_BUILD_FUZZ=ON >/dev/null
for t in "${targets[@]}"; do
    cmake --build "$here/build-fuzz" -j2 --target "fuzz_$t" >/dev/null
    work="$here/build-fuzz/corpus/$t"
    findings="$here/build-fuzz/findings/$t"
    mkdir -p "$work" "$findings"
    cp -n "$here/fuzz/corpus/$t/"* "$work/" 2>/dev/null || true
    max_len=4096
    [ "$t" = number ] && max_len=256
    (cd "$findings" && "$here/build-fuzz/fuzz/fuzz_$t" -max_total_time="$seconds" -timeout=10 \
        -rss_limit_mb=2048 -max_len="$max_len" -print_final_stats=1 "$work") 2>&1 |
        tee "$here/build-fuzz/fuzz_$t.log" | grep -E "^(stat::|Done|==|SUMMARY)" || true
done
