/*
 * Turns tavelo-fit's argument list into a CliFitRequest, checks it, and maps it onto the app's
 * collection, model, fit and batch structures. ParseFitArgs reads the arguments in one pass into a
 * local request and copies it into the caller's Request only when every check passes, so a failed
 * parse leaves Request as it was. Options that take a value consume the next argument. The checks
 * that combine options run after the loop, so the options may come in any order. PlotFileFor
 * derives each input's picture name, and FitUsageText holds the help text printed for --help.
 */
#include "cli/args.h"

#include "cli/input.h"
#include "cli/rangecli.h"

#include "app/modeltable.h"
#include "models/modelspec.h"

#include <algorithm>
#include <charconv>
#include <sstream>

namespace tavelo {

namespace {

// The position of a name is the transform code that --x-transform and --y-transform store in the
// request, so the order must not change; TransformOfName's loop bound of 6 matches the six
// entries.
constexpr const char* TransformNames[] = {"none", "log2", "log10", "square", "sqrt", "exp"};

// from_chars accepts an optional leading minus but no plus sign or blanks, and the whole string
// must be consumed: "12a" stops at 'a' and fails, as does a value outside int's range
// (result_out_of_range).
bool ParseInt(const std::string& s, int& v) {
    const auto res = std::from_chars(s.data(), s.data() + s.size(), v);
    return !s.empty() && res.ec == std::errc() && res.ptr == s.data() + s.size();
}

// An exact, case-sensitive match; -1 for anything else, which the callers turn into their own
// error text.
int TransformOfName(const std::string& name) {
    for (int k = 0; k < 6; ++k)
        if (name == TransformNames[k]) return k;
    return -1;
}

// "3,5-7" into ascending unique rows; false on anything else.
bool ParseRows(const std::string& text, std::vector<int>& rows) {
    // Rows collect into a local vector, so rows is replaced only on success. A repeated --exclude
    // therefore replaces the earlier list rather than adding to it.
    std::vector<int> out;
    std::size_t pos = 0;
    // The `<=` bound parses the part after the last comma even when it is empty, so "3," and an
    // empty text fail instead of being accepted.
    while (pos <= text.size()) {
        // Without a further comma, find gives npos; clamping it to the size makes the last part
        // run to the end and sets pos past the size, which ends the loop.
        const std::size_t comma = std::min(text.find(',', pos), text.size());
        const std::string part = text.substr(pos, comma - pos);
        // The part is split at its first '-'. "-3" leaves an empty first half and fails. "5--7"
        // parses last as -7 and then fails the first > last check.
        const std::size_t dash = part.find('-');
        int first = 0, last = 0;
        if (dash == std::string::npos) {
            if (!ParseInt(part, first)) return false;
            last = first;
        } else if (!ParseInt(part.substr(0, dash), first) ||
                   !ParseInt(part.substr(dash + 1), last)) {
            return false;
        }
        // The bounds are checked before the expansion, so one part pushes at most MaxDataLines
        // rows. For "3,5-7" the loop yields 3, 5, 6, 7.
        if (first < 1 || last > MaxDataLines || first > last) return false;
        for (int r = first; r <= last; ++r)
            out.push_back(r);
        pos = comma + 1;
    }
    // Overlapping parts such as "3-5,4" are allowed; sorting and unique leave each row once, in
    // ascending order.
    std::sort(out.begin(), out.end());
    out.erase(std::unique(out.begin(), out.end()), out.end());
    rows = std::move(out);
    return true;
}

} // namespace

// --model poly stores the quadratic row's item in Item, so the Poly flag has to be checked first
// to report "poly".
std::string CliModelName(const CliFitRequest& Request) {
    if (Request.Poly) return "poly";
    return ModelRowOfItem(Request.Item).CliName;
}

bool ParseFitArgs(const std::vector<std::string>& Args, CliFitRequest& Request,
                  std::string& Error) {
    // A fresh request, so defaults hold for any option not given and the caller's Request changes
    // only on success.
    CliFitRequest r;
    // These record whether an option was given at all, which the values alone cannot show:
    // Constant defaults to true and Degree to 0. The checks after the loop need them.
    bool degreeGiven = false, generalGiven = false, noConstGiven = false;
    int stdinCount = 0;
    bool onlyFiles = false;
    for (std::size_t i = 0; i < Args.size(); ++i) {
        const std::string& a = Args[i];
        // The value is the next argument whatever it looks like, so "--x-title -5" takes "-5" as
        // the title. Advancing i keeps the value from being read again as an option.
        auto value = [&](std::string& out) {
            if (i + 1 >= Args.size()) {
                Error = a + " needs a value";
                return false;
            }
            out = Args[++i];
            return true;
        };
        std::string v;
        // After "--", a lone "-", an empty argument or anything not starting with '-' is an input
        // file. A second "-" is refused because standard input can be read only once.
        if (onlyFiles || a == "-" || a.empty() || a[0] != '-') {
            if (a == "-") ++stdinCount;
            if (stdinCount > 1) {
                Error = "standard input ('-') may be given once";
                return false;
            }
            r.Files.push_back(a);
        } else if (a == "--") {
            onlyFiles = true;
        } else if (a == "--help" || a == "-h") {
            r.Help = true;
        } else if (a == "--json") {
            r.Json = true;
        } else if (a == "--general") {
            r.General = true;
            generalGiven = true;
        } else if (a == "--no-constant") {
            r.Constant = false;
            noConstGiven = true;
        } else if (a == "--wide-upper") {
            r.WideUpper = true;
        } else if (a == "--wide-lower") {
            r.WideLower = true;
        } else if (a == "--model") {
            if (!value(v)) return false;
            // Poly keeps Item at the quadratic row, so the row lookups after the loop work on a
            // valid item; the degree itself comes from --degree.
            if (v == "poly") {
                r.Poly = true;
                r.Item = ModelItemOfName("quadratic");
            } else {
                const int item = ModelItemOfName(v);
                if (item < 0) {
                    Error = "unknown model \"" + v + "\"";
                    return false;
                }
                // The last --model wins; a later library model clears an earlier poly.
                r.Poly = false;
                r.Item = item;
            }
        } else if (a == "--degree") {
            if (!value(v)) return false;
            // A parse failure and an out-of-range degree give the same message, which names the
            // accepted range.
            if (!ParseInt(v, r.Degree) || r.Degree < 2 || r.Degree > MaxPolyDegree) {
                Error = "--degree must be an integer from 2 to " + std::to_string(MaxPolyDegree);
                return false;
            }
            degreeGiven = true;
        } else if (a == "--weights") {
            if (!value(v)) return false;
            if (!WeightingOfName(v, r.Weights)) {
                Error = "--weights takes none, 1/y, 1/y2 or variance";
                return false;
            }
        } else if (a == "--tol") {
            if (!value(v)) return false;
            double t = 0.0;
            // !(t > 0.0) also rejects NaN, which a plain t <= 0.0 comparison would let through.
            if (!TryReadNumber(v, t) || !(t > 0.0) || t > 1.0) {
                Error = "--tol must be a number above 0 and at most 1";
                return false;
            }
            r.Tol = t;
        } else if (a == "--max-iter") {
            if (!value(v)) return false;
            if (!ParseInt(v, r.MaxIter) || r.MaxIter < 0 || r.MaxIter > 1000000) {
                Error = "--max-iter must be an integer from 0 to 1000000";
                return false;
            }
        } else if (a == "--x-transform" || a == "--y-transform") {
            if (!value(v)) return false;
            const int kind = TransformOfName(v);
            if (kind < 0) {
                Error = a + " must be none, log2, log10, square, sqrt or exp";
                return false;
            }
            (a == "--x-transform" ? r.XTransform : r.YTransform) = kind;
        } else if (a == "--background") {
            if (!value(v)) return false;
            double b = 0.0;
            if (!TryReadNumber(v, b)) {
                Error = "--background must be a number";
                return false;
            }
            // Only the number's validity is checked here. The text itself is kept and handed to
            // the collection by CliCollectOptions.
            r.SubtractBackground = true;
            r.BackgroundText = v;
        } else if (a == "--exclude") {
            if (!value(v)) return false;
            if (!ParseRows(v, r.Exclude)) {
                Error = "--exclude takes data rows such as 3,5-7 (rows 1 to " +
                        std::to_string(MaxDataLines) + ")";
                return false;
            }
        } else if (a == "--y-to-x" || a == "--x-to-y") {
            if (!value(v)) return false;
            (a == "--y-to-x" ? r.YToX : r.XToY).push_back(v);
        } else if (a == "--report") {
            r.Report = true;
        } else if (a == "--pool-variance") {
            r.PoolVariance = true;
        } else if (a == "--plot") {
            if (!value(v)) return false;
            if (v.empty()) {
                Error = "--plot needs a file name";
                return false;
            }
            r.PlotFile = v;
        } else if (a == "--log-x") {
            r.PlotLogX = true;
        } else if (a == "--size") {
            if (!value(v)) return false;
            const std::size_t x = v.find('x');
            // "640x480" splits at the first 'x' into 640 and 480. "x480", "640x" or a missing 'x'
            // fail, as does any side outside 100..8000.
            if (x == std::string::npos || !ParseInt(v.substr(0, x), r.PlotWidth) ||
                !ParseInt(v.substr(x + 1), r.PlotHeight) || r.PlotWidth < 100 ||
                r.PlotHeight < 100 || r.PlotWidth > 8000 || r.PlotHeight > 8000) {
                Error = "--size takes WIDTHxHEIGHT in pixels, each from 100 to 8000";
                return false;
            }
        } else if (a == "--x-title" || a == "--y-title") {
            if (!value(v)) return false;
            (a == "--x-title" ? r.XTitle : r.YTitle) = v;
        } else if (IsRangeOption(a)) {
            // The value is taken first and then handed with the option to the working-range
            // parser, which sets Error itself.
            if (!value(v) || !ParseRangeOption(a, v, r, Error)) return false;
        } else if (a == "--jobs") {
            if (!value(v)) return false;
            if (!ParseInt(v, r.Jobs) || r.Jobs < 1 || r.Jobs > 256) {
                Error = "--jobs must be an integer from 1 to 256";
                return false;
            }
        } else {
            Error = "unknown option " + a;
            return false;
        }
    }
    // Help returns before the combined checks, so --help prints the usage even when other valid
    // options conflict. Unknown options and bad values have already failed in the loop.
    if (r.Help) {
        Request = r;
        return true;
    }
    // For --model poly this is the quadratic row; its Code, GeneralBox and ConstantBox decide the
    // checks below.
    const ModelRow& row = ModelRowOfItem(r.Item);
    // Conversions, the report and the plot are refused for polynomials above degree 3. A plain
    // poly fit of any allowed degree still passes.
    if (r.Poly && r.Degree > 3 &&
        (!r.YToX.empty() || !r.XToY.empty() || r.Report || !r.PlotFile.empty())) {
        Error = "--y-to-x, --x-to-y, --report and --plot take the calculator's models; its "
                "polynomials end at the cubic (--model poly --degree 2 or 3)";
        return false;
    }
    if (r.Report && row.Code == ModelCodeSpline) {
        Error = "--report: the calculator has no report for the spline";
        return false;
    }
    if (r.PlotLogX && r.PlotFile.empty()) {
        Error = "--log-x applies only with --plot";
        return false;
    }
    // With several inputs each picture name must differ by input, so "{}" has to be present.
    // RunTaveloFit additionally refuses inputs whose stems coincide.
    if (!r.PlotFile.empty() && r.Files.size() > 1 && r.PlotFile.find("{}") == std::string::npos) {
        Error = "--plot with several inputs needs \"{}\" in the file name (the input's name)";
        return false;
    }
    // The working-range options are checked after the loop, once all of them are known.
    if (!CheckRangeOptions(r, Error)) return false;
    // Degree is 0 unless given, so poly without --degree would have no usable degree.
    if (r.Poly && !degreeGiven) {
        Error = "--model poly needs --degree";
        return false;
    }
    if (degreeGiven && !r.Poly) {
        Error = "--degree applies only to --model poly";
        return false;
    }
    // Only explicit use is refused. The defaults (General false, Constant true) pass for every
    // model.
    if (generalGiven && !row.GeneralBox) {
        Error = "--general applies only to --model logistic";
        return false;
    }
    if (noConstGiven && !row.ConstantBox) {
        Error = "--no-constant applies only to --model logistic and --model exp";
        return false;
    }
    Request = r;
    return true;
}

// BackgroundText is copied only when subtraction is on, so the option's defaults stay otherwise.
CollectOptions CliCollectOptions(const CliFitRequest& Request) {
    CollectOptions o;
    o.SubtractBackground = Request.SubtractBackground;
    if (Request.SubtractBackground) o.BackgroundText = Request.BackgroundText;
    o.XTransform = Request.XTransform;
    o.YTransform = Request.YTransform;
    // DecimalSeparator keeps its default ".", the decimal point of the copy format.
    return o;
}

ModelChoice CliModelChoice(const CliFitRequest& Request) {
    ModelChoice c;
    c.Item = Request.Item;
    c.General = Request.General;
    c.Constant = Request.Constant;
    // 0 marks a library model; the degree matters only for poly.
    c.PolyDegree = Request.Poly ? Request.Degree : 0;
    return c;
}

FitSettings CliFitSettings(const CliFitRequest& Request) {
    FitSettings s;
    s.Tol = Request.Tol;
    s.MaxIter = Request.MaxIter;
    // Each flag chooses between the two margin factors independently for the upper and lower side.
    s.UpperMargin = Request.WideUpper ? WideMarginFactor : NarrowMarginFactor;
    s.LowerMargin = Request.WideLower ? WideMarginFactor : NarrowMarginFactor;
    s.Weights = Request.Weights;
    return s;
}

// Example: "data/plate1.tsv" with PlotFile "out-{}.png" gives the stem "plate1" and the file
// "out-plate1.png". Only '/' separates folders. A leading dot (".x") is kept because dot must be
// above 0.
std::string PlotFileFor(const CliFitRequest& Request, const std::string& Name) {
    std::string stem = Name;
    const std::size_t slash = stem.find_last_of('/');
    if (slash != std::string::npos) stem.erase(0, slash + 1);
    const std::size_t dot = stem.find_last_of('.');
    if (dot != std::string::npos && dot > 0) stem.erase(dot);
    std::string file = Request.PlotFile;
    // The search resumes after the inserted stem, so a stem that itself contains "{}" is not
    // replaced again. Every "{}" in the pattern is replaced.
    for (std::size_t p = file.find("{}"); p != std::string::npos;
         p = file.find("{}", p + stem.size()))
        file.replace(p, 2, stem);
    return file;
}

BatchRequest CliBatchRequest(const CliFitRequest& Request) {
    BatchRequest b;
    b.Model = CliModelChoice(Request);
    b.Settings = CliFitSettings(Request);
    b.Options = CliCollectOptions(Request);
    b.Report = Request.Report;
    b.YToX = Request.YToX;
    b.XToY = Request.XToY;
    // The working-range analysis runs when samples or a profile picture are asked for. The
    // precision profile is computed only for --profile.
    b.Range = !Request.SamplesFile.empty() || !Request.ProfileFile.empty();
    b.RangeLevels.Rule = Request.Rule;
    b.RangeLevels.CvLimit = Request.CvLimit;
    b.RangeLevels.Theta = Request.Theta;
    b.RangeLevels.Confidence = Request.Confidence;
    b.Samples = Request.Samples;
    b.Precision = !Request.ProfileFile.empty();
    return b;
}

// The text printed for --help; it returns before any input is read.
std::string FitUsageText() {
    std::ostringstream o;
    o << "Usage: tavelo-fit [options] [FILE...]\n"
         "\n"
         "Fits one standard-curve model to X/Y data through the calculator's own fit\n"
         "command: the numbers and messages are the window's.\n"
         "\n"
         "Input (each FILE, or standard input when no FILE is given or FILE is '-'):\n"
         "the text the calculator copies from its data table: an optional first line\n"
         "'x<TAB>y', then one 'X<TAB>Y' per line (tabs or blanks between the numbers,\n"
         "'.' as decimal point), CR LF or LF line ends, an optional UTF-8 byte-order\n"
         "mark. Empty lines and lines starting with '#' are skipped; every other line is\n"
         "one data row, numbered from 1 as in the calculator's table. At most 100000\n"
         "data rows and 64 MB per input.\n"
         "\n"
         "Options:\n"
         "  --model NAME       line (default), quadratic, cubic, logit-log, logistic, 4pl,\n"
         "                     5pl, hill, exp, spline, poly\n"
         "  --degree D         degree of --model poly (2 to 100; D + 1 points at least)\n"
         "  --general          logistic only: general form with the exponent n\n"
         "  --no-constant      logistic and exp only: no constant term (lower asymptote\n"
         "                     A = 0, or no baseline Ymin); the constant term is on by default\n"
         "  --x-transform K    transform of X before the fit: none, log2, log10, square,\n"
         "  --y-transform K    sqrt or exp (as the calculator's transform lists)\n"
         "  --background V     subtract the background response V from every Y first\n"
         "  --exclude ROWS     leave data rows out, as the table's row marker does\n"
         "                     (for example 3,5-7)\n"
         "  --y-to-x V         convert responses to concentrations with the fitted curve\n"
         "  --x-to-y V         convert concentrations to responses (V: one value or several\n"
         "                     separated by blanks; the option may be repeated); the results\n"
         "                     are the calculator's conversion texts, \"------\" for none\n"
         "  --samples FILE     working range and, per sample, concentration, CV, confidence\n"
         "                     interval and flag (FILE: one sample per line, its wells'\n"
         "                     responses separated by tabs; see docs/working-range.md)\n"
         "  --cv-limit PCT     CV limit of the working range (default 20)\n"
         "  --confidence PCT   level of the sample intervals, 50 to 99.9999 (default 95)\n"
         "  --profile FILE     draw the precision profile into a PNG file\n"
         "  --pool-variance    estimate the variance exponent theta once from the\n"
         "                     replicates of every input (plates of one assay; each keeps\n"
         "                     its own curve and sigma^2)\n"
         "  --theta V          take the variance exponent V (-0.5 to 2.5) from an earlier run\n"
         "  --range-rule R     how LLOQ and ULOQ are found: profile (where the CV profile\n"
         "                     crosses the limit; the default) or calibrators (the lowest\n"
         "                     and highest standard recovering within 20 %, 25 % at the\n"
         "                     ends, with a CV within the limit)\n"
         "  --weights W        weights of the fit: none (default), 1/y, 1/y2 (of the\n"
         "                     observed response), or variance (1/variance from the\n"
         "                     standards' replicates at the curve, refitted 3 rounds)\n"
         "  --tol T            parameter tolerance of the non-linear fit (default 0.001;\n"
         "                     above 0, at most 1)\n"
         "  --max-iter N       iteration limit of the non-linear fit (default 4000, at most\n"
         "                     1000000, so that every fit ends)\n"
         "  --wide-upper       upper margin factor 1.0 instead of 0.05 (Ctrl on the fit button)\n"
         "  --wide-lower       lower margin factor 1.0 instead of 0.05 (Alt on the fit button)\n"
         "  --report           print the calculator's report (its text exactly, CR LF line\n"
         "                     ends); not for the spline, which has none\n"
         "  --plot FILE        draw the curve view into the PNG file FILE (with several\n"
         "                     inputs FILE must hold {}, replaced by each input's name)\n"
         "  --size WxH         picture size of --plot (default 431x407, the window's)\n"
         "  --log-x            draw the dose axis of --plot over decades, zero doses at\n"
         "                     its left edge behind an axis break\n"
         "  --x-title T        axis titles of --plot (default \"X 值\" and \"Y 值\", as the\n"
         "  --y-title T        window's title edits)\n"
         "  --jobs N           fit N inputs at a time (default: one per processor core)\n"
         "  --json             print one JSON object per input (an array for several inputs)\n"
         "  --help             print this text\n"
         "\n"
         "Several inputs are fitted in one process; the results come in input order, and\n"
         "a failed input does not stop the others.\n"
         "\n"
         "Messages of the data collection and the fit are the calculator's texts, on\n"
         "standard error after the input's name.\n"
         "\n"
         "JSON fields: file, exit_status; without a fit: error, messages. With a fit:\n"
         "model, model_code, weights, status (fitted, singular_step, no_spread_in_x,\n"
         "start_line_failed, damping_too_large, iteration_limit, decomposition_failed,\n"
         "refused, arithmetic_fault), status_text, converged (true only for fitted),\n"
         "notice (the calculator shows its non-convergence notice), code (the fit\n"
         "driver's result), start (the starting curve of the fit kept: data, mirrored,\n"
         "reduced, reduced_mirrored, exponent, steepest, continued or step),\n"
         "at_family_limit (the curve lies at a limit of its model: a step or an extreme\n"
         "shape exponent), messages; when a curve exists also first_param, last_param,\n"
         "params (0..last_param, 17 significant digits), rss, n, od0 (logit-log), knots\n"
         "(spline), stats {residual_variance, r_squared, adjusted_r_squared, f_ratio,\n"
         "f_probability} and std_errors (first_param..last_param; both null unless the\n"
         "status is fitted), y_to_x and x_to_y [{input, result}], report (text) and plot\n"
         "(the file written, null when it failed) when asked for.\n"
         "\n"
         "Exit status: 0 when the calculator would show the fit without a notice, 3 when\n"
         "it would show its non-convergence notice (no spread in X, starting line not\n"
         "formed, damping too large, iteration limit, decomposition failure; the output\n"
         "is printed), 1 for unreadable or refused data or a calculation error, 2 for\n"
         "bad usage. With several inputs: 1 when any input gave 1, else 2 when any gave 2,\n"
         "else 3 when any gave 3.\n";
    return o.str();
}

} // namespace tavelo
