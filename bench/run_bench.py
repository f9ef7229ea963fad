#!/usr/bin/python3
"""Fits per second of tavelo's models against scipy.optimize.curve_fit on the same
curves (8, 24, 96 and 127 points), in one run.

Both sides fit the same data from the same starting values (tavelo's own, printed
by fit_bench). tavelo fits as the window does (tol 0.001, 4000 iterations);
curve_fit uses its defaults (Levenberg-Marquardt, MINPACK). The line and the
polynomials are linear least squares in tavelo and an (iterative) curve_fit in
scipy. Not part of the test suite.

Usage: /usr/bin/python3 bench/run_bench.py [--rounds K] BUILD_DIR/bench/fit_bench
(configure with -DTAVELO_BUILD_BENCH=ON and build the target fit_bench first).
tavelo is timed twice: through the fit command, which fits the 5PL a second time from
the mirrored starting curve, and as one library fit (fit_bench --engine), as curve_fit
fits once. The three sides alternate for K rounds (3), each keeping its best.
"""
import os
import subprocess
import sys
import tempfile
import time
import warnings

import numpy as np
from scipy.optimize import curve_fit


def line(x, b0, b1):
    return b0 + b1 * x


def quadratic(x, b0, b1, b2):
    return b0 + x * (b1 + x * b2)


def cubic(x, b0, b1, b2, b3):
    return b0 + x * (b1 + x * (b2 + x * b3))


def logistic(x, A, B, a, b):
    return A + (B - A) / (1 + np.exp(-a * x + b))


def pl4(x, A, B, C, D):
    return D + (A - D) / (1 + np.power(x / C, B))


def pl5(x, A, B, C, D, n):
    return D + (A - D) / np.power(1 + np.power(x / C, B), n)


def hill(x, ymax, k, n):
    return ymax / (1 + np.power(k / x, n))


def iexp(x, ymin, A, k):
    return ymin + A * (1 - np.exp(-k * x))


# name, function, generating parameters, x grid kind
MODELS = [
    ("line", line, [0.3, 1.7], "lin"),
    ("quadratic", quadratic, [0.3, 1.2, -0.04], "lin"),
    ("cubic", cubic, [0.3, 1.2, -0.2, 0.01], "lin"),
    ("logistic", logistic, [0.1, 2.2, 0.8, 4.0], "lin"),
    ("4pl", pl4, [0.06, 1.2, 20.0, 2.6], "log"),
    ("5pl", pl5, [0.05, 1.6, 40.0, 3.0, 0.5], "log"),
    ("hill", hill, [2.4, 15.0, 1.3], "log"),
    ("exp", iexp, [0.2, 2.5, 0.35], "lin"),
]
SIZES = [8, 24, 96, 127]


def make_curves(folder):
    rng = np.random.default_rng(7)
    data = {}
    for name, f, p, kind in MODELS:
        for n in SIZES:
            x = np.linspace(0.5, 10.0, n) if kind == "lin" else np.geomspace(0.5, 500.0, n)
            clean = f(x, *p)
            y = clean * (1 + 0.03 * rng.standard_normal(n)) + 0.005 * rng.standard_normal(n)
            data[(name, n)] = (x, y)
            with open(os.path.join(folder, f"{name}_{n}.tsv"), "w") as fh:
                for xv, yv in zip(x, y):
                    fh.write(f"{xv!r}\t{yv!r}\n")
    return data


def time_scipy(f, x, y, p0):
    """Fits per second, the best of five windows of 0.1 s (as fit_bench measures)."""
    best, rss = 0.0, None
    with warnings.catch_warnings():
        warnings.simplefilter("ignore")
        for _ in range(5):
            count, t0 = 0, time.perf_counter()
            while True:
                try:
                    p, _ = curve_fit(f, x, y, p0=p0, maxfev=40000)
                    rss = float(np.sum((y - f(x, *p)) ** 2))
                except RuntimeError:
                    rss = float("nan")
                count += 1
                elapsed = time.perf_counter() - t0
                if elapsed >= 0.1:
                    break
            best = max(best, count / elapsed)
    return best, rss


def run_tavelo(exe, folder, curve, engine):
    """One fit_bench line for one curve: (fits/s, code, rss, starting values)."""
    cmd = [exe, *(["--engine"] if engine else []), folder, curve]
    parts = subprocess.run(cmd, capture_output=True, text=True, check=True).stdout.split()
    bar = parts.index("|")
    return float(parts[2]), int(parts[3]), float(parts[4]), [float(v) for v in parts[5:bar]]


def main():
    args = sys.argv[1:]
    rounds = 3
    if args[:1] == ["--rounds"]:
        rounds, args = int(args[1]), args[2:]
    if len(args) != 1:
        sys.exit(__doc__)
    exe = args[0]
    funcs = {name: f for name, f, _, _ in MODELS}
    print("| model | n | tavelo fit command fits/s | tavelo one fit fits/s | scipy curve_fit fits/s "
          "| ratio command | ratio one fit | tavelo code | tavelo RSS | scipy RSS |")
    print("|---|---|---|---|---|---|---|---|---|---|")
    ratios, engine_ratios = [], []
    with tempfile.TemporaryDirectory() as folder:
        data = make_curves(folder)
        for name, f, _, _ in MODELS:
            for n in SIZES:
                curve = f"{name}:{n}"
                x, y = data[(name, n)]
                nparams = f.__code__.co_argcount - 1
                best_cmd = best_eng = best_scipy = 0.0
                # The three sides alternate, each keeping its best round: on a shared
                # machine a slower round is one disturbed by other work.
                for _ in range(rounds):
                    rate, code, rss, start = run_tavelo(exe, folder, curve, False)
                    best_cmd = max(best_cmd, rate)
                    best_eng = max(best_eng, run_tavelo(exe, folder, curve, True)[0])
                    p0 = start[len(start) - nparams:]  # the fitted range ends at the last index
                    srate, srss = time_scipy(f, x, y, p0)
                    best_scipy = max(best_scipy, srate)
                ratio, engine_ratio = best_cmd / best_scipy, best_eng / best_scipy
                ratios.append(ratio)
                engine_ratios.append(engine_ratio)
                print(f"| {name} | {n} | {best_cmd:,.0f} | {best_eng:,.0f} | {best_scipy:,.0f} "
                      f"| {ratio:.1f} | {engine_ratio:.1f} | {code} | {rss:.6g} | {srss:.6g} |",
                      flush=True)
    geo = float(np.exp(np.mean(np.log(ratios))))
    geo_engine = float(np.exp(np.mean(np.log(engine_ratios))))
    print(f"\nGeometric mean of the ratio (tavelo / scipy): {geo:.1f} with the fit command, "
          f"{geo_engine:.1f} with one fit")


if __name__ == "__main__":
    main()
