#!/usr/bin/python3
"""Fits per second of two builds of fit_bench on the same curves (the non-linear models
of run_bench.py at 8, 24, 96 and 127 points), alternating, each keeping its best round.

Usage: /usr/bin/python3 bench/compare_builds.py [--rounds K] "OLD_FIT_BENCH [ARGS]" \\
           "NEW_FIT_BENCH [ARGS]"
e.g. an older checkout's fit_bench against this one's with --engine (one library fit,
as older fit commands fitted the 5PL once). Not part of the test suite.
"""
import os
import shlex
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from run_bench import SIZES, make_curves  # noqa: E402

NONLINEAR = ["logistic", "4pl", "5pl", "hill", "exp"]


def rate(command, folder, curve):
    out = subprocess.run([*command, folder, curve], capture_output=True,
                         text=True, check=True).stdout.split()
    return float(out[2])


def main():
    args = sys.argv[1:]
    rounds = 5
    if args[:1] == ["--rounds"]:
        rounds, args = int(args[1]), args[2:]
    if len(args) != 2:
        sys.exit(__doc__)
    old, new = shlex.split(args[0]), shlex.split(args[1])
    print("| model | n | before fits/s | after fits/s | speed-up |")
    print("|---|---|---|---|---|")
    with tempfile.TemporaryDirectory() as folder:
        make_curves(folder)
        for name in NONLINEAR:
            for n in SIZES:
                curve = f"{name}:{n}"
                best_old = best_new = 0.0
                for _ in range(rounds):
                    best_old = max(best_old, rate(old, folder, curve))
                    best_new = max(best_new, rate(new, folder, curve))
                print(f"| {name} | {n} | {best_old:,.0f} | {best_new:,.0f} "
                      f"| {best_new / best_old:.1f} |", flush=True)


if __name__ == "__main__":
    main()
