#!/usr/bin/python3
"""Reference values of the working-range analysis, computed independently with
numpy/scipy: a four-parameter logistic fit of one ELISA run, the power variance
function from the replicates, the sandwich parameter covariance, the CV profile,
LLOQ/ULOQ and the inversion intervals of a few samples.

Definitions (the same as the calculator's):
  f(x) = D + (A - D) / (1 + (x/C)^B)
  theta: slope of log SD on log mean over the levels with >= 2 replicates,
         weighted by n - 1 (constant variance below 3 such levels)
  v(mu) = mu'^(2 theta) with mu' = mu clamped to the span of the replicated
         levels' means (the span the power law was estimated on); sigma^2 = sum r_i^2 / v(f_i) / (n - p)
  Sigma = A^-1 (sum sigma^2 v(f_i) J_i^T J_i) A^-1, A = J^T J
  Var(x0) = [sigma^2 v(f(x0))/m + g Sigma g^T] / f'(x0)^2, CV = sqrt(Var)/x0
  working range: the interval around the CV minimum where CV <= limit,
         clamped to the lowest non-zero and the highest standard
  interval: the x around x0 where (ybar - f(x))^2 <= t^2 (sigma^2 v(f(x))/m + g Sigma g^T)

Usage: make_range_reference.py [limit=CV] DATA.tsv OUT.tsv CV_X... -- SAMPLE... (a sample is
comma-separated well responses).
"""
import sys
import numpy as np
from scipy.optimize import least_squares, brentq
from scipy.stats import t as student_t

CV_LIMIT = 0.20
CONFIDENCE = 0.95


def f(b, x):
    A, B, C, D = b
    return D + (A - D) / (1.0 + (x / C) ** B)


def slope(b, x):
    A, B, C, D = b
    P = (x / C) ** B
    return -(A - D) * B * P / (x * (1.0 + P) ** 2)


def grad(b, x):
    A, B, C, D = b
    P = (x / C) ** B
    q = 1.0 / (1.0 + P)
    return np.array([q, -(A - D) * q * q * P * np.log(x / C),
                     (A - D) * q * q * P * B / C, 1.0 - q])


