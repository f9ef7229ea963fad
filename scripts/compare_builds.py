#!/usr/bin/env python3
"""Runs two builds of tavelo-fit over the test data and compares every output byte for byte.

Usage:
    scripts/compare_builds.py OLD_TAVELO_FIT NEW_TAVELO_FIT [--out DIR] [--quick] [--keep]

Every standards table under tests/data (the ELISA curves, the NIST problems, the
working-range data and the plates of tests/data/plates/plates.tsv, split into one
file per plate) is fitted with every model the tool accepts (--model names read
from --help), every model option the tool takes for that model (--general,
--no-constant, polynomial degrees) and every margin setting (--wide-upper,
--wide-lower), in text and in JSON form, with --report, --y-to-x and --x-to-y
(values spanning each file's data), --samples, --plot and --profile. Further runs
cover the transforms, background, excluded rows, tolerances, picture size and
titles, range levels, standard input, several inputs in one call, refused data
and refused option combinations.

Each command runs once with each binary (two processes at a time, each with a
timeout), in its own folder under DIR/old/RUN and DIR/new/RUN with the same
relative paths, so that the outputs can be compared as they are: standard
output, standard error, exit status and every file written (PNG pictures).
Only the binary's own path is replaced by "tavelo-fit" in the printed text.

Prints the number of runs, of outputs compared and of identical outputs, and for
each difference the command, the output that differs and a short unified diff
("binary differs" for pictures). The folders of differing runs are kept (all of
them with --keep); DIR defaults to a new temporary folder, removed at the end
when everything is identical.

Exit status: 0 when every output is identical, 1 when any differs or a run timed
out, 2 on a usage error.

For example, a build of the main branch in ../main/build against this tree's:

    scripts/compare_builds.py ../main/build/src/cli/tavelo-fit build/src/cli/tavelo-fit

The full run takes about 7 minutes of two cores (some 5000 commands with each
binary); --quick about one minute.
"""
import argparse
import concurrent.futures
import difflib
import os
import re
import shlex
import shutil
import subprocess
import sys
import tempfile
import time

REPO = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
DATA = os.path.join(REPO, "tests", "data")

WORKERS = 2  # processes at a time: the machine has two cores
RUN_TIMEOUT = 60  # seconds for a run of one input
BATCH_TIMEOUT = 300  # seconds for a run of many plates
MAX_DIFF_LINES = 16  # lines of unified diff printed for one output
MARGINS = [[], ["--wide-upper"], ["--wide-lower"], ["--wide-upper", "--wide-lower"]]
POLY_DEGREES = [2, 3, 4, 5, 6, 8, 10]  # --model poly (the NIST problems go up to 10)
PLATES_FULL = 400  # all plates
PLATES_QUICK = 12


class Run:
    """One command: the arguments after the binary, and standard input's file (or None)."""

    def __init__(self, name, args, group, stdin=None, timeout=RUN_TIMEOUT, model="-", usage=False):
        self.name = name
        self.group = group  # the part of the run list, for the time summary
        self.usage = usage  # a deliberately refused command line (exit status 2 expected)
        self.args = args
        self.stdin = stdin
        self.timeout = timeout
        self.model = model


# ---------------------------------------------------------------- inputs


def numbers_of(path):
    """The X and Y columns of a standards table, or None when the tool would not read it
    as one (a line that is not a header, a comment or two numbers)."""
    xs, ys = [], []
    with open(path, encoding="utf-8", errors="replace") as f:
        first = True
        for raw in f:
            line = raw.strip().lstrip("\ufeff")
            if not line or line.startswith("#"):
                continue
            fields = line.split()
            if first and [s.lower() for s in fields] == ["x", "y"]:
                first = False
                continue
            first = False
            if len(fields) != 2:
                return None
            try:
                xs.append(float(fields[0]))
                ys.append(float(fields[1]))
            except ValueError:
                return None
    return (xs, ys) if xs else None


