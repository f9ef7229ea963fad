#!/usr/bin/python3
"""Simulated standard curves for the sigmoid models and their least-squares
optima from an independent minimiser.

Two kinds of set, drawn from one seed (deterministic):
  plate  8 doses in serial dilution 1:2 to 1:4, top dose 10^U(0, 4), in
         duplicate; a five-parameter logistic y = D + (A - D)/(1 + (x/C)^B)^n,
         rising or falling, in either orientation, slope 0.6-2.5, asymmetry n
         log-uniform in 0.3-3, the mid-point anywhere in the dose range;
         3 % proportional plus 0.005 additive noise, rounded to 4 decimals.
         Fitted as the 5PL on (x, y) and as the general logistic with constant
         term on (log10 x, y).
  set4   7 doses x 3 replicates, a four-parameter logistic with wide parameters
         (slope 0.4-6, either sign; one asymptote in 0.02-0.5, the other in
         1-4, either way round; mid-point within the doses), dose steps
         10^U(0.3, 0.8) from a lowest dose 10^U(-3, 1) (one in five sets 10^1.3
         from 10^U(-3, -1), the very wide steps), 1-8 % proportional noise.
         Fitted as the 4PL.

The optimum of each set and model: scipy.optimize.least_squares
(Levenberg-Marquardt, tolerances 1e-12) from 16 random starts plus 2 from the
data, C and n fitted through their logarithms; the best, when it lies outside
the calculator's box (every parameter within +-1e6), polished inside the box by
the trust region reflective method. The benchmark takes the lower of this and
every answer of the calculator as the optimum.

Writes DIR/points.tsv (set, model, x, y: one line per point, x as fitted) and
DIR/optima.tsv (set, model, residual sum of squares, parameters, 17 digits).
Usage: /usr/bin/python3 scripts/simulate_plates.py DIR [PLATES [SETS4]]
"""
import math
import os
import sys

os.environ.setdefault("OPENBLAS_NUM_THREADS", "1")
os.environ.setdefault("OMP_NUM_THREADS", "1")

import numpy as np  # noqa: E402
from scipy.optimize import least_squares  # noqa: E402

SEED = 20261212
BOUND = 1e6
STARTS = 16
LN10 = math.log(10.0)


def five(p, x):
    A, B, C, D, n = p
    with np.errstate(all="ignore"):
        return D + (A - D) / np.power(1.0 + np.power(x / C, B), n)


def four(p, x):
    A, B, C, D = p
    with np.errstate(all="ignore"):
        return D + (A - D) / (1.0 + np.power(x / C, B))


def glog(p, u):
    A, Bt, a, b, n = p
    with np.errstate(all="ignore"):
        return A + (Bt - A) / np.power(1.0 + np.exp(-a * u + b), n)


# Each model in the minimiser's coordinates: positive parameters through their logs.
MODELS = {
    "5pl": (five, lambda q: [q[0], q[1], math.exp(q[2]), q[3], math.exp(q[4])],
            lambda p: [p[0], p[1], math.log(p[2]), p[3], math.log(p[4])]),
    "4pl": (four, lambda q: [q[0], q[1], math.exp(q[2]), q[3]],
            lambda p: [p[0], p[1], math.log(p[2]), p[3]]),
    "glog": (glog, lambda q: [q[0], q[1], q[2], q[3], math.exp(q[4])],
             lambda p: [p[0], p[1], p[2], p[3], math.log(p[4])]),
}
LOWER = {"5pl": [-BOUND, -BOUND, 1e-12, -BOUND, 1e-12], "4pl": [-BOUND, -BOUND, 1e-12, -BOUND],
         "glog": [-BOUND, -BOUND, -BOUND, -BOUND, 1e-12]}


def rss_of(f, p, x, y):
    with np.errstate(all="ignore"):
        r = y - f(np.asarray(p, float), x)
    s = float(np.sum(r * r))
    return s if math.isfinite(s) else math.inf


def random_starts(model, rng, x, y):
    """16 random starting points and 2 from the data, in the model's own parameters."""
    lo, hi = float(y.min()), float(y.max())
    span = hi - lo if hi > lo else 1.0
    rising = y[np.argmax(x)] > y[np.argmin(x)]
    lx = np.log(x) if model != "glog" else x * LN10
    starts = []
    for k in range(STARTS + 2):
        if k < 2:
            top, bottom = hi + 0.05 * span, lo - 0.05 * span
            slope, mid, n = 1.0 + k, float(np.median(lx)), 1.0
        else:
            top = hi + span * rng.uniform(-0.2, 0.5)
            bottom = lo - span * rng.uniform(-0.2, 0.5)
            slope = math.exp(rng.uniform(math.log(0.3), math.log(8.0)))
            mid = rng.uniform(lx.min() - 0.5, lx.max() + 0.5)
            n = math.exp(rng.uniform(math.log(0.1), math.log(10.0)))
        flip = k % 2 == 1 if k >= 2 else k == 1
        # A at the zero-dose end: B > 0 when it is the top and the data fall.
        A, D = (top, bottom) if not flip else (bottom, top)
        B = slope if (A > D) != rising else -slope
        if model == "4pl":
            starts.append([A, B, math.exp(mid), D])
        elif model == "5pl":
            starts.append([A, B, math.exp(mid), D, n])
        else:  # the 5PL written in u = log10 x: a = -B ln10, b = -B ln10 log10 C
            starts.append([D, A, -B * LN10, -B * mid, n])
    return starts


