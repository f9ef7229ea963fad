#include "cli/fitcli.h"

#include "models/fitpoly.h"
#include "models/margins.h"
#include "models/models.h"
#include "numeric/fpfault.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>

namespace tavelo {

namespace {

bool IsBlank(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f';
}

// Splits a line at runs of blanks and tabs.
std::vector<std::string_view> Fields(std::string_view line) {
    std::vector<std::string_view> out;
    std::size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && IsBlank(line[i]))
            ++i;
        const std::size_t start = i;
        while (i < line.size() && !IsBlank(line[i]))
            ++i;
        if (i > start) out.push_back(line.substr(start, i - start));
    }
    return out;
}

// A finite decimal number: optional sign, digits, '.', exponent.
bool ReadNumber(std::string_view text, double& value) {
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    if (text.empty()) return false;
    for (char c : text) {
        const bool ok =
            (c >= '0' && c <= '9') || c == '.' || c == 'e' || c == 'E' || c == '-' || c == '+';
        if (!ok) return false; // refuses inf, nan and hexadecimal forms
    }
    const auto res =
        std::from_chars(text.data(), text.data() + text.size(), value, std::chars_format::general);
    return res.ec == std::errc() && res.ptr == text.data() + text.size() && std::isfinite(value);
}

std::string Shorten(std::string_view s) {
    constexpr std::size_t limit = 40;
    if (s.size() <= limit) return std::string(s);
    return std::string(s.substr(0, limit)) + "...";
}

std::string Num17(double v) {
    if (!std::isfinite(v)) return "null";
    char buf[40];
    std::snprintf(buf, sizeof buf, "%.17g", v);
    return buf;
}

std::string NumShort(double v) {
    char buf[40];
    std::snprintf(buf, sizeof buf, "%.10g", v);
    return buf;
}

bool ParseInt(const std::string& s, int& v) {
    const auto res = std::from_chars(s.data(), s.data() + s.size(), v);
    return res.ec == std::errc() && res.ptr == s.data() + s.size();
}

std::vector<std::string> ParamNames(int modelCode, int last) {
    switch (modelCode) {
    case ModelLinear:
        return {"b0 (intercept)", "b1 (slope)"};
    case ModelLogistic:
        return {"A (lower asymptote)", "B (upper asymptote)", "a (slope)", "b (offset)",
                "n (exponent)"};
    case ModelLogistic4:
        return {"A (response at zero dose when B > 0)", "B (slope factor)", "C (inflection dose)",
                "D (response at infinite dose when B > 0)"};
    case ModelLogistic5:
        return {"A (response at zero dose when B > 0)", "B (slope factor)", "C (dose scale)",
                "D (response at infinite dose when B > 0)", "n (asymmetry)"};
    case ModelHill:
        return {"ymax (plateau)", "k (half-plateau x)", "n (Hill coefficient)"};
    case ModelIncreasingExponential:
        return {"Ymin (baseline)", "A (amplitude)", "k (rate)"};
    default: {
        std::vector<std::string> names;
        for (int i = 0; i <= last; ++i) {
            std::string name(1, 'b');
            name.append(std::to_string(i));
            names.push_back(name);
        }
        return names;
    }
    }
}

} // namespace

bool ParseFitData(std::string_view Text, FitData& Data, std::string& Error) {
    FitData out;
    AllocVector(out.X, 0);
    AllocVector(out.Y, 0);
    int lineNo = 0;
    bool firstLine = true;
    std::size_t pos = 0;
    while (pos <= Text.size()) {
        const std::size_t nl = Text.find('\n', pos);
        std::string_view line =
            Text.substr(pos, nl == std::string_view::npos ? std::string_view::npos : nl - pos);
        pos = nl == std::string_view::npos ? Text.size() + 1 : nl + 1;
        ++lineNo;
        const auto fields = Fields(line);
        if (fields.empty()) continue;
        if (fields.front().front() == '#') continue;
        const bool isFirst = firstLine; // the first line that is neither blank nor a comment
        firstLine = false;
        if (isFirst && fields.size() == 2 && (fields[0] == "x" || fields[0] == "X") &&
            (fields[1] == "y" || fields[1] == "Y"))
            continue;
        double x = 0.0, y = 0.0;
        if (fields.size() != 2 || !ReadNumber(fields[0], x) || !ReadNumber(fields[1], y)) {
            std::string shown(line);
            while (!shown.empty() && IsBlank(shown.back()))
                shown.pop_back();
            Error = "line " + std::to_string(lineNo) + ": expected two numbers X<TAB>Y, got \"" +
                    Shorten(shown) + "\"";
            Data = FitData{};
            return false;
        }
        out.X.push_back(x);
        out.Y.push_back(y);
        ++out.N;
    }
    if (out.N == 0) {
        Error = "no data points";
        Data = FitData{};
        return false;
    }
    Data = std::move(out);
    return true;
}