def fmt(v):
    return "%.6g" % v


def quantile(values, q):
    s = sorted(values)
    pos = q * (len(s) - 1)
    lo = int(pos)
    hi = min(lo + 1, len(s) - 1)
    return s[lo] + (s[hi] - s[lo]) * (pos - lo)


def conversion_values(xs, ys):
    """Responses spanning the data (a little beyond both ends too) and doses from zero
    to beyond the highest standard, each as one blank-separated argument."""
    ylo, yhi = min(ys), max(ys)
    span = yhi - ylo
    responses = [ylo - 0.1 * span] + [quantile(ys, q) for q in (0.0, 0.25, 0.5, 0.75, 1.0)]
    responses.append(yhi + 0.1 * span)
    xlo, xhi = min(xs), max(xs)
    positive = [x for x in xs if x > 0]
    mid = (min(positive) * xhi) ** 0.5 if positive and xhi > 0 else (xlo + xhi) / 2
    doses = [0.0, xlo, mid, quantile(xs, 0.5), xhi, xhi + (xhi - xlo)]
    return unique_text(responses), unique_text(doses)


def unique_text(values):
    """The values as one blank-separated argument, each printed once, in order."""
    texts = []
    for v in values:
        if fmt(v) not in texts:
            texts.append(fmt(v))
    return " ".join(texts)


def samples_text(ys):
    """Samples across the responses: single wells, duplicates, one beyond the top."""
    ylo, yhi = min(ys), max(ys)
    span = yhi - ylo
    lines = ["# samples: one per line, replicate wells separated by tabs"]
    for q in (0.05, 0.3, 0.5, 0.7, 0.95):
        lines.append(fmt(ylo + q * span))
    lines.append(fmt(ylo + 0.2 * span) + "\t" + fmt(ylo + 0.22 * span))
    lines.append(fmt(ylo + 0.6 * span) + "\t" + fmt(ylo + 0.66 * span) + "\t" + fmt(ylo + 0.62 * span))
    lines.append(fmt(yhi + 0.5 * span))
    return "\n".join(lines) + "\n"


class Input:
    def __init__(self, group, path, data):
        self.group = group
        self.path = path  # relative to the work folder
        self.data = data  # (xs, ys) or None when the file is not a standards table
        self.samples = None  # samples file, relative to the work folder
        self.y_to_x = self.x_to_y = None
        if data:
            self.y_to_x, self.x_to_y = conversion_values(*data)


def write_file(path, text):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "w", encoding="utf-8", newline="") as f:
        f.write(text)