def main():
    global CV_LIMIT
    args = sys.argv[1:]
    if args[0].startswith("limit="):
        CV_LIMIT = float(args.pop(0)[6:])
    sep = args.index("--")
    data_file, out_file = args[0], args[1]
    cv_xs = [float(a) for a in args[2:sep]]
    samples = [[float(v) for v in a.split(",")] for a in args[sep + 1:]]
    d = np.loadtxt(data_file, skiprows=1)
    x, y = d[:, 0], d[:, 1]
    n, p = len(x), 4

    # Fit: start from a rough guess, polish to the least-squares optimum.
    b0 = [y[np.argmin(x)], 1.0, np.median(x), y[np.argmax(x)]]
    res = least_squares(lambda b: f(b, x) - y, b0, jac=lambda b: np.array([grad(b, xi) for xi in x]),
                        xtol=1e-15, ftol=1e-15, gtol=1e-15, max_nfev=100000)
    b = res.x
    for _ in range(20):  # Gauss-Newton steps to the last digits
        J = np.array([grad(b, xi) for xi in x])
        r = y - f(b, x)
        b = b + np.linalg.lstsq(J, r, rcond=None)[0]

    # Variance function from the replicated levels.
    lm, ls, w = [], [], []
    for lev in np.unique(x):
        yy = y[x == lev]
        if len(yy) >= 2 and yy.mean() > 0 and yy.std(ddof=1) > 0:
            lm.append(np.log(yy.mean()))
            ls.append(np.log(yy.std(ddof=1)))
            w.append(len(yy) - 1.0)
    lm, ls, w = map(np.array, (lm, ls, w))
    if len(lm) >= 3:
        W = np.sqrt(w)
        theta = np.linalg.lstsq(np.column_stack([W, W * lm]), W * ls, rcond=None)[0][1]
    else:
        theta = 0.0
    mu_lo, mu_hi = (np.exp(lm.min()), np.exp(lm.max())) if len(lm) >= 3 else (1.0, 1.0)

    def vshape(mu):
        return np.clip(mu, mu_lo, mu_hi) ** (2 * theta)

    fitted = f(b, x)
    v = vshape(fitted)
    sigma2 = np.sum((y - fitted) ** 2 / v) / (n - p)
    J = np.array([grad(b, xi) for xi in x])
    Ainv = np.linalg.inv(J.T @ J)
    Sigma = Ainv @ (J.T @ np.diag(sigma2 * v) @ J) @ Ainv
    tq = student_t.ppf(0.5 + CONFIDENCE / 2, n - p)

    def pred_var(x0, m):
        g = grad(b, x0)
        return sigma2 * vshape(f(b, x0)) / m + g @ Sigma @ g

    def cv(x0, m=1):
        # Undefined (a power of a non-positive mean) counts as above every limit.
        with np.errstate(invalid="ignore"):
            c = np.sqrt(pred_var(x0, m)) / abs(slope(b, x0)) / x0
        return c if np.isfinite(c) else np.inf

    lo, hi = x[x > 1e-7].min(), x.max()
    grid = np.exp(np.linspace(np.log(lo), np.log(hi), 20001))
    cvs = np.array([cv(g) for g in grid])
    k = int(np.argmin(cvs))
    found = cvs[k] <= CV_LIMIT
    i = k
    while i > 0 and cvs[i - 1] <= CV_LIMIT:
        i -= 1
    lloq = lo if (i == 0 or not found) else brentq(lambda z: cv(z) - CV_LIMIT, grid[i - 1], grid[i], xtol=1e-15, rtol=1e-15)
    i = k
    while i < len(grid) - 1 and cvs[i + 1] <= CV_LIMIT:
        i += 1
    uloq = hi if (i == len(grid) - 1 or not found) else brentq(lambda z: cv(z) - CV_LIMIT, grid[i], grid[i + 1], xtol=1e-15, rtol=1e-15)

    if not found:
        lloq = uloq = float("nan")
    rows = [("cv_limit", CV_LIMIT), ("min_cv", cvs[k]), ("theta", theta), ("mu_lo", mu_lo), ("mu_hi", mu_hi), ("sigma2", sigma2), ("t", tq), ("lloq", lloq), ("uloq", uloq)]
    rows += [("param%d" % j, b[j]) for j in range(p)]
    rows += [("cov%d%d" % (j, k2), Sigma[j, k2]) for j in range(p) for k2 in range(p)]
    rows += [("cv@%r" % xx, cv(xx)) for xx in cv_xs]
    for s in samples:
        m, ybar = len(s), float(np.mean(s))
        key = ",".join(repr(v) for v in s)
        x0 = brentq(lambda z: f(b, z) - ybar, lo * 1e-3, hi * 1e3, xtol=1e-15, rtol=1e-15)
        def band(z):
            with np.errstate(invalid="ignore"):
                return (ybar - f(b, z)) ** 2 - tq * tq * pred_var(z, m)
        ends = []
        failed = False
        # The band is followed up to the standards; a side still inside it at the
        # lowest non-zero (highest) standard is open: beyond the standards.
        for direction in (-1, 1):
            z_prev, z = x0, x0
            end = None
            limit = lo if direction < 0 else hi
            for step in range(1, 20000):
                if (x0 <= lo and direction < 0) or (x0 >= hi and direction > 0):
                    break
                z = x0 * 10 ** (direction * 0.001 * step)
                at_limit = z <= lo if direction < 0 else z >= hi
                if at_limit:
                    z = limit
                if np.isnan(band(z)):
                    failed = True  # the variance is undefined before the band is left
                    break
                if band(z) > 0:
                    end = brentq(band, min(z_prev, z), max(z_prev, z), xtol=1e-15, rtol=1e-15)
                    break
                if at_limit:
                    break
                z_prev = z
            ends.append(end)
        if failed:  # log-scale delta interval
            ends = [x0 * np.exp(-tq * cv(x0, m)), x0 * np.exp(tq * cv(x0, m))]
        # An end beyond the standards is open.
        ends = [e if e is not None and lo <= e <= hi else None for e in ends]
        rows += [("conc@" + key, x0), ("cv_sample@" + key, cv(x0, m))]
        rows += [("lower@" + key, ends[0] if ends[0] is not None else float("nan")),
                 ("upper@" + key, ends[1] if ends[1] is not None else float("nan"))]
    with open(out_file, "w") as out:
        out.write("# %s\n" % " ".join(sys.argv))
        for key, value in rows:
            out.write("%s\t%.17g\n" % (key, value))


if __name__ == "__main__":
    main()