const CliModel& FindCliModel(const std::string& Name) {
    for (const auto& m : CliModels)
        if (Name == m.Name) return m;
    return CliModels[0];
}

bool ParseFitArgs(const std::vector<std::string>& Args, CliFitRequest& Request, std::string& Error) {
    CliFitRequest r;
    bool degreeGiven = false, generalGiven = false, noConstGiven = false;
    bool fileGiven = false;
    for (std::size_t i = 0; i < Args.size(); ++i) {
        const std::string& a = Args[i];
        auto value = [&](std::string& out) {
            if (i + 1 >= Args.size()) {
                Error = a + " needs a value";
                return false;
            }
            out = Args[++i];
            return true;
        };
        std::string v;
        if (a == "--help" || a == "-h") {
            r.Help = true;
        } else if (a == "--json") {
            r.Json = true;
        } else if (a == "--general") {
            r.General = true;
            generalGiven = true;
        } else if (a == "--no-constant") {
            r.ConstTerm = false;
            noConstGiven = true;
        } else if (a == "--wide-upper") {
            r.WideUpper = true;
        } else if (a == "--wide-lower") {
            r.WideLower = true;
        } else if (a == "--model") {
            if (!value(v)) return false;
            bool known = false;
            for (const auto& m : CliModels)
                known = known || v == m.Name;
            if (!known) {
                Error = "unknown model \"" + v + "\"";
                return false;
            }
            r.Model = v;
        } else if (a == "--degree") {
            if (!value(v)) return false;
            if (!ParseInt(v, r.Degree) || r.Degree < 2 || r.Degree > MaxPolyDegree) {
                Error = "--degree must be an integer from 2 to " + std::to_string(MaxPolyDegree);
                return false;
            }
            degreeGiven = true;
        } else if (a == "--tol") {
            if (!value(v)) return false;
            double t = 0.0;
            if (!ReadNumber(v, t) || !(t > 0.0)) {
                Error = "--tol must be a positive number";
                return false;
            }
            r.Tol = t;
        } else if (a == "--max-iter") {
            if (!value(v)) return false;
            if (!ParseInt(v, r.MaxIter) || r.MaxIter < 0 || r.MaxIter > 100000000) {
                Error = "--max-iter must be an integer from 0 to 100000000";
                return false;
            }
        } else if (a.size() > 1 && a[0] == '-' && a != "-") {
            Error = "unknown option " + a;
            return false;
        } else {
            if (fileGiven) {
                Error = "only one input file may be given";
                return false;
            }
            r.File = a;
            fileGiven = true;
        }
    }
    if (r.Help) {
        Request = r;
        return true;
    }
    const CliModel& m = FindCliModel(r.Model);
    if (r.Model == "poly" && !degreeGiven) {
        Error = "--model poly needs --degree";
        return false;
    }
    if (degreeGiven && r.Model != "poly") {
        Error = "--degree applies only to --model poly";
        return false;
    }
    if (generalGiven && m.Code != ModelLogistic) {
        Error = "--general applies only to --model logistic";
        return false;
    }
    if (noConstGiven && m.Code != ModelLogistic && m.Code != ModelIncreasingExponential) {
        Error = "--no-constant applies only to --model logistic and --model exp";
        return false;
    }
    Request = r;
    return true;
}

TVector BuildCliModelOptions(const CliFitRequest& Request) {
    TVector options;
    AllocVector(options, 4);
    const CliModel& m = FindCliModel(Request.Model);
    switch (m.Code) {
    case ModelPolynomial:
        options[0] = static_cast<double>(Request.Model == "poly" ? Request.Degree : m.Degree);
        break;
    case ModelIncreasingExponential:
        options[0] = Request.ConstTerm ? 1.0 : 0.0;
        break;
    case ModelLogistic:
        options[1] = Request.General ? 1.0 : 0.0;
        options[0] = Request.ConstTerm ? 1.0 : 0.0;
        break;
    default:
        break;
    }
    return options;
}

