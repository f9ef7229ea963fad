#!/usr/bin/python3
"""Generates simulated ELISA plates for the five-parameter logistic and their
least-squares optima.

Each plate: 8 standards in serial dilution (factor 2 to 4), in duplicate (16
points), drawn from a five-parameter logistic
    y = D + (A - D) / (1 + (x/C)^B)^n
with 3 % proportional noise, responses rounded to 4 decimals as an OD reader
prints them. Half the plates rise with dose and half fall; the asymmetry
exponent n is log-uniform in 0.3..3, and the curve is drawn in either of its two
orientations (A at the zero-dose end with B > 0, or A at the infinite-dose end
with B < 0), so the asymmetric bend lies at either end.

For each plate two least-squares optima are found with scipy.optimize.least_squares
from many starts (both orientations, two slopes, three inflection points, three
exponents; Levenberg-Marquardt, the three best ends polished by the trust region
reflective method at tolerances 1e-15; best kept), inside the box the
calculator's fit keeps every parameter in (-1e6..1e6; C and n positive):
  - the 5PL as the calculator writes it, on (x, y);
  - the general logistic with constant term, y = A + (B - A)/(1 + e^(-a.u + b))^n,
    on (u, y) with u = log10 x (the calculator's base-10 logarithm of the X
    column), started from the 5PL optimum mapped to it and from its own starts.

Writes plates.tsv (plate, x, y; one line per point) and optima.tsv (plate,
direction, dilution factor, generating parameters, then for each model the
residual sum of squares and the parameters at the optimum, 17 digits).
Run once: /usr/bin/python3 tests/data/tools/make_plates.py [count]
(the plates are drawn first from one seed; the optima use two processes).
"""
import math
import multiprocessing
import os
import sys

os.environ.setdefault("OPENBLAS_NUM_THREADS", "1")  # one thread per process
os.environ.setdefault("OMP_NUM_THREADS", "1")

import numpy as np  # noqa: E402
from scipy.optimize import least_squares  # noqa: E402

OUT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "plates")
SEED = 20261213
TOL = dict(xtol=1e-15, ftol=1e-15, gtol=1e-15, max_nfev=20000)
BOUND = 1e6  # the calculator bounds every fitted parameter to -1e6..1e6


def five(p, x):
    A, B, C, D, n = p
    with np.errstate(all="ignore"):
        return D + (A - D) / np.power(1.0 + np.power(x / C, B), n)


def logistic(p, u):
    A, Bt, a, b, n = p
    with np.errstate(all="ignore"):
        return A + (Bt - A) / np.power(1.0 + np.exp(-a * u + b), n)


def residuals(f, x, y):
    def res(p):
        r = y - f(p, x)
        return np.where(np.isfinite(r), r, 1e10)
    return res


def best_of(res, starts, lower, upper):
    """Levenberg-Marquardt from every start (at most 600 evaluations each), then
    the three best ends, put inside the box, polished by the trust region
    reflective method at the tight tolerances within the box; the lowest sum of
    squares is kept."""
    lower, upper = np.array(lower), np.array(upper)
    ends = []
    for s in starts:
        try:
            r = least_squares(res, np.array(s, float), method="lm", **dict(TOL, max_nfev=600))
        except Exception:
            continue
        ends.append((float(np.sum(res(r.x) ** 2)), r.x))
    ends.sort(key=lambda e: e[0])
    best = None
    for _, x0 in ends[:3]:
        x0 = np.clip(x0, lower + 1e-12, upper - 1e-12)
        try:
            r = least_squares(res, x0, bounds=(lower, upper), method="trf", **TOL)
        except Exception:
            continue
        rss = float(np.sum(res(r.x) ** 2))
        if best is None or rss < best[0]:
            best = (rss, r.x)
    return best


def fit_five(x, y, truth):
    ymin, ymax = y.min(), y.max()
    span = ymax - ymin
    lx = np.log(x)
    cs = [math.exp(v) for v in np.quantile(lx, [0.2, 0.5, 0.8])]
    rising = y[np.argmax(x)] > y[np.argmin(x)]
    starts = [truth]
    for upper_first in (True, False):
        A0, D0 = ymax + 0.05 * span, ymin - 0.05 * span
        if not upper_first:
            A0, D0 = D0, A0
        sign = 1.0 if (A0 < D0) == rising else -1.0  # B's sign that makes the data's direction
        for B0 in (1.0, 2.0):
            for C0 in cs:
                for n0 in (0.5, 1.0, 2.0):
                    starts.append([A0, sign * B0, C0, D0, n0])
    lower = [-BOUND, -BOUND, 1e-9, -BOUND, 1e-6]
    upper = [BOUND] * 5
    return best_of(residuals(five, x, y), starts, lower, upper)


def five_to_logistic(p):
    # (x/C)^B = e^(B ln10 (u - log10 C)): a = -B ln10, b = -B ln10 log10 C,
    # the logistic's A is the 5PL's D and its B the 5PL's A.
    A, B, C, D, n = p
    k = B * math.log(10.0)
    return [D, A, -k, -k * math.log10(C), n]


def logistic_to_five(p):
    A, Bt, a, b, n = p
    return [Bt, -a / math.log(10.0), 10.0 ** (b / a), A, n]


