"""Reference parameters of weighted fits, computed with scipy's curve_fit and
its `sigma` argument (weights 1/sigma^2), for tests/app/weights_test.cpp.

The four-parameter logistic y = D + (A - D) / (1 + (x/C)^B) and the straight
line on DNase run 1 (tests/data/range/dnase1.tsv), weighted 1/y, 1/y^2 and by
1/variance: the variance function SD = s * mean^theta, theta the slope of log
SD on log mean over the replicated levels (weights: their degrees of freedom),
taken at the curve's value held to the span of those levels' means, refitted
three rounds from the unweighted fit.

Run: /usr/bin/python3 make_weighted_reference.py > weighted_reference.tsv
"""
import sys
from collections import defaultdict

import numpy as np
from scipy.optimize import curve_fit

DATA = "../range/dnase1.tsv"


def logistic4(x, a, b, c, d):
    return d + (a - d) / (1.0 + (x / c) ** b)


def line(x, b0, b1):
    return b0 + b1 * x


def theta_of(x, y):
    levels = defaultdict(list)
    for xi, yi in zip(x, y):
        levels[round(xi, 9)].append(yi)
    used = [(np.mean(v), np.std(v, ddof=1), len(v) - 1) for v in levels.values() if len(v) >= 2]
    used = [u for u in used if u[0] > 0 and u[1] > 0]
    m = np.log([u[0] for u in used])
    s = np.log([u[1] for u in used])
    w = np.array([u[2] for u in used], float)
    mx, my = (w * m).sum() / w.sum(), (w * s).sum() / w.sum()
    theta = (w * (m - mx) * (s - my)).sum() / (w * (m - mx) ** 2).sum()
    means = [u[0] for u in used]
    return theta, min(means), max(means)


def fit(f, x, y, p0, sigma=None):
    p, _ = curve_fit(f, x, y, p0=p0, sigma=sigma, xtol=1e-15, ftol=1e-15, gtol=1e-15,
                     maxfev=100000)
    return p


def main():
    d = np.loadtxt(DATA, skiprows=1)
    x, y = d[:, 0], d[:, 1]
    theta, lo, hi = theta_of(x, y)
    rows = []
    for name, f, p0 in (("4pl", logistic4, [2.4, -0.9, 4.5, 0.0]), ("line", line, [0.0, 0.1])):
        plain = fit(f, x, y, p0)
        for weights, sigma in (("1/y", np.sqrt(y)), ("1/y2", y)):
            rows += [("%s %s %d" % (name, weights, j), v)
                     for j, v in enumerate(fit(f, x, y, plain, sigma))]
        p = plain
        for _ in range(3):
            mu = np.clip(f(x, *p), lo, hi)
            p = fit(f, x, y, p, mu ** theta)
        rows += [("%s variance %d" % (name, j), v) for j, v in enumerate(p)]
    sys.stdout.write("# %s (theta %.17g)\n" % (" ".join(sys.argv), theta))
    for key, value in rows:
        sys.stdout.write("%s\t%.17g\n" % (key, value))


if __name__ == "__main__":
    main()