CliFitResult RunCliFit(const CliFitRequest& Request, FitData& Data) {
    const CliModel& m = FindCliModel(Request.Model);
    CliFitResult r;
    r.Model = m.Name;
    r.ModelCode = m.Code;
    r.N = Data.N;

    UpperMarginFactor = Request.WideUpper ? WideMarginFactor : NarrowMarginFactor;
    LowerMarginFactor = Request.WideLower ? WideMarginFactor : NarrowMarginFactor;
    SetModel(m.Code, VarianceConstant, BuildCliModelOptions(Request));
    r.FirstParam = FirstParam();
    r.LastParam = LastParam();

    FitWorkspace w;
    AllocFitWorkspace(w, Data.N);
    const TMatrix noRegressors;

    GuardedCall([&] {
        r.Code = FitModel(Data.X, noRegressors, Data.Y, Data.N, true, Request.MaxIter, Request.Tol,
                          w.Theta, w.B, w.B_min, w.B_max, w.V, w.Ycalc, w.S, w.Stats);
        double rss = 0.0;
        for (int i = 1; i <= Data.N; ++i) {
            const double d = Data.Y[i] - ModelFunc(w.B, Data.X[i]);
            rss += d * d;
        }
        r.Rss = rss;
    });
    r.Params = w.B;
    r.Stats = w.Stats;

    r.HasStats = r.Code == 0;
    AllocVector(r.StdErrors, r.LastParam);
    if (r.HasStats)
        for (int j = r.FirstParam; j <= r.LastParam; ++j)
            r.StdErrors[j] = w.V[j][j] >= 0.0 ? std::sqrt(w.V[j][j]) : std::nan("");
    return r;
}

int ExitStatusForCode(int Code) {
    return Code >= -1 ? ExitFitDone : ExitNotConverged;
}

std::string DescribeCode(int ModelCode, int Code) {
    const bool linear = ModelCode == ModelLinear || ModelCode == ModelPolynomial;
    switch (Code) {
    case 0:
        return linear ? "fitted" : "converged";
    case -1:
        if (ModelCode == ModelLinear) return "no spread in X: the line cannot be formed";
        if (ModelCode == ModelLogistic || ModelCode == ModelHill ||
            ModelCode == ModelIncreasingExponential)
            return "starting line could not be formed or singular matrix: parameters are the "
                   "starting values or the last iterate";
        return "singular matrix: parameters are the last iterate";
    case -2:
        return "not converged: damping factor too large";
    case -3:
        return "not converged: iteration limit reached";
    default:
        if (linear) return "singular value decomposition did not converge";
        return "not converged";
    }
}

std::string FormatFitJson(const CliFitResult& R) {
    std::ostringstream o;
    o << "{\"model\": \"" << R.Model << "\", \"model_code\": " << R.ModelCode
      << ", \"code\": " << R.Code << ", \"converged\": " << (R.Code >= -1 ? "true" : "false")
      << ", \"first_param\": " << R.FirstParam << ", \"last_param\": " << R.LastParam
      << ", \"params\": [";
    for (int j = 0; j <= R.LastParam; ++j)
        o << (j ? ", " : "") << Num17(R.Params[j]);
    o << "], \"rss\": " << Num17(R.Rss) << ", \"n\": " << R.N << ", \"stats\": ";
    if (R.HasStats) {
        o << "{\"residual_variance\": " << Num17(R.Stats.ResidualVariance)
          << ", \"r_squared\": " << Num17(R.Stats.RSquared)
          << ", \"adjusted_r_squared\": " << Num17(R.Stats.AdjustedRSquared)
          << ", \"f_ratio\": " << Num17(R.Stats.FRatio)
          << ", \"f_probability\": " << Num17(R.Stats.FProbability) << "}, \"std_errors\": [";
        for (int j = R.FirstParam; j <= R.LastParam; ++j)
            o << (j > R.FirstParam ? ", " : "") << Num17(R.StdErrors[j]);
        o << "]";
    } else {
        o << "null, \"std_errors\": null";
    }
    o << "}\n";
    return o.str();
}

std::string FormatFitSummary(const CliFitResult& R) {
    std::ostringstream o;
    const CliModel& m = FindCliModel(R.Model);
    o << "Model: " << R.Model << " (" << m.Label << ")\n";
    o << "Result: code " << R.Code << ", " << DescribeCode(R.ModelCode, R.Code) << "\n";
    o << "Points: " << R.N << "\n";
    o << "Parameters:\n";
    const auto names = ParamNames(R.ModelCode, R.LastParam);
    for (int j = 0; j <= R.LastParam; ++j) {
        const std::string name = j < static_cast<int>(names.size()) ? names[j] : "";
        o << "  [" << j << "] " << name << " = " << NumShort(R.Params[j]);
        if (j < R.FirstParam)
            o << "  (not fitted)";
        else if (R.HasStats)
            o << "  +/- " << NumShort(R.StdErrors[j]);
        o << "\n";
    }
    o << "Residual sum of squares: " << NumShort(R.Rss) << "\n";
    if (R.HasStats) {
        o << "Residual variance: " << NumShort(R.Stats.ResidualVariance) << "\n";
        o << "r^2: " << NumShort(R.Stats.RSquared)
          << "   adjusted r^2: " << NumShort(R.Stats.AdjustedRSquared) << "\n";
        o << "F: " << NumShort(R.Stats.FRatio) << "   P(F): " << NumShort(R.Stats.FProbability)
          << "\n";
    }
    return o.str();
}

