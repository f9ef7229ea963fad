#!/usr/bin/python3
"""Wall time of fitting many plate files with tavelo-fit: one call for all files
against one process per file, one worker against one per core, and
scipy.optimize.curve_fit on the same files as the peer, two ways.

Each plate is a four-parameter logistic standard curve of 8 doses in
duplicate (16 points) with 2 % noise, written in the calculator's copy format.

What is timed:
- tavelo-fit: the process alone, from its start to its end with its JSON read
  from the pipe; the JSON is parsed (and the results checked) after the clock
  stops.
- scipy in one Python process: the loop over the files (reading and fitting)
  inside this process, without Python's start, the imports and any output.
- the scipy script in its own process: python3 started on a script that
  imports numpy and scipy, reads and fits every file and prints the results as
  JSON, as a user's script would; timed like tavelo-fit, from its start to its
  end.

Ratios are against both scipy runs, measured in the same run. One-call runs and
the peers are the best of three; the per-process run is timed once. Not part of
the test suite; the machine's load is printed with the times.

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


# The peer as a script of its own: the same reading and fitting as scipy_fits in
# main, and the results printed.
SCIPY_SCRIPT = """
import json
import sys
import warnings

import numpy as np
from scipy.optimize import curve_fit


def four_pl(x, A, B, C, D):
    return D + (A - D) / (1 + (x / C) ** B)


results = []
for path in sys.argv[1:]:
    data = np.loadtxt(path, skiprows=1)
    x, y = data[:, 0], data[:, 1]
    with warnings.catch_warnings():
        warnings.simplefilter("ignore")
        try:
            p, _ = curve_fit(four_pl, x, y, p0=[y.min(), 1.0, np.median(x), y.max()],
                             maxfev=4000)
            results.append({"file": path, "params": [float(v) for v in p]})
        except RuntimeError as e:
            results.append({"file": path, "error": str(e)})
json.dump(results, sys.stdout, indent=0)
print()
"""


def timed(fn, repeats=1):
    """Best wall time of `repeats` calls, and the last call's result."""
    best, result = None, None
    for _ in range(repeats):
        t0 = time.perf_counter()
        result = fn()
        elapsed = time.perf_counter() - t0
        best = elapsed if best is None else min(best, elapsed)
    return best, result


def timed_process(args, repeats=1):
    """Best wall time of `repeats` runs of the process (start to end, its
    standard output read from the pipe), and the last run's standard output."""
    return timed(lambda: subprocess.run(args, capture_output=True, check=False).stdout, repeats)


def main():
    program = sys.argv[1]
    count = int(sys.argv[2]) if len(sys.argv) > 2 else 1000
    cores = os.cpu_count() or 1
    with tempfile.TemporaryDirectory() as folder:
        paths = write_plates(folder, count)

        def one_call(jobs, repeats):
            t, stdout = timed_process(
                [program, "--model", "4pl", "--json", "--jobs", str(jobs)] + paths, repeats)
            out = json.loads(stdout)  # after the clock
            assert len(out) == count, "one result per file"
            return t, out

        def per_file():
            elapsed, outputs = 0.0, []
            for path in paths:
                t, stdout = timed_process([program, "--model", "4pl", "--json", path])
                elapsed += t
                outputs.append(stdout)
            return elapsed, [json.loads(o) for o in outputs]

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

        script = os.path.join(folder, "scipy_plates.py")
        with open(script, "w") as f:
            f.write(SCIPY_SCRIPT)

        load = os.getloadavg()[0]
        one_call(1, 1)  # warm the file cache and the program's pages
        t_seq, seq = one_call(1, 3)
        t_par, par = one_call(cores, 3)
        t_proc, proc = per_file()
        t_scipy, _ = timed(scipy_fits, 3)
        t_script, script_out = timed_process([sys.executable, script] + paths, 3)
        scipy_results = json.loads(script_out)
        assert len(scipy_results) == count, "one scipy result per file"
        load_after = os.getloadavg()[0]
        same = all(a.get("params") == b.get("params") == c.get("params")
                   for a, b, c in zip(seq, par, proc))
        fitted = sum(1 for a in seq if a.get("status") == "fitted")
        print(f"{count} plate files (4PL, 16 points), {cores} cores, load average {load:.2f} "
              f"before the run and {load_after:.2f} after; {fitted} fitted; identical parameters "
              f"in all three tavelo runs: {same}")
        print(f"{'run':52s} {'wall s':>8s} {'ms/file':>8s} {'ratio':>7s}")
        rows = [("tavelo-fit, one process per file", t_proc),
                ("tavelo-fit, one call, --jobs 1", t_seq),
                (f"tavelo-fit, one call, --jobs {cores}", t_par),
                ("scipy curve_fit, one Python process (peer)", t_scipy),
                ("scipy curve_fit script, own process (peer)", t_script)]
        for name, t in rows:
            print(f"{name:52s} {t:8.3f} {1000 * t / count:8.3f} {t / t_seq:7.2f}")
        print(f"one call against one process per file: {t_proc / t_seq:.1f}x faster; "
              f"--jobs {cores} against --jobs 1: {t_seq / t_par:.2f}x")
        for name, t in (("scipy loop in one Python process (fits only)", t_scipy),
                        ("scipy script in its own process (start, imports, reading, fitting, "
                         "printing)", t_script)):
            print(f"against the {name}: --jobs 1 {t / t_seq:.1f}x faster, "
                  f"--jobs {cores} {t / t_par:.1f}x faster")


if __name__ == "__main__":
    main()