def prepare_inputs(work, quick):
    """Copies or converts the test data into work/inputs; returns the file inputs
    (ELISA, NIST, working range; tables and refused files) and the plate inputs."""
    inputs = []
    groups = [
        ("elisa", os.path.join(DATA, "elisa")),
        ("nist", os.path.join(DATA, "nist")),
        ("range", os.path.join(DATA, "range")),
    ]
    for group, folder in groups:
        for name in sorted(os.listdir(folder)):
            if not name.endswith(".tsv") or name.endswith("_reference.tsv") or name.endswith("_samples.tsv"):
                continue
            rel = os.path.join("inputs", group, name)
            shutil.copyfile(os.path.join(folder, name), os.path.join(work, rel))
            inputs.append(Input(group, rel, numbers_of(os.path.join(work, rel))))
    for inp in inputs:
        if not inp.data:
            continue
        base = os.path.splitext(os.path.basename(inp.path))[0]
        own = os.path.join(DATA, inp.group, base + "_samples.tsv")
        rel = os.path.join("inputs", "samples", inp.group + "_" + base + ".tsv")
        if os.path.exists(own):
            shutil.copyfile(own, os.path.join(work, rel))
        else:
            write_file(os.path.join(work, rel), samples_text(inp.data[1]))
        inp.samples = rel

    # One file per plate, the points' text as plates.tsv writes it.
    plates = {}
    with open(os.path.join(DATA, "plates", "plates.tsv"), encoding="utf-8") as f:
        for line in f:
            if not line.strip() or line.startswith("#"):
                continue
            k, x, y = line.split()
            plates.setdefault(int(k), []).append((x, y))
    keys = sorted(plates)
    if quick:
        step = max(1, len(keys) // PLATES_QUICK)
        keys = keys[::step][:PLATES_QUICK]
    else:
        keys = keys[:PLATES_FULL]
    plate_inputs = []
    all_y = []
    for k in keys:
        rel = os.path.join("inputs", "plates", "plate_%03d.tsv" % k)
        write_file(os.path.join(work, rel), "x\ty\n" + "".join("%s\t%s\n" % p for p in plates[k]))
        inp = Input("plates", rel, numbers_of(os.path.join(work, rel)))
        plate_inputs.append(inp)
        all_y.extend(inp.data[1])
    samples = os.path.join("inputs", "samples", "plates.tsv")
    write_file(os.path.join(work, samples), samples_text(all_y))
    for inp in plate_inputs:
        inp.samples = samples
    return inputs, plate_inputs


# ---------------------------------------------------------------- models


def model_names(binary):
    """The --model names of the tool's help text."""
    out = subprocess.run([binary, "--help"], capture_output=True, timeout=RUN_TIMEOUT).stdout
    text = out.decode("utf-8", "replace")
    m = re.search(r"--model NAME\s+(.*?)\n\s*--", text, re.S)
    if not m:
        print("compare_builds.py: error: cannot read the model names from %s --help" % binary, file=sys.stderr)
        sys.exit(2)
    names = []
    for item in re.sub(r"\([^)]*\)", "", m.group(1)).replace("\n", " ").split(","):
        if item.strip():
            names.append(item.strip())
    return names


def accepts(binary, args):
    """True unless the tool refuses the options as bad usage (exit status 2)."""
    r = subprocess.run([binary] + args + [os.devnull], capture_output=True, timeout=RUN_TIMEOUT)
    return r.returncode != 2


class Variant:
    """A model with one setting of its options, and the outputs the tool gives for it."""

    def __init__(self, binary, name, args):
        self.name = name
        self.args = args
        # Conversions and --plot: not for polynomials above the cubic.
        self.curve = accepts(binary, args + ["--y-to-x", "1"])
        self.report = self.curve and accepts(binary, args + ["--report"])  # not for the spline


def model_variants(binary, names):
    """Every model with every setting of the options it takes (asking the tool which)."""
    variants = []
    for name in names:
        base = ["--model", name]
        if name == "poly":
            for d in POLY_DEGREES:
                variants.append(Variant(binary, name, base + ["--degree", str(d)]))
            continue
        general = [[], ["--general"]] if accepts(binary, base + ["--general"]) else [[]]
        constant = [[], ["--no-constant"]] if accepts(binary, base + ["--no-constant"]) else [[]]
        for g in general:
            for c in constant:
                variants.append(Variant(binary, name, base + g + c))
    return variants


# ---------------------------------------------------------------- run list


def rel_input(path):
    """An input path as the binary sees it from its run folder (work/old/RUN)."""
    return os.path.join("..", "..", path)


def output_args(inp, variant, json_form, plot, profile, samples=True):
    """The output options of a run on one input: everything the model gives."""
    args = []
    if json_form:
        args.append("--json")
    if variant.curve:
        if variant.report:
            args.append("--report")
        args += ["--y-to-x", inp.y_to_x, "--x-to-y", inp.x_to_y]
        if plot:
            args += ["--plot", "curve.png"]
    if samples and inp.samples:
        args += ["--samples", rel_input(inp.samples)]
    if profile and inp.samples:
        args += ["--profile", "profile.png"]
    return args


# Further option settings, each run with every model setting on a few tables.
# (options, whether --samples and --profile go with them: not with --x-transform)
EXTRA_SETTINGS = [
    (["--x-transform", "log10", "--size", "640x480", "--x-title", "Dose (ng/mL)", "--y-title", "OD450"], False),
    (["--x-transform", "log2", "--y-transform", "sqrt"], False),
    (["--x-transform", "square"], False),
    (["--x-transform", "sqrt", "--y-transform", "log10"], False),
    (["--x-transform", "exp", "--y-transform", "exp"], False),
    (["--y-transform", "log2", "--cv-limit", "15", "--confidence", "90"], True),
    (["--y-transform", "square", "--background", "0.05", "--exclude", "2,5-6"], True),
    (["--tol", "1e-6", "--max-iter", "100000"], True),
    (["--tol", "1", "--max-iter", "3"], True),
    (["--max-iter", "0"], True),
]


def build_runs(inputs, plates, variants, quick):
    runs = []

    def add(args, group, **kw):
        runs.append(Run("r%05d" % (len(runs) + 1), args, group=group, **kw))

    tables = [i for i in inputs if i.data]
    refused = [i for i in inputs if not i.data]
    if quick:
        keep = {"rising_4pl.tsv", "falling_5pl.tsv", "dnase1.tsv", "Wampler4.tsv"}
        tables = [i for i in tables if os.path.basename(i.path) in keep]

    # Every table x every model setting x every margin setting in text form with
    # report, conversions, samples and pictures; in JSON form (no pictures) with
    # narrow and both wide margins.
    for inp in tables:
        for v in variants:
            for m, margin in enumerate(MARGINS):
                if quick and m in (1, 2):
                    continue
                for json_form in (False, True) if m in (0, 3) else (False,):
                    args = v.args + margin
                    args += output_args(inp, v, json_form, plot=not json_form, profile=not json_form)
                    add(args + [rel_input(inp.path)], "tables", model=v.name)

    # Transforms, background, exclusions, tolerances, picture size and titles,
    # range levels: the ELISA and range tables and one NIST problem, every model setting.
    extra_tables = [i for i in tables if i.group in ("elisa", "range") or i.path.endswith("Misra1a.tsv")]
    settings = EXTRA_SETTINGS
    if quick:
        extra_tables = extra_tables[:2]
        settings = EXTRA_SETTINGS[::3]
    for inp in extra_tables:
        for v in variants:
            for options, range_ok in settings:
                args = v.args + options
                args += output_args(inp, v, False, plot=True, profile=range_ok, samples=range_ok)
                add(args + [rel_input(inp.path)], "options", model=v.name)

    # The plates: many inputs in one call, every model setting, narrow and both
    # wide margins, text (pictures with narrow margins) and JSON.
    plate_files = [rel_input(p.path) for p in plates]
    samples = rel_input(plates[0].samples)
    for v in variants:
        for wide in (False, True):
            for json_form in (False, True):
                args = v.args + (MARGINS[3] if wide else []) + ["--jobs", "1"]
                if json_form:
                    args.append("--json")
                if v.curve:
                    if v.report:
                        args.append("--report")
                    args += ["--y-to-x", "0.1 0.5 1 1.5 2.5", "--x-to-y", "0 0.1 1 10 100"]
                    if not json_form and not wide:
                        args += ["--plot", "plate_{}.png"]
                args += ["--samples", samples]
                add(args + plate_files, "plates", timeout=BATCH_TIMEOUT, model=v.name)
    # The same plates fitted side by side: the order of the results must not change.
    add(["--model", "5pl", "--json", "--jobs", "2"] + plate_files, "plates", timeout=BATCH_TIMEOUT, model="5pl")

    # Several inputs in one call (tables and refused files), standard input.
    some = [rel_input(i.path) for i in tables + refused]
    for json_form in (False, True):
        add(["--model", "4pl", "--report", "--plot", "many_{}.png"] + (["--json"] if json_form else [])
            + some, "several", timeout=BATCH_TIMEOUT, model="4pl")
    first = tables[0]
    add(["--model", "5pl", "--json", "--report", "-"], "several", stdin=first.path, model="5pl")
    add(["--model", "logit-log", "--y-to-x", first.y_to_x], "several", stdin=first.path,
        model="logit-log")

    # Refused data: every model on each file that is no standards table.
    for inp in refused:
        for v in variants[:: (4 if quick else 1)]:
            add(v.args + ["--json", rel_input(inp.path)], "refused", model=v.name)

    # Help and refused option combinations: the messages must stay the same.
    elisa = rel_input(tables[0].path)
    for args in (
        ["--help"],
        ["--model", "nosuch", elisa],
        ["--model", "poly", elisa],
        ["--model", "line", "--degree", "3", elisa],
        ["--model", "poly", "--degree", "101", elisa],
        ["--model", "poly", "--degree", "5", "--report", elisa],
        ["--model", "4pl", "--general", elisa],
        ["--model", "4pl", "--no-constant", elisa],
        ["--model", "spline", "--report", elisa],
        ["--model", "4pl", "--plot", "x.png", elisa, elisa],
        ["--model", "4pl", "--x-transform", "log10", "--samples", "s.tsv", elisa],
        ["--model", "4pl", "--cv-limit", "15", elisa],
        ["--model", "4pl", "--tol", "0", elisa],
        ["--model", "4pl", "--max-iter", "-1", elisa],
        ["--model", "4pl", "--size", "99x100", "--plot", "x.png", elisa],
        ["--model", "4pl", "--exclude", "0", elisa],
        ["--model", "4pl", "--background", "abc", elisa],
        ["--model", "4pl", "--x-transform", "ln", elisa],
        ["--model", "4pl", "--jobs", "0", elisa],
        ["--model", "4pl", "--bogus", elisa],
        ["--model", "4pl", "-", "-"],
    ):
        add(args, "usage", usage=args != ["--help"])
    # Files that cannot be read (exit status 1).
    add(["--model", "4pl", "--samples", "missing.tsv", elisa], "usage")
    add(["--model", "4pl", "missing.tsv", elisa], "usage")
    return runs


# ---------------------------------------------------------------- running


def run_one(binary, run, folder, work, env):
    os.makedirs(folder, exist_ok=True)
    stdin = open(os.path.join(work, run.stdin), "rb") if run.stdin else subprocess.DEVNULL
    started = time.monotonic()
    try:
        r = subprocess.run([binary] + run.args, cwd=folder, stdin=stdin, capture_output=True,
                           timeout=run.timeout, env=env)
        result = {"stdout": r.stdout, "stderr": r.stderr, "exit status": str(r.returncode).encode()}
    except subprocess.TimeoutExpired as e:
        result = {"stdout": e.stdout or b"", "stderr": e.stderr or b"",
                  "exit status": b"timeout after %d s" % run.timeout}
    finally:
        if run.stdin:
            stdin.close()
    elapsed = time.monotonic() - started
    for b in {binary, os.path.abspath(binary), os.path.realpath(binary)}:
        for key in ("stdout", "stderr"):
            result[key] = result[key].replace(b.encode(), b"tavelo-fit")
    files = {}
    for root, _, names in os.walk(folder):
        for n in sorted(names):
            path = os.path.join(root, n)
            with open(path, "rb") as f:
                files["file " + os.path.relpath(path, folder)] = f.read()
    return result, files, elapsed


def is_text(name, data):
    if name.endswith(".png") or b"\0" in data:
        return False
    try:
        data.decode("utf-8")
        return True
    except UnicodeDecodeError:
        return False


def short_diff(name, old, new):
    if not (is_text(name, old) and is_text(name, new)):
        return ["    binary differs (%d bytes, %d bytes)" % (len(old), len(new))]
    a = old.decode("utf-8").splitlines(keepends=False)
    b = new.decode("utf-8").splitlines(keepends=False)
    lines = list(difflib.unified_diff(a, b, "old", "new", n=1, lineterm=""))
    if not lines:  # differing line ends only
        lines = ["line ends differ"]
    shown = ["    " + repr(s)[1:-1] if "\r" in s else "    " + s for s in lines[:MAX_DIFF_LINES]]
    if len(lines) > MAX_DIFF_LINES:
        shown.append("    ... (%d more diff lines)" % (len(lines) - MAX_DIFF_LINES))
    return shown


class Outcome:
    def __init__(self, run):
        self.run = run
        self.outputs = 0  # outputs compared: exit status, stdout, stderr, every file written
        self.diffs = []  # (output, lines to print)
        self.timed_out = False
        self.refused = False  # the old binary gave exit status 2
        self.seconds = 0.0


def save_streams(folder, out):
    """Beside a kept run folder: its standard output, standard error and exit status."""
    for key, suffix in (("stdout", ".stdout"), ("stderr", ".stderr"), ("exit status", ".exit")):
        with open(folder + suffix, "wb") as f:
            f.write(out[key])


def compare(run, work, old_bin, new_bin, env, keep):
    old_dir = os.path.join(work, "old", run.name)
    new_dir = os.path.join(work, "new", run.name)
    old_out, old_files, t_old = run_one(old_bin, run, old_dir, work, env)
    new_out, new_files, t_new = run_one(new_bin, run, new_dir, work, env)
    o = Outcome(run)
    o.seconds = t_old + t_new
    streams = ["exit status", "stdout", "stderr"]
    names = streams + sorted(set(old_files) | set(new_files))
    o.outputs = len(names)
    both = (dict(old_out, **old_files), dict(new_out, **new_files))
    for name in names:
        old, new = (side.get(name) for side in both)
        if old is None or new is None:
            o.diffs.append((name, ["    written by the %s binary only" % ("old" if new is None else "new")]))
        elif old != new:
            if name == "exit status":
                o.diffs.append((name, ["    old %s, new %s" % (old.decode(), new.decode())]))
            else:
                o.diffs.append((name, short_diff(name, old, new)))
    o.timed_out = any(side["exit status"].startswith(b"timeout") for side in (old_out, new_out))
    o.refused = old_out["exit status"] == b"2"
    if o.diffs or o.timed_out or keep:
        save_streams(old_dir, old_out)
        save_streams(new_dir, new_out)
    else:
        shutil.rmtree(old_dir, ignore_errors=True)
        shutil.rmtree(new_dir, ignore_errors=True)
    return o


def command_line(run):
    text = "tavelo-fit " + shlex.join(run.args)
    if run.stdin:
        text += " < " + shlex.quote(rel_input(run.stdin))
    return text


def main(argv):
    parser = argparse.ArgumentParser(
        description="Runs two builds of tavelo-fit over the test data and compares every output byte for byte.")
    parser.add_argument("old", metavar="OLD_TAVELO_FIT")
    parser.add_argument("new", metavar="NEW_TAVELO_FIT")
    parser.add_argument("--out", metavar="DIR", help="work folder, empty or new (default: a new temporary folder)")
    parser.add_argument("--quick", action="store_true", help="a subset that runs in about a minute")
    parser.add_argument("--keep", action="store_true", help="keep the folders of identical runs too")
    opts = parser.parse_args(argv)
    for b in (opts.old, opts.new):
        if not (os.path.isfile(b) and os.access(b, os.X_OK)):
            parser.error("not an executable file: %s" % b)
    old_bin, new_bin = os.path.abspath(opts.old), os.path.abspath(opts.new)
    started = time.monotonic()
    names = model_names(old_bin)
    names += [n for n in model_names(new_bin) if n not in names]
    variants = model_variants(old_bin, names)
    temporary = opts.out is None
    work = tempfile.mkdtemp(prefix="tavelo-compare-") if temporary else os.path.abspath(opts.out)
    if not temporary:
        if os.path.exists(work) and (not os.path.isdir(work) or os.listdir(work)):
            parser.error("--out must name a new or empty folder: %s" % work)
        os.makedirs(work, exist_ok=True)

    for sub in ("elisa", "nist", "range", "plates", "samples"):
        os.makedirs(os.path.join(work, "inputs", sub), exist_ok=True)
    # The same environment for both binaries: offscreen pictures, a fixed locale.
    env = dict(os.environ)
    env.update({"QT_QPA_PLATFORM": "offscreen", "LC_ALL": "C.UTF-8", "LANG": "C.UTF-8", "TZ": "UTC"})

    inputs, plates = prepare_inputs(work, opts.quick)
    runs = build_runs(inputs, plates, variants, opts.quick)
    print("work folder: %s" % work)
    print("models: %s; %d model settings" % (", ".join(names), len(variants)))
    print("inputs: %d files (%d standards tables), %d plates; %d runs with each binary"
          % (len(inputs), sum(1 for i in inputs if i.data), len(plates), len(runs)), flush=True)

    results = []
    with concurrent.futures.ThreadPoolExecutor(max_workers=WORKERS) as pool:
        futures = [pool.submit(compare, r, work, old_bin, new_bin, env, opts.keep) for r in runs]
        for k, fut in enumerate(futures, 1):
            results.append(fut.result())
            if k % 1000 == 0:
                print("  %d/%d runs done (%.0f s)" % (k, len(runs), time.monotonic() - started), flush=True)

    differing = [o for o in results if o.diffs]
    for o in differing:
        print()
        print("DIFFERS %s: %s" % (o.run.name, command_line(o.run)))
        print("  (run folders %s and %s)" % (os.path.join(work, "old", o.run.name), os.path.join(work, "new", o.run.name)))
        for name, lines in o.diffs:
            print("  %s differs:" % name)
            for line in lines:
                print(line)
    unexpected = [o for o in results if o.refused != o.run.usage]
    if unexpected:
        print()
        print("NOTE: %d runs where the old binary's exit status 2 (bad usage) was not expected or"
              " missing; the first:" % len(unexpected))
        for o in unexpected[:10]:
            print("  %s: %s" % (o.run.name, command_line(o.run)))

    outputs = sum(o.outputs for o in results)
    identical = outputs - sum(len(o.diffs) for o in results)
    by_model = {}
    for o in differing:
        by_model[o.run.model] = by_model.get(o.run.model, 0) + 1
    timed_out = [o for o in results if o.timed_out]
    slowest = max(results, key=lambda o: o.seconds)
    groups = {}
    for o in results:
        count, seconds = groups.get(o.run.group, (0, 0.0))
        groups[o.run.group] = (count + 1, seconds + o.seconds)
    print()
    print("runs: %d (each with both binaries)" % len(runs))
    print("outputs compared: %d" % outputs)
    print("identical: %d" % identical)
    print("differing: %d outputs in %d runs%s" % (
        outputs - identical, len(differing),
        " (runs by model: %s)" % ", ".join("%s %d" % kv for kv in sorted(by_model.items())) if by_model else ""))
    print("timed out: %d runs%s" % (len(timed_out), "".join("\n  %s: %s" % (o.run.name, command_line(o.run)) for o in timed_out[:10])))
    print("slowest run: %s, %.1f s for both binaries" % (slowest.run.name, slowest.seconds))
    print("runs and run time (both binaries) by part: %s" % ", ".join(
        "%s %d, %.0f s" % (g, c, t) for g, (c, t) in groups.items()))
    print("time: %.0f s" % (time.monotonic() - started))
    failed = bool(differing or timed_out)
    if temporary and not failed and not opts.keep:
        shutil.rmtree(work, ignore_errors=True)
    elif failed:
        print("run folders kept under %s" % work)
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