std::string FitUsageText() {
    std::ostringstream o;
    o << "Usage: tavelo-fit [options] [FILE]\n"
         "\n"
         "Fits one standard-curve model to X/Y data, as the calculator's fit button does.\n"
         "\n"
         "Input (FILE, or standard input when FILE is absent or '-'): the text the\n"
         "calculator copies from its data table: an optional first line 'x<TAB>y', then\n"
         "one 'X<TAB>Y' per line (tabs or blanks between the numbers, '.' as decimal\n"
         "point), CR LF or LF line ends. Empty lines and lines starting with '#' are\n"
         "skipped. A line that is not two numbers is an error naming its line number;\n"
         "nothing is fitted then.\n"
         "\n"
         "Options:\n"
         "  --model NAME     line (default), quadratic, cubic, poly, logistic, 4pl, 5pl,\n"
         "                   hill, exp\n"
         "  --degree D       degree of --model poly (2 to 100)\n"
         "  --general        logistic only: general form with the exponent n\n"
         "  --no-constant    logistic and exp only: no constant term (lower asymptote\n"
         "                   A = 0, or no baseline Ymin); the constant term is on by default\n"
         "  --tol T          parameter tolerance of the non-linear fit (default 0.001)\n"
         "  --max-iter N     iteration limit of the non-linear fit (default 4000)\n"
         "  --wide-upper     upper margin factor 1.0 instead of 0.05 (Ctrl on the fit button)\n"
         "  --wide-lower     lower margin factor 1.0 instead of 0.05 (Alt on the fit button)\n"
         "  --json           print one JSON object instead of the summary\n"
         "  --help           print this text\n"
         "\n"
         "The margin factors place the first guesses of the asymptotes of the logistic,\n"
         "4pl, 5pl and hill models beyond the range of the responses. Parameters are\n"
         "bounded to +-1e6 during the fit. The logistic sorts the points by X.\n"
         "\n"
         "JSON fields: model, model_code, code (the fit driver's result: 0 converged or\n"
         "fitted; -1 starting line not formed, no spread in X, or singular matrix; -2\n"
         "damping too large; -3 iteration limit; other negative codes: decomposition\n"
         "failure), converged, first_param, last_param (fitted index range), params (all\n"
         "indexes 0..last_param, 17 significant digits), rss (residual sum of squares at\n"
         "params), n, stats {residual_variance, r_squared, adjusted_r_squared, f_ratio,\n"
         "f_probability} and std_errors (first_param..last_param); stats and std_errors\n"
         "are null unless code is 0.\n"
         "\n"
         "Exit status: 0 when the calculator would show the fit (code 0 or -1), 3 when it\n"
         "would show its non-convergence notice (code below -1; the output is printed),\n"
         "1 for unreadable data or a calculation error in the fit, 2 for bad usage.\n";
    return o.str();
}

int RunTaveloFit(const std::vector<std::string>& Args, std::istream& In, std::ostream& Out,
                 std::ostream& Err) {
    CliFitRequest request;
    std::string error;
    if (!ParseFitArgs(Args, request, error)) {
        Err << "tavelo-fit: " << error << "\nTry 'tavelo-fit --help'.\n";
        return ExitBadUsage;
    }
    if (request.Help) {
        Out << FitUsageText();
        return ExitFitDone;
    }

    std::string text;
    if (request.File.empty() || request.File == "-") {
        std::ostringstream buf;
        buf << In.rdbuf();
        text = buf.str();
    } else {
        std::ifstream f(request.File, std::ios::binary);
        if (!f) {
            Err << "tavelo-fit: cannot read " << request.File << "\n";
            return ExitBadData;
        }
        std::ostringstream buf;
        buf << f.rdbuf();
        text = buf.str();
    }

    FitData data;
    if (!ParseFitData(text, data, error)) {
        const std::string where =
            request.File.empty() || request.File == "-" ? "standard input" : request.File;
        Err << "tavelo-fit: " << where << ": " << error << "\n";
        return ExitBadData;
    }

    CliFitResult result;
    try {
        result = RunCliFit(request, data);
    } catch (const ArithmeticFault& e) {
        Err << "tavelo-fit: calculation error during the fit (" << e.what()
            << "); the data may not suit this model\n";
        return ExitBadData;
    } catch (const std::bad_alloc&) {
        Err << "tavelo-fit: out of memory\n";
        return ExitBadData;
    }
    Out << (request.Json ? FormatFitJson(result) : FormatFitSummary(result));
    const int status = ExitStatusForCode(result.Code);
    if (status == ExitNotConverged)
        Err << "tavelo-fit: the fit did not converge (code " << result.Code << ")\n";
    return status;
}

} // namespace tavelo