def polish(f, x, y, start, lower, upper, best):
    """The best of `best` and a tight fit from `start` (the same problem in the
    other coordinates can end deeper in a flat valley)."""
    res = residuals(f, x, y)
    try:
        s = np.clip(np.array(start, float), np.array(lower) + 1e-12, np.array(upper) - 1e-12)
        r = least_squares(res, s, bounds=(lower, upper), method="trf", **TOL)
    except Exception:
        return best
    rss = float(np.sum(res(r.x) ** 2))
    return (rss, r.x) if rss < best[0] else best


def fit_logistic(u, y, five_opt):
    ymin, ymax = y.min(), y.max()
    span = ymax - ymin
    starts = [five_to_logistic(five_opt)]
    um = float(np.median(u))
    rising = y[np.argmax(u)] > y[np.argmin(u)]
    for low_first in (True, False):
        A0, B0 = ymin - 0.05 * span, ymax + 0.05 * span
        if not low_first:
            A0, B0 = B0, A0
        a0 = 3.0 if (A0 < B0) == rising else -3.0
        for n0 in (0.5, 1.0, 2.0):
            starts.append([A0, B0, a0, a0 * um, n0])
    lower = [-BOUND, -BOUND, -BOUND, -BOUND, 1e-6]
    upper = [BOUND] * 5
    return best_of(residuals(logistic, u, y), starts, lower, upper)


def make_plate(rng, k):
    rising = k % 2 == 0
    dilution = rng.uniform(2.0, 4.0)
    top_dose = 10.0 ** rng.uniform(1.0, 3.0)
    doses = top_dose / dilution ** np.arange(7, -1, -1)  # ascending
    low, high = rng.uniform(0.03, 0.15), rng.uniform(1.5, 3.5)
    slope = rng.uniform(0.7, 2.0)
    n = math.exp(rng.uniform(math.log(0.3), math.log(3.0)))
    # Inflection point inside the dose range, away from its ends.
    lc = rng.uniform(0.3, 0.7) * (math.log(doses[-1]) - math.log(doses[0])) + math.log(doses[0])
    C = math.exp(lc)
    zero_end_first = rng.random() < 0.5  # A at the zero-dose end, B > 0
    zero_end, inf_end = (low, high) if rising else (high, low)
    if zero_end_first:
        truth = [zero_end, slope, C, inf_end, n]
    else:
        truth = [inf_end, -slope, C, zero_end, n]
    x = np.repeat(doses, 2)
    clean = five(np.array(truth), x)
    y = np.round(clean * (1.0 + 0.03 * rng.standard_normal(x.size)), 4)
    return x, y, truth, rising, dilution


def optima_of(plate):
    """The 5PL and the logistic on log10 x are one problem in two coordinates:
    each optimum is polished once more from the other's, mapped."""
    x, y, truth = plate
    u = np.log10(x)
    five_best = fit_five(x, y, truth)
    logistic_best = fit_logistic(u, y, five_best[1])
    five_box = ([-BOUND, -BOUND, 1e-9, -BOUND, 1e-6], [BOUND] * 5)
    logistic_box = ([-BOUND, -BOUND, -BOUND, -BOUND, 1e-6], [BOUND] * 5)
    if logistic_best[1][2] != 0.0:
        with np.errstate(all="ignore"):
            mapped = logistic_to_five(logistic_best[1])
        if all(math.isfinite(v) for v in mapped):
            five_best = polish(five, x, y, mapped, *five_box, five_best)
    logistic_best = polish(logistic, u, y, five_to_logistic(five_best[1]), *logistic_box,
                           logistic_best)
    return five_best[0], five_best[1], logistic_best[0], logistic_best[1]


def main():
    count = int(sys.argv[1]) if len(sys.argv) > 1 else 400
    rng = np.random.default_rng(SEED)
    os.makedirs(OUT, exist_ok=True)
    plates = []
    with open(os.path.join(OUT, "plates.tsv"), "w") as points:
        points.write("# plate\tx\ty\n")
        for k in range(count):
            x, y, truth, rising, dilution = make_plate(rng, k)
            lines = [(f"{xv:.10g}", f"{yv:.4f}") for xv, yv in zip(x, y)]
            for xs, ys in lines:
                points.write(f"{k}\t{xs}\t{ys}\n")
            # The optima are those of exactly the numbers written to the file.
            x = np.array([float(a) for a, _ in lines])
            y = np.array([float(b) for _, b in lines])
            plates.append((x, y, truth, rising, dilution))
    with multiprocessing.Pool(2) as pool:
        optima = pool.imap(optima_of, [(x, y, t) for x, y, t, _, _ in plates])
        with open(os.path.join(OUT, "optima.tsv"), "w") as out:
            out.write("# plate\tdirection\tdilution\tgenerating A B C D n\t"
                      "5pl rss\tA B C D n\tlogistic rss\tA B a b n\n")
            for k, ((x, y, truth, rising, dilution), (rss5, p5, rssl, pl)) in enumerate(
                    zip(plates, optima)):
                fields = [str(k), "rising" if rising else "falling", f"{dilution:.4f}"]
                fields += [f"{v:.6g}" for v in truth]
                fields += [f"{rss5:.17g}"] + [f"{v:.17g}" for v in p5]
                fields += [f"{rssl:.17g}"] + [f"{v:.17g}" for v in pl]
                out.write("\t".join(fields) + "\n")
                out.flush()
                print(f"plate {k}: 5pl rss {rss5:.10g} logistic rss {rssl:.10g}", flush=True)


if __name__ == "__main__":
    main()
