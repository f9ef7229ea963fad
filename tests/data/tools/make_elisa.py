#!/usr/bin/python3
"""Generates the ELISA-like standard curves in tests/data/elisa/ and their
least-squares optima.

Each curve: a blank (x = 0) and 7 standards, in duplicate (16 points), drawn from
a 4PL or 5PL curve with proportional and additive noise (fixed seed). For each
curve the least-squares optimum of the same model as the calculator writes it,
    4PL  y = D + (A - D) / (1 + (x/C)^B)
    5PL  y = D + (A - D) / (1 + (x/C)^B)^n
(|x| < 1e-7 gives A when B > 0, else D), is found with scipy.optimize.least_squares
at tight tolerances from many starts (both signs of B, asymptotes swapped, the
generating values, perturbations); the best is kept. Writes <name>.tsv (the
calculator's copy format) and optima.tsv.

Run once: /usr/bin/python3 tests/data/tools/make_elisa.py
"""
import os

import numpy as np
from scipy.optimize import least_squares

OUT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "elisa")

# name, model, generating parameters (A, B, C, D[, n]), standards, CV, additive SD
CURVES = [
    ("rising_4pl", "4pl", [0.06, 1.2, 20.0, 2.6], [1.5625 * 2**k for k in range(7)], 0.04, 0.004),
    ("falling_4pl", "4pl", [1.9, 0.9, 8.0, 0.12], [0.25 * 3**k for k in range(7)], 0.04, 0.004),
    ("steep_4pl", "4pl", [0.05, 2.2, 30.0, 3.2], [2.5 * 2**k for k in range(7)], 0.03, 0.003),
    ("noisy_4pl", "4pl", [0.08, 1.0, 15.0, 2.2], [0.5 * 2.5**k for k in range(7)], 0.09, 0.01),
    ("rising_5pl", "5pl", [0.05, 1.6, 40.0, 3.0, 0.5], [1.0 * 2.5**k for k in range(7)], 0.03, 0.004),
    ("falling_5pl", "5pl", [2.2, 1.1, 5.0, 0.08, 2.0], [0.1 * 3**k for k in range(7)], 0.04, 0.004),
    ("asym_5pl", "5pl", [0.1, 0.8, 10.0, 2.8, 1.8], [0.3 * 3**k for k in range(7)], 0.05, 0.005),
    ("partial_top_5pl", "5pl", [0.04, 1.4, 120.0, 3.5, 0.7], [1.0 * 2**k for k in range(7)], 0.04, 0.004),
]


def model(p, x, five):
    A, B, C, D = p[:4]
    n = p[4] if five else 1.0
    y = np.empty_like(x)
    small = np.abs(x) < 1e-7
    y[small] = A if B > 0 else D
    xs = x[~small]
    with np.errstate(all="ignore"):
        P = np.power(xs / C, B)
        y[~small] = D + (A - D) / np.power(1.0 + P, n)
    return y


def best_fit(x, y, five, truth):
    def res(p):
        r = y - model(p, x, five)
        return np.where(np.isfinite(r), r, 1e10)

    ymin, ymax = y.min(), y.max()
    span = ymax - ymin
    starts = [list(truth)]
    for B0 in (1.0, -1.0, 2.0, -2.0, 0.6, -0.6):
        for C0 in (np.median(x[x > 0]), x[x > 0].min() * 3, x.max() / 3):
            for upper_first in (True, False):
                A0, D0 = (ymax + 0.05 * span, ymin - 0.05 * span)
                if not upper_first:
                    A0, D0 = D0, A0
                s = [A0, B0, C0, D0]
                if five:
                    for n0 in (0.5, 1.0, 2.0):
                        starts.append(s + [n0])
                else:
                    starts.append(s)
    best = None
    for s in starts:
        lower = [-np.inf, -np.inf, 1e-9, -np.inf] + ([1e-3] if five else [])
        upper = [np.inf] * (5 if five else 4)
        try:
            r = least_squares(res, s, bounds=(lower, upper), xtol=1e-15, ftol=1e-15, gtol=1e-15,
                              max_nfev=20000, method="trf")
        except Exception:
            continue
        rss = float(np.sum(res(r.x) ** 2))
        if best is None or rss < best[0]:
            best = (rss, r.x)
    # Polish the best with Levenberg-Marquardt (no bounds).
    r = least_squares(res, best[1], xtol=1e-15, ftol=1e-15, gtol=1e-15, max_nfev=20000, method="lm")
    rss = float(np.sum(res(r.x) ** 2))
    if rss < best[0]:
        best = (rss, r.x)
    return best


def main():
    rng = np.random.default_rng(20261212)
    os.makedirs(OUT, exist_ok=True)
    optima = {}
    for name, kind, truth, standards, cv, sd in CURVES:
        five = kind == "5pl"
        conc = np.array([0.0] + standards)
        x = np.repeat(conc, 2)
        clean = model(np.array(truth), x, five)
        y = clean * (1 + cv * rng.standard_normal(x.size)) + sd * rng.standard_normal(x.size)
        y = np.round(y, 4)  # an OD reader prints 3-4 decimals
        lines = [f"{xv:.10g}\t{yv:.4f}" for xv, yv in zip(x, y)]
        with open(os.path.join(OUT, name + ".tsv"), "w", newline="") as f:
            f.write("x\ty\r\n")
            for line in lines:
                f.write(line + "\r\n")
        # Fit exactly the numbers written to the file.
        x = np.array([float(line.split("\t")[0]) for line in lines])
        y = np.array([float(line.split("\t")[1]) for line in lines])
        rss, p = best_fit(x, y, five, truth)
        optima[name] = {"model": kind, "generating": truth, "rss": rss,
                        "params": [float(v) for v in p]}
        print(f"{name}: rss {rss:.12g} params {np.array2string(p, precision=6)}")
    # One line per curve: name, model, residual sum of squares, parameters A B C D [n],
    # with 17 significant digits so that they read back exactly.
    with open(os.path.join(OUT, "optima.tsv"), "w") as f:
        f.write("# name\tmodel\trss\tA\tB\tC\tD\tn\n")
        for name, o in optima.items():
            fields = [name, o["model"], f"{o['rss']:.17g}"] + [f"{v:.17g}" for v in o["params"]]
            f.write("\t".join(fields) + "\n")


if __name__ == "__main__":
    main()
