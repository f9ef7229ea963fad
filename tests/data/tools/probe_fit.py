#!/usr/bin/env python3
"""Hostile and random runs of tavelo-fit, meant for a sanitizer build.

Usage: probe_fit.py TAVELO_FIT [--runs N] [--seed S] [--timeout SECONDS]

Each run writes one or more inputs (random bytes, tables with odd numbers,
valid tables with random options, special files), calls the program and
checks: the exit status is 0..3; standard error holds no sanitizer report;
the run ends within the time limit; with --json the output is valid JSON whose
"converged" is true only for the status "fitted"; and a run that fitted gives
exit 0 or 3. Prints one line per failure and a summary; exits 1 on any
failure. Build the program with -DTAVELO_SANITIZE=ON first.
"""
import argparse
import json
import os
import random
import subprocess
import sys
import tempfile
import time

MODELS = ["line", "quadratic", "cubic", "logit-log", "logistic", "4pl", "5pl", "hill", "exp",
          "spline", "poly"]
TRANSFORMS = ["none", "log2", "log10", "square", "sqrt", "exp"]
ODD_NUMBERS = ["1e-400", "-1e-400", "1e400", "+-1", "--1", "1e", ".", "-.", ".5", "5.", "0x10",
               "inf", "nan", "NaN", "-0", "+0", "1,5", "1e+308", "1.7976931348623157e308",
               "4.9e-324", "1e-7", "-1e-7", "1e-8", "0", "", "１", "1\u00a0", "٣", "1e99999999999",
               "0." + "0" * 400 + "1", "9" * 400, "1" * 30 + "e-30"]


def num(rng):
    r = rng.random()
    if r < 0.15:
        return rng.choice(ODD_NUMBERS)
    if r < 0.3:
        return repr(rng.choice([0.0, 1.0, -1.0, 1e-9, 1e9, 1e300, -1e300, 1e-300]))
    return repr(rng.uniform(-1e3, 1e3) if rng.random() < 0.3 else rng.uniform(0, 100))


def sigmoid_table(rng, n):
    a, d = rng.uniform(0, 0.2), rng.uniform(1, 3)
    c, b = rng.uniform(1, 50), rng.uniform(0.5, 3) * rng.choice([1, -1])
    lines = ["x\ty"]
    for _ in range(n):
        x = rng.choice([0.0, 0.5, 1, 2, 5, 10, 20, 50, 100, 200])
        y = d + (a - d) / (1 + (x / c) ** b) if x > 0 else (a if b > 0 else d)
        y += rng.gauss(0, 0.02)
        lines.append(f"{x!r}\t{y!r}")
    return "\r\n".join(lines) + "\r\n"


def random_table(rng):
    n = rng.choice([0, 1, 2, 3, 5, 8, 20, 60])
    sep = rng.choice(["\t", " ", "\t\t", " \t "])
    end = rng.choice(["\n", "\r\n", "\r"])
    lines = []
    if rng.random() < 0.5:
        lines.append("x\ty")
    for _ in range(n):
        r = rng.random()
        if r < 0.05:
            lines.append("# comment")
        elif r < 0.1:
            lines.append("")
        elif r < 0.15:
            lines.append(num(rng))
        elif r < 0.2:
            lines.append(sep.join(num(rng) for _ in range(3)))
        else:
            lines.append(num(rng) + sep + num(rng))
    text = end.join(lines)
    if rng.random() < 0.1:
        text = "\ufeff" + text
    return text.encode("utf-8", "surrogatepass")


def random_bytes(rng):
    n = rng.choice([0, 1, 10, 100, 1000, 20000])
    return bytes(rng.getrandbits(8) for _ in range(n))


def random_args(rng):
    args = []
    model = rng.choice(MODELS)
    args += ["--model", model]
    if model == "poly":
        args += ["--degree", str(rng.choice([2, 3, 5, 10, 50, 100]))]
    if model in ("logistic",) and rng.random() < 0.5:
        args.append("--general")
    if model in ("logistic", "exp") and rng.random() < 0.3:
        args.append("--no-constant")
    if rng.random() < 0.3:
        args += ["--x-transform", rng.choice(TRANSFORMS)]
    if rng.random() < 0.3:
        args += ["--y-transform", rng.choice(TRANSFORMS)]
    if rng.random() < 0.2:
        args += ["--background", rng.choice(["0.1", "-0.5", "1e300", "0"])]
    if rng.random() < 0.2:
        args += ["--exclude", rng.choice(["1", "2-3", "1,4-6", "100000"])]
    if rng.random() < 0.2:
        args += ["--tol", rng.choice(["1e-10", "0.5", "1", "1e-300"])]
    if rng.random() < 0.2:
        args += ["--max-iter", rng.choice(["0", "1", "10", "100000"])]
    if rng.random() < 0.2:
        args.append(rng.choice(["--wide-upper", "--wide-lower"]))
    if rng.random() < 0.05:  # bad usage
        args += rng.choice([["--tol", "2"], ["--model", "quartic"], ["--degree"], ["--exclude", "x"],
                            ["--x-transform", "ln"], ["--bogus"], ["--background", "abc"]])
    if model not in ("spline",) and rng.random() < 0.3:
        args.append("--report")
    if rng.random() < 0.3:
        args += ["--y-to-x", " ".join(num(rng) for _ in range(rng.randint(1, 4)))]
    if rng.random() < 0.3:
        args += ["--x-to-y", " ".join(num(rng) for _ in range(rng.randint(1, 4)))]
    if rng.random() < 0.7:
        args.append("--json")
    return args


