#!/usr/bin/env python3
"""Writes tests/data/fisher_reference.tsv: reference values of the F-distribution
upper tail and of the regularised incomplete beta function, computed with
mpmath at 60 significant digits from the exact binary values of the arguments.

Run once with an interpreter that has mpmath (Debian: apt-get install python3-mpmath):
    /usr/bin/python3 tests/data/tools/make_fisher_reference.py > tests/data/fisher_reference.tsv

Rows:
    F  nu1  nu2  f  P(F(nu1, nu2) > f)
    B  a    b    x  I_x(a, b)
Every argument is written with 17 significant digits, so that it reads back as
the same double the reference was computed for; values are rounded to 17 digits.
"""
import mpmath

mpmath.mp.dps = 60

DOF = [1, 2, 3, 4, 5, 7, 10, 15, 20, 30, 50, 75, 100, 150, 200]
# 0.01 .. 1000, ten points per decade.
F_VALUES = [float(10.0 ** (k / 10.0)) for k in range(-20, 31)]
BETA_AB = [0.1, 0.5, 1.0, 2.5, 7.0, 30.0, 120.0, 600.0]
BETA_X = [1e-6, 1e-3, 0.1, 0.3, 0.5, 0.7, 0.9, 0.999]


def g17(v):
    return "%.17g" % v


def fisher_sf(nu1, nu2, f):
    f = mpmath.mpf(f)
    x = mpmath.mpf(nu2) / (nu2 + nu1 * f)
    return mpmath.betainc(mpmath.mpf(nu2) / 2, mpmath.mpf(nu1) / 2, 0, x, regularized=True)


def main():
    print("# kind\targ1\targ2\targ3\treference")
    for nu1 in DOF:
        for nu2 in DOF:
            for f in F_VALUES:
                ref = fisher_sf(nu1, nu2, f)
                print("F\t%d\t%d\t%s\t%s" % (nu1, nu2, g17(f), mpmath.nstr(ref, 17, strip_zeros=False,
                                                                            min_fixed=1, max_fixed=0)))
    for a in BETA_AB:
        for b in BETA_AB:
            for x in BETA_X:
                ref = mpmath.betainc(mpmath.mpf(a), mpmath.mpf(b), 0, mpmath.mpf(x), regularized=True)
                print("B\t%s\t%s\t%s\t%s" % (g17(a), g17(b), g17(x), mpmath.nstr(ref, 17, strip_zeros=False,
                                                                                 min_fixed=1, max_fixed=0)))


if __name__ == "__main__":
    main()
