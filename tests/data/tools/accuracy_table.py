#!/usr/bin/python3
"""Accuracy of tavelo-fit on the NIST StRD problems whose model is one of ours, and
on the ELISA-like standard curves of tests/data/elisa.

Runs the built tavelo-fit on every problem, from the model's own starting values,
with the window's defaults (tol 0.001, 4000 iterations) and with --tol 1e-10, and
prints a Markdown table: the driver code, the log relative error (correct
significant digits) of the residual sum of squares, of each parameter and of
each standard error against the certified values. Then, for each ELISA curve, the
residual sum of squares at the window's defaults against the independent optimum.

Usage: /usr/bin/python3 tests/data/tools/accuracy_table.py BUILD_DIR/src/cli/tavelo-fit
"""
import json
import math
import os
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
NIST = os.path.join(HERE, "..", "nist")
ELISA = os.path.join(HERE, "..", "elisa")

# name, tavelo-fit model arguments, our parameter index of each certified parameter
PROBLEMS = [
    ("Norris", ["--model", "line"], [0, 1]),
    ("Pontius", ["--model", "poly", "--degree", "2"], list(range(3))),
    ("Wampler1", ["--model", "poly", "--degree", "5"], list(range(6))),
    ("Wampler2", ["--model", "poly", "--degree", "5"], list(range(6))),
    ("Wampler3", ["--model", "poly", "--degree", "5"], list(range(6))),
    ("Wampler4", ["--model", "poly", "--degree", "5"], list(range(6))),
    ("Wampler5", ["--model", "poly", "--degree", "5"], list(range(6))),
    ("Filip", ["--model", "poly", "--degree", "10"], list(range(11))),
    ("Misra1a", ["--model", "exp", "--no-constant"], [1, 2]),
    ("Rat42", ["--model", "logistic", "--no-constant"], [1, 3, 2]),  # b1=B, b2=b, b3=a
]

SETTINGS = [("defaults", []), ("tol 1e-10", ["--tol", "1e-10"])]
CAP = 15.0  # digits beyond double precision are not meaningful


def lre(value, certified):
    """Correct significant digits: -log10 of the relative error (absolute when the
    certified value is 0), capped at CAP, floored at 0."""
    if value is None:
        return None
    err = abs(value - certified)
    if certified != 0:
        err /= abs(certified)
    if err == 0:
        return CAP
    return max(0.0, min(CAP, -math.log10(err)))


def fmt(d):
    return "—" if d is None else f"{d:.1f}"


def run(exe, name, args, extra):
    data = os.path.join(NIST, name + ".tsv")
    proc = subprocess.run([exe, "--json", *args, *extra, data], capture_output=True, text=True)
    if not proc.stdout.strip():
        return proc.returncode, None
    return proc.returncode, json.loads(proc.stdout)


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    exe = sys.argv[1]
    print("| problem | model | setting | exit | code | certified RSS | our RSS | RSS digits "
          "| parameter digits | std-error digits |")
    print("|---|---|---|---|---|---|---|---|---|---|")
    for name, args, index in PROBLEMS:
        with open(os.path.join(NIST, name + ".json")) as f:
            ref = json.load(f)
        cert = ref["certified"]
        for label, extra in SETTINGS:
            status, out = run(exe, name, args, extra)
            if out is None:
                print(f"| {name} | {' '.join(args)} | {label} | {status} | — | | | | | |")
                continue
            rss_digits = lre(out["rss"], cert["residual_sum_of_squares"])
            pd, sd = [], []
            for k, p in enumerate(cert["parameters"]):
                j = index[k]
                pd.append(lre(out["params"][j], p["value"]))
                se = out["std_errors"]
                sd.append(None if se is None else lre(se[j - out["first_param"]], p["sd"]))
            print(f"| {name} | {' '.join(args)} | {label} | {status} | {out['code']} "
                  f"| {cert['residual_sum_of_squares']:.11g} | {out['rss']:.11g} "
                  f"| {fmt(rss_digits)} | {' '.join(fmt(d) for d in pd)} "
                  f"| {' '.join(fmt(d) for d in sd)} |")

    print()
    print("| curve | model | code | our RSS (window defaults) | optimum RSS | relative excess "
          "| our A B C D [n] |")
    print("|---|---|---|---|---|---|---|")
    with open(os.path.join(ELISA, "optima.tsv")) as f:
        rows = [line.split("\t") for line in f if line.strip() and not line.startswith("#")]
    for row in rows:
        name, kind, opt = row[0], row[1], float(row[2])
        status, out = run_file(exe, os.path.join(ELISA, name + ".tsv"), ["--model", kind])
        gap = (out["rss"] - opt) / opt
        params = " ".join(f"{v:.6g}" for v in out["params"])
        print(f"| {name} | {kind} | {out['code']} | {out['rss']:.12g} | {opt:.12g} | {gap:.2e} "
              f"| {params} |")


def run_file(exe, path, args):
    proc = subprocess.run([exe, "--json", *args, path], capture_output=True, text=True)
    return proc.returncode, json.loads(proc.stdout)


if __name__ == "__main__":
    main()