def check_json(out, multi):
    data = json.loads(out)
    items = data if multi else [data]
    if multi and not isinstance(data, list):
        raise ValueError("several inputs without an array")
    for item in items:
        if item.get("converged") and item.get("status") != "fitted":
            raise ValueError("converged without a fitted status")
        # A fitted curve exits 0 unless its report (a calculation error the
        # window shows too) or its picture failed.
        if (item.get("status") == "fitted" and item.get("exit_status") != 0
                and "report" not in item and "plot" not in item):
            raise ValueError("fitted but exit status %r" % item.get("exit_status"))
        if item.get("status") == "fitted" and item.get("exit_status") != 0 and \
                item.get("report", "") is not None and item.get("plot", "") is not None:
            raise ValueError("fitted, report and picture made, but exit status %r"
                             % item.get("exit_status"))


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("program")
    ap.add_argument("--runs", type=int, default=5000)
    ap.add_argument("--seed", type=int, default=1)
    ap.add_argument("--timeout", type=float, default=60.0)
    opts = ap.parse_args()
    rng = random.Random(opts.seed)
    failures = 0
    statuses = {}
    slowest = 0.0
    start = time.time()
    env = dict(os.environ, ASAN_OPTIONS="detect_leaks=1:abort_on_error=0",
               UBSAN_OPTIONS="print_stacktrace=1")
    with tempfile.TemporaryDirectory() as tmp:
        os.mkdir(os.path.join(tmp, "folder"))
        for run in range(opts.runs):
            kind = rng.random()
            args = random_args(rng)
            files = []
            stdin = b""
            count = 1 if rng.random() < 0.85 else rng.randint(2, 6)
            for k in range(count):
                r = rng.random()
                if kind < 0.02 and k == 0:
                    files.append(rng.choice([os.path.join(tmp, "folder"), "/dev/null",
                                             os.path.join(tmp, "absent.tsv"), "/proc/self/mem"]))
                    continue
                if r < 0.25:
                    data = random_bytes(rng)
                elif r < 0.6:
                    data = random_table(rng)
                else:
                    data = sigmoid_table(rng, rng.choice([2, 3, 4, 8, 12, 24])).encode()
                if count == 1 and rng.random() < 0.3:
                    stdin = data
                    continue
                path = os.path.join(tmp, f"in{k}.tsv")
                with open(path, "wb") as f:
                    f.write(data)
                files.append(path)
            cmd = [opts.program] + args + files
            t0 = time.time()
            try:
                p = subprocess.run(cmd, input=stdin, capture_output=True, timeout=opts.timeout,
                                   env=env)
            except subprocess.TimeoutExpired:
                failures += 1
                print(f"run {run}: timeout: {cmd}")
                continue
            slowest = max(slowest, time.time() - t0)
            statuses[p.returncode] = statuses.get(p.returncode, 0) + 1
            err = p.stderr.decode("utf-8", "replace")
            problem = None
            if p.returncode not in (0, 1, 2, 3):
                problem = f"exit status {p.returncode}"
            elif "Sanitizer" in err or "runtime error" in err:
                problem = "sanitizer report"
            elif "--json" in args and p.returncode != 2:
                try:
                    check_json(p.stdout.decode("utf-8"), len(files) > 1)
                except (ValueError, UnicodeDecodeError) as e:
                    problem = f"bad JSON: {e}"
            if problem:
                failures += 1
                print(f"run {run}: {problem}: {cmd}\n{err[-2000:]}", flush=True)
            if (run + 1) % 500 == 0:
                print(f"{run + 1} runs, {failures} failures", flush=True)
    print(f"{opts.runs} runs in {time.time() - start:.0f} s, slowest {slowest:.2f} s, "
          f"exit statuses {dict(sorted(statuses.items()))}, failures {failures}")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