def optimum(model, rng, x, y):
    f, to_p, to_q = MODELS[model]

    def res(q):
        try:
            p = to_p(q)
        except OverflowError:
            return np.full(x.size, 1e10)
        with np.errstate(all="ignore"):
            r = y - f(np.asarray(p, float), x)
        return np.where(np.isfinite(r), r, 1e10)

    best = (math.inf, None)
    for s in random_starts(model, rng, x, y):
        try:
            r = least_squares(res, np.array(to_q(s), float), method="lm", xtol=1e-12,
                              ftol=1e-12, gtol=1e-12, max_nfev=3000)
            p = to_p(r.x)
        except (ValueError, OverflowError):
            continue
        v = rss_of(f, p, x, y)
        if v < best[0]:
            best = (v, p)
    p = best[1]
    lower = np.array(LOWER[model])
    if p is not None and not all(lower[j] <= p[j] <= BOUND for j in range(len(p))):
        s = np.clip(np.array(p, float), lower * (1 - 1e-9), BOUND * (1 - 1e-9))
        s = np.maximum(s, lower + 1e-12)
        r = least_squares(lambda v: np.where(np.isfinite(y - f(v, x)), y - f(v, x), 1e10), s,
                          bounds=(lower, [BOUND] * len(p)), method="trf", xtol=1e-15,
                          ftol=1e-15, gtol=1e-15, max_nfev=20000)
        best = (rss_of(f, r.x, x, y), list(r.x))
    return best


def make_plate(rng):
    dilution = rng.uniform(2.0, 4.0)
    top = 10.0 ** rng.uniform(0.0, 4.0)
    doses = top / dilution ** np.arange(7, -1, -1)
    low, high = rng.uniform(0.02, 0.2), rng.uniform(1.0, 3.5)
    rising = rng.random() < 0.5
    slope = rng.uniform(0.6, 2.5)
    n = math.exp(rng.uniform(math.log(0.3), math.log(3.0)))
    lc = rng.uniform(0.0, 1.0) * (math.log(doses[-1]) - math.log(doses[0])) + math.log(doses[0])
    zero_end, inf_end = (low, high) if rising else (high, low)
    if rng.random() < 0.5:
        truth = [zero_end, slope, math.exp(lc), inf_end, n]
    else:
        truth = [inf_end, -slope, math.exp(lc), zero_end, n]
    x = np.repeat(doses, 2)
    clean = five(np.array(truth), x)
    y = clean * (1.0 + 0.03 * rng.standard_normal(x.size)) + 0.005 * rng.standard_normal(x.size)
    return x, np.round(y, 4)


def make_set4(rng, k):
    wide = k % 5 == 4
    step = 10.0 ** (1.3 if wide else rng.uniform(0.3, 0.8))
    doses = 10.0 ** rng.uniform(-3.0, -1.0 if wide else 1.0) * step ** np.arange(7)
    low, high = rng.uniform(0.02, 0.5), rng.uniform(1.0, 4.0)
    a, d = (low, high) if rng.random() < 0.5 else (high, low)
    slope = math.exp(rng.uniform(math.log(0.4), math.log(6.0))) * (1 if rng.random() < 0.5 else -1)
    C = math.exp(rng.uniform(math.log(doses[1]), math.log(doses[-2])))
    noise = rng.uniform(0.01, 0.08)
    x = np.repeat(doses, 3)
    clean = four(np.array([a, slope, C, d]), x)
    y = clean * (1.0 + noise * rng.standard_normal(x.size))
    return x, y


def main():
    out = sys.argv[1] if len(sys.argv) > 1 else "sim"
    plates = int(sys.argv[2]) if len(sys.argv) > 2 else 300
    sets4 = int(sys.argv[3]) if len(sys.argv) > 3 else 500
    os.makedirs(out, exist_ok=True)
    rng = np.random.default_rng(SEED)
    data = []
    for k in range(plates):
        x, y = make_plate(rng)
        data.append((k, "5pl", x, y))
        data.append((k, "glog", np.log10(x), y))
    for k in range(sets4):
        x, y = make_set4(rng, k)
        data.append((plates + k, "4pl", x, y))
    with open(os.path.join(out, "points.tsv"), "w") as pts, \
            open(os.path.join(out, "optima.tsv"), "w") as opt:
        pts.write("# set\tmodel\tx\ty\n")
        opt.write("# set\tmodel\trss\tparameters\n")
        for k, model, x, y in data:
            for xi, yi in zip(x, y):
                pts.write(f"{k}\t{model}\t{xi:.17g}\t{yi:.17g}\n")
            v, p = optimum(model, np.random.default_rng([SEED, k, len(model)]), x, y)
            opt.write(f"{k}\t{model}\t{v:.17g}\t" + "\t".join(f"{e:.17g}" for e in (p or []))
                      + "\n")
            opt.flush()
    return 0


if __name__ == "__main__":
    sys.exit(main())
