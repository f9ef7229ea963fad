#!/usr/bin/python3
"""Wall time of fitting many plate files with tavelo-fit: one call for all files
against one process per file, one worker against one per core, and
scipy.optimize.curve_fit on the same files in one Python process as the peer.

Each plate is a four-parameter logistic standard curve of 8 doses in
duplicate (16 points) with 2 % noise, written in the calculator's copy format.
One-call runs and the peer are the best of three; the per-process run is
timed once. Not part of the test suite; the machine's load is printed with the
times.

Usage: /usr/bin/python3 bench/plates_bench.py BUILD_DIR/src/cli/tavelo-fit [PLATES]
"""
import json
import os
import random
import subprocess
import sys
import tempfile
import time
import warnings

import numpy as np
from scipy.optimize import curve_fit

DOSES = [0.5, 1, 2, 5, 10, 20, 50, 100]


def write_plates(folder, count, seed=7):
    rng = random.Random(seed)
    paths = []
    for k in range(count):
        a, d = rng.uniform(0.05, 0.15), rng.uniform(1.8, 2.6)
        c, b = rng.uniform(5, 20), rng.uniform(0.8, 1.6)
        lines = ["x\ty"]
        for x in DOSES:
            for _ in range(2):
                y = d + (a - d) / (1 + (x / c) ** b)
                lines.append(f"{x}\t{y * (1 + rng.gauss(0, 0.02)):.4f}")
        path = os.path.join(folder, f"plate_{k:04d}.tsv")
        with open(path, "w", newline="") as f:
            f.write("\r\n".join(lines) + "\r\n")
        paths.append(path)
    return paths


def four_pl(x, A, B, C, D):
    return D + (A - D) / (1 + (x / C) ** B)


def timed(fn, repeats=1):
    """Best wall time of `repeats` calls, and the last call's result."""
    best, result = None, None
    for _ in range(repeats):
        t0 = time.perf_counter()
        result = fn()
        elapsed = time.perf_counter() - t0
        best = elapsed if best is None else min(best, elapsed)
    return best, result


def main():
    program = sys.argv[1]
    count = int(sys.argv[2]) if len(sys.argv) > 2 else 1000
    cores = os.cpu_count() or 1
    with tempfile.TemporaryDirectory() as folder:
        paths = write_plates(folder, count)

        def one_call(jobs):
            p = subprocess.run([program, "--model", "4pl", "--json", "--jobs", str(jobs)] + paths,
                               capture_output=True, check=False)
            out = json.loads(p.stdout)
            assert len(out) == count, "one result per file"
            return out

        def per_file():
            out = []
            for path in paths:
                p = subprocess.run([program, "--model", "4pl", "--json", path], capture_output=True,
                                   check=False)
                out.append(json.loads(p.stdout))
            return out

        def scipy_fits():
            out = []
            for path in paths:
                data = np.loadtxt(path, skiprows=1)
                x, y = data[:, 0], data[:, 1]
                with warnings.catch_warnings():
                    warnings.simplefilter("ignore")
                    try:
                        p, _ = curve_fit(four_pl, x, y, p0=[y.min(), 1.0, np.median(x), y.max()],
                                         maxfev=4000)
                    except RuntimeError:
                        p = None
                out.append(p)
            return out

        load = os.getloadavg()[0]
        one_call(1)  # warm the file cache and the program's pages
        t_seq, seq = timed(lambda: one_call(1), 3)
        t_par, par = timed(lambda: one_call(cores), 3)
        t_proc, proc = timed(per_file)
        t_scipy, _ = timed(scipy_fits, 3)
        same = all(a.get("params") == b.get("params") == c.get("params")
                   for a, b, c in zip(seq, par, proc))
        fitted = sum(1 for a in seq if a.get("status") == "fitted")
        print(f"{count} plate files (4PL, 16 points), {cores} cores, load average {load:.2f} "
              f"before the run; {fitted} fitted; identical parameters in all three tavelo runs: "
              f"{same}")
        print(f"{'run':44s} {'wall s':>8s} {'ms/file':>8s} {'ratio':>7s}")
        rows = [("tavelo-fit, one process per file", t_proc),
                ("tavelo-fit, one call, --jobs 1", t_seq),
                (f"tavelo-fit, one call, --jobs {cores}", t_par),
                ("scipy curve_fit, one Python process (peer)", t_scipy)]
        for name, t in rows:
            print(f"{name:44s} {t:8.2f} {1000 * t / count:8.2f} {t / t_seq:7.2f}")
        print(f"one call against one process per file: {t_proc / t_seq:.1f}x faster; "
              f"--jobs {cores} against --jobs 1: {t_seq / t_par:.2f}x")


if __name__ == "__main__":
    main()
