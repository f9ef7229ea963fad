#include "cli/fitcli.h"

#include "cli/rangecli.h"

#include "app/modeltable.h"
#include "models/fitpoly.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <mutex>
#include <sstream>
#include <thread>

#include <fcntl.h>
#include <unistd.h>

namespace tavelo {

namespace {

constexpr const char* TransformNames[] = {"none", "log2", "log10", "square", "sqrt", "exp"};
constexpr const char* StdinName = "standard input";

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
    return !s.empty() && res.ec == std::errc() && res.ptr == s.data() + s.size();
}

int TransformOfName(const std::string& name) {
    for (int k = 0; k < 6; ++k)
        if (name == TransformNames[k]) return k;
    return -1;
}

// "3,5-7" into ascending unique rows; false on anything else.
bool ParseRows(const std::string& text, std::vector<int>& rows) {
    std::vector<int> out;
    std::size_t pos = 0;
    while (pos <= text.size()) {
        const std::size_t comma = std::min(text.find(',', pos), text.size());
        const std::string part = text.substr(pos, comma - pos);
        const std::size_t dash = part.find('-');
        int first = 0, last = 0;
        if (dash == std::string::npos) {
            if (!ParseInt(part, first)) return false;
            last = first;
        } else if (!ParseInt(part.substr(0, dash), first) ||
                   !ParseInt(part.substr(dash + 1), last)) {
            return false;
        }
        if (first < 1 || last > MaxDataLines || first > last) return false;
        for (int r = first; r <= last; ++r)
            out.push_back(r);
        pos = comma + 1;
    }
    std::sort(out.begin(), out.end());
    out.erase(std::unique(out.begin(), out.end()), out.end());
    rows = std::move(out);
    return true;
}

// The summary's names of P0..last: the model table's, "b<index>" where it has none.
std::vector<std::string> ParamNames(int item, int last) {
    const ModelRow& row = ModelRowOfItem(item);
    std::vector<std::string> names;
    for (int i = 0; i <= last; ++i) {
        const char* name = i < 5 ? row.ParamNames[static_cast<std::size_t>(i)] : nullptr;
        names.push_back(name != nullptr ? name : "b" + std::to_string(i));
    }
    return names;
}

void AppendConversionsJson(std::ostringstream& o, const char* key,
                           const std::vector<CliConversion>& list) {
    o << ", \"" << key << "\": [";
    for (std::size_t k = 0; k < list.size(); ++k)
        o << (k ? ", " : "") << "{\"input\": " << JsonString(list[k].Input)
          << ", \"result\": " << JsonString(list[k].Result) << "}";
    o << "]";
}

bool ReadAll(std::istream& in, std::string& text, std::string& error, const std::string& what) {
    std::string out;
    std::vector<char> buf(std::size_t{1} << 16);
    while (in) {
        in.read(buf.data(), static_cast<std::streamsize>(buf.size()));
        const std::size_t got = static_cast<std::size_t>(in.gcount());
        if (out.size() + got > MaxInputBytes) {
            error = what + " is larger than 64 MB; tavelo-fit reads at most 64 MB per input";
            return false;
        }
        out.append(buf.data(), got);
    }
    if (in.bad()) {
        error = "cannot read " + what;
        return false;
    }
    text = std::move(out);
    return true;
}

} // namespace

std::string CliModelName(const CliFitRequest& Request) {
    if (Request.Poly) return "poly";
    return ModelRowOfItem(Request.Item).CliName;
}

bool ParseFitArgs(const std::vector<std::string>& Args, CliFitRequest& Request,
                  std::string& Error) {
    CliFitRequest r;
    bool degreeGiven = false, generalGiven = false, noConstGiven = false;
    int stdinCount = 0;
    bool onlyFiles = false;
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
            if (v == "poly") {
                r.Poly = true;
                r.Item = ModelItemOfName("quadratic");
            } else {
                const int item = ModelItemOfName(v);
                if (item < 0) {
                    Error = "unknown model \"" + v + "\"";
                    return false;
                }
                r.Poly = false;
                r.Item = item;
            }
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
        } else if (a == "--plot") {
            if (!value(v)) return false;
            if (v.empty()) {
                Error = "--plot needs a file name";
                return false;
            }
            r.PlotFile = v;
        } else if (a == "--size") {
            if (!value(v)) return false;
            const std::size_t x = v.find('x');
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
    if (r.Help) {
        Request = r;
        return true;
    }
    const ModelRow& row = ModelRowOfItem(r.Item);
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
    if (!r.PlotFile.empty() && r.Files.size() > 1 && r.PlotFile.find("{}") == std::string::npos) {
        Error = "--plot with several inputs needs \"{}\" in the file name (the input's name)";
        return false;
    }
    if (!CheckRangeOptions(r, Error)) return false;
    if (r.Poly && !degreeGiven) {
        Error = "--model poly needs --degree";
        return false;
    }
    if (degreeGiven && !r.Poly) {
        Error = "--degree applies only to --model poly";
        return false;
    }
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

CollectOptions CliCollectOptions(const CliFitRequest& Request) {
    CollectOptions o;
    o.SubtractBackground = Request.SubtractBackground;
    if (Request.SubtractBackground) o.BackgroundText = Request.BackgroundText;
    o.XTransform = Request.XTransform;
    o.YTransform = Request.YTransform;
    o.DecimalSeparator = ".";
    return o;
}

ModelChoice CliModelChoice(const CliFitRequest& Request) {
    ModelChoice c;
    c.Item = Request.Item;
    c.General = Request.General;
    c.Constant = Request.Constant;
    c.PolyDegree = Request.Poly ? Request.Degree : 0;
    return c;
}

FitSettings CliFitSettings(const CliFitRequest& Request) {
    FitSettings s;
    s.Tol = Request.Tol;
    s.MaxIter = Request.MaxIter;
    s.UpperMargin = Request.WideUpper ? WideMarginFactor : NarrowMarginFactor;
    s.LowerMargin = Request.WideLower ? WideMarginFactor : NarrowMarginFactor;
    return s;
}

bool ReadInputFile(const std::string& Path, std::string& Text, std::string& Error) {
    // POSIX reads, so that a read error (a directory, EIO) is told from the end of the file.
    const int fd = ::open(Path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        Error = "cannot read " + Path + ": " + std::strerror(errno);
        return false;
    }
    std::string out;
    std::vector<char> buf(std::size_t{1} << 16);
    bool ok = true;
    for (;;) {
        const ssize_t got = ::read(fd, buf.data(), buf.size());
        if (got < 0) {
            if (errno == EINTR) continue;
            Error = "cannot read " + Path + ": " + std::strerror(errno);
            ok = false;
            break;
        }
        if (got == 0) break;
        if (out.size() + static_cast<std::size_t>(got) > MaxInputBytes) {
            Error = Path + " is larger than 64 MB; tavelo-fit reads at most 64 MB per input";
            ok = false;
            break;
        }
        out.append(buf.data(), static_cast<std::size_t>(got));
    }
    ::close(fd);
    if (ok) Text = std::move(out);
    return ok;
}

bool ReadInputStream(std::istream& In, std::string& Text, std::string& Error) {
    return ReadAll(In, Text, Error, StdinName);
}

bool CollectFitText(std::string_view Text, const CliFitRequest& Request, CliData& Data,
                    std::string& Error) {
    Data = CliData{};
    if (Text.starts_with("\xEF\xBB\xBF")) Text.remove_prefix(3);
    const CollectOptions options = CliCollectOptions(Request);
    const double background = BackgroundValue(options.SubtractBackground, options.BackgroundText,
                                              options.DecimalSeparator);

    // First pass: the data lines (row numbers from 1), so that the arrays are
    // allocated once and an oversized input is refused before anything is read.
    struct DataLine {
        int LineNo;
        std::string_view X, Y;
    };
    std::vector<DataLine> lines;
    int lineNo = 0;
    bool firstLine = true;
    std::size_t pos = 0;
    while (pos < Text.size()) {
        const std::size_t nl = std::min(Text.find('\n', pos), Text.size());
        const std::string_view line = Text.substr(pos, nl - pos);
        pos = nl + 1;
        ++lineNo;
        const auto fields = Fields(line);
        if (fields.empty() || fields.front().front() == '#') continue;
        const bool isFirst = firstLine;
        firstLine = false;
        if (isFirst && fields.size() == 2 && (fields[0] == "x" || fields[0] == "X") &&
            (fields[1] == "y" || fields[1] == "Y"))
            continue;
        if (static_cast<int>(lines.size()) >= MaxDataLines) {
            Error = "more than " + std::to_string(MaxDataLines) +
                    " data lines; tavelo-fit reads at most " + std::to_string(MaxDataLines);
            return false;
        }
        if (fields.size() > 2) {
            std::string shown(line);
            while (!shown.empty() && IsBlank(shown.back()))
                shown.pop_back();
            Error = "line " + std::to_string(lineNo) + ": expected two numbers X<TAB>Y, got \"" +
                    Shorten(shown) + "\"";
            return false;
        }
        lines.push_back({lineNo, fields[0], fields.size() > 1 ? fields[1] : std::string_view{}});
    }
    const int n = static_cast<int>(lines.size());
    if (n < 2) {
        Error = TooFewPairsText;
        return false;
    }
    CliData d;
    AllocVector(d.X, n);
    AllocVector(d.Y, n);
    std::size_t nextExcluded = 0;
    for (int row = 1; row <= n; ++row) {
        while (nextExcluded < Request.Exclude.size() && Request.Exclude[nextExcluded] < row)
            ++nextExcluded;
        if (nextExcluded < Request.Exclude.size() && Request.Exclude[nextExcluded] == row) continue;
        const DataLine& l = lines[static_cast<std::size_t>(row - 1)];
        const int k = ++d.N;
        const std::string message = CollectRow(l.X, l.Y, row, options, background, d.X[k], d.Y[k]);
        if (!message.empty()) {
            Error = "line " + std::to_string(l.LineNo) + ": " + message;
            return false;
        }
    }
    if (d.N < 2) {
        Error = TooFewPairsText;
        return false;
    }
    Data = std::move(d);
    return true;
}

std::string PlotFileFor(const CliFitRequest& Request, const std::string& Name) {
    std::string stem = Name;
    const std::size_t slash = stem.find_last_of('/');
    if (slash != std::string::npos) stem.erase(0, slash + 1);
    const std::size_t dot = stem.find_last_of('.');
    if (dot != std::string::npos && dot > 0) stem.erase(dot);
    std::string file = Request.PlotFile;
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
    b.Range = !Request.SamplesFile.empty() || !Request.ProfileFile.empty();
    b.RangeLevels.CvLimit = Request.CvLimit;
    b.RangeLevels.Confidence = Request.Confidence;
    b.Samples = Request.Samples;
    b.Precision = !Request.ProfileFile.empty();
    return b;
}

namespace {

std::string PolySizeText(int degree, int points, PolySize size) {
    const std::string head = "--model poly --degree " + std::to_string(degree);
    if (size == PolySize::MoreCoefficientsThanPoints)
        return head + " has " + std::to_string(degree + 1) + " coefficients but there are only " +
               std::to_string(points) + " points";
    return head + " with " + std::to_string(points) + " points is too large: points x (degree + " +
           "1) must be at most " + std::to_string(MaxPolyCells);
}

// Draws the curve (--plot) of a fitted outcome; a failure is told and sets
// the exit status.
void WritePlot(const CliFitRequest& request, const std::string& name, const CliPlotWriter& plot,
               CliOutcome& o) {
    const CliPlotRequest picture{PlotFileFor(request, name), request.PlotWidth, request.PlotHeight,
                                 request.XTitle, request.YTitle};
    std::string error;
    if (!plot) {
        o.Messages.push_back("--plot is not available: this tavelo-fit was built without "
                             "the window's toolkit");
        o.Exit = ExitBadData;
    } else if (!plot(o, picture, error)) {
        o.Messages.push_back(error);
        o.Exit = ExitBadData;
    } else {
        o.PlotWritten = picture.File;
    }
}

} // namespace

CliOutcome FitInputText(const CliFitRequest& Request, const std::string& Name,
                        std::string_view Text, const CliPlotWriter& Plot) {
    CliOutcome o;
    o.Name = Name;
    BatchRequest batch = CliBatchRequest(Request);
    if (!CollectFitText(Text, Request, batch.Data, o.Error)) {
        o.Exit = ExitBadData;
        return o;
    }
    static_cast<BatchResult&>(o) = RunBatchFit(batch);
    o.Messages = o.Warnings;
    if (o.PolyCheck != PolySize::Fits) {
        o.Error = PolySizeText(Request.Degree, batch.Data.N, o.PolyCheck);
        return o;
    }
    o.Messages.insert(o.Messages.end(), o.FitMessages.begin(), o.FitMessages.end());
    if (!CurveAvailable(o.Fit.Status)) return o;
    // The messages in the order the window would give them: the curve is drawn
    // right after the fit, before the report.
    if (!Request.PlotFile.empty()) WritePlot(Request, Name, Plot, o);
    if (Request.Report && !o.HasReport) o.Messages.push_back(o.ReportMessage);
    o.Messages.insert(o.Messages.end(), o.RangeMessages.begin(), o.RangeMessages.end());
    WriteProfile(Request, o);
    return o;
}

std::string JsonString(std::string_view Text) {
    std::string out = "\"";
    std::size_t i = 0;
    while (i < Text.size()) {
        const auto c = static_cast<unsigned char>(Text[i]);
        if (c < 0x80) {
            switch (c) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\t':
                out += "\\t";
                break;
            default:
                if (c < 0x20) {
                    char buf[8];
                    std::snprintf(buf, sizeof buf, "\\u%04x", c);
                    out += buf;
                } else {
                    out += static_cast<char>(c);
                }
            }
            ++i;
            continue;
        }
        // A well-formed UTF-8 sequence passes through; anything else becomes U+FFFD.
        int len = 0;
        unsigned cp = 0;
        if (c >= 0xC2 && c <= 0xDF) {
            len = 2;
            cp = c & 0x1Fu;
        } else if (c >= 0xE0 && c <= 0xEF) {
            len = 3;
            cp = c & 0x0Fu;
        } else if (c >= 0xF0 && c <= 0xF4) {
            len = 4;
            cp = c & 0x07u;
        }
        bool ok = len > 0 && i + static_cast<std::size_t>(len) <= Text.size();
        for (int k = 1; ok && k < len; ++k) {
            const auto cc = static_cast<unsigned char>(Text[i + static_cast<std::size_t>(k)]);
            ok = (cc & 0xC0u) == 0x80u;
            cp = (cp << 6) | (cc & 0x3Fu);
        }
        if (ok) // overlong forms, surrogates and values beyond U+10FFFF are not UTF-8
            ok = !(len == 3 && cp < 0x800) && !(len == 4 && (cp < 0x10000 || cp > 0x10FFFF)) &&
                 !(cp >= 0xD800 && cp <= 0xDFFF);
        if (ok) {
            out.append(Text.substr(i, static_cast<std::size_t>(len)));
            i += static_cast<std::size_t>(len);
        } else {
            out += "\xEF\xBF\xBD";
            ++i;
        }
    }
    out += '"';
    return out;
}

std::string FormatFitJson(const CliFitRequest& Request, const CliOutcome& O) {
    std::ostringstream o;
    o << "{\"file\": " << JsonString(O.Name) << ", \"exit_status\": " << O.Exit;
    if (!O.HasFit) {
        o << ", \"error\": " << JsonString(O.Error) << ", \"messages\": [";
        for (std::size_t k = 0; k < O.Messages.size(); ++k)
            o << (k ? ", " : "") << JsonString(O.Messages[k]);
        o << "]}";
        return o.str();
    }
    const FitResult& f = O.Fit;
    o << ", \"model\": " << JsonString(CliModelName(Request)) << ", \"model_code\": " << f.ModelCode
      << ", \"status\": \"" << FitStatusToken(f.Status)
      << "\", \"status_text\": " << JsonString(DescribeFitStatus(f.Status))
      << ", \"converged\": " << (f.Status == FitStatus::Fitted ? "true" : "false")
      << ", \"notice\": " << (NeedsNonConvergenceNotice(f.Status) ? "true" : "false")
      << ", \"code\": " << f.DriverCode << ", \"messages\": [";
    for (std::size_t k = 0; k < O.Messages.size(); ++k)
        o << (k ? ", " : "") << JsonString(O.Messages[k]);
    o << "]";
    if (!CurveAvailable(f.Status)) {
        o << ", \"n\": " << O.Data.N << "}";
        return o.str();
    }
    o << ", \"first_param\": " << f.FirstParam << ", \"last_param\": " << f.LastParam
      << ", \"params\": [";
    for (int j = 0; j <= f.LastParam && j < static_cast<int>(f.Params.size()); ++j)
        o << (j ? ", " : "") << Num17(f.Params[j]);
    o << "], \"rss\": " << (O.HasRss ? Num17(O.Rss) : "null") << ", \"n\": " << O.Data.N;
    if (f.ModelCode == ModelCodeLogitLog) o << ", \"od0\": " << Num17(f.OD0);
    if (f.ModelCode == ModelCodeSpline) o << ", \"knots\": " << f.SplineKnots.size();
    o << ", \"stats\": ";
    if (f.HasStatistics) {
        o << "{\"residual_variance\": " << Num17(f.Stats.ResidualVariance)
          << ", \"r_squared\": " << Num17(f.Stats.RSquared)
          << ", \"adjusted_r_squared\": " << Num17(f.Stats.AdjustedRSquared)
          << ", \"f_ratio\": " << Num17(f.Stats.FRatio)
          << ", \"f_probability\": " << Num17(f.Stats.FProbability) << "}, \"std_errors\": [";
        for (int j = f.FirstParam; j <= f.LastParam; ++j)
            o << (j > f.FirstParam ? ", " : "") << Num17(f.StdErrors[j]);
        o << "]";
    } else {
        o << "null, \"std_errors\": null";
    }
    if (!Request.YToX.empty()) AppendConversionsJson(o, "y_to_x", O.YToX);
    if (!Request.XToY.empty()) AppendConversionsJson(o, "x_to_y", O.XToY);
    if (Request.Report) o << ", \"report\": " << (O.HasReport ? JsonString(O.Report) : "null");
    if (!Request.PlotFile.empty())
        o << ", \"plot\": " << (O.PlotWritten.empty() ? "null" : JsonString(O.PlotWritten));
    if (O.HasRange) o << ", " << FormatRangeJsonMembers(O.Range);
    o << "}";
    return o.str();
}

std::string FormatFitSummary(const CliFitRequest& Request, const CliOutcome& O) {
    if (!O.HasFit || !CurveAvailable(O.Fit.Status)) return {};
    const FitResult& f = O.Fit;
    std::ostringstream o;
    const ModelRow& row = ModelRowOfItem(f.Item);
    if (Request.Poly)
        o << "Model: poly (polynomial of degree " << Request.Degree << ")\n";
    else
        o << "Model: " << row.CliName << " (" << row.Label << ")\n";
    o << "Status: " << DescribeFitStatus(f.Status);
    if (f.ModelCode != ModelCodeSpline && f.ModelCode != ModelCodeLogitLog)
        o << " (driver code " << f.DriverCode << ")";
    o << "\n";
    o << "Points: " << O.Data.N << "\n";
    if (f.ModelCode == ModelCodeSpline) {
        o << "Knots: " << f.SplineKnots.size() << "\n";
    } else {
        if (f.ModelCode == ModelCodeLogitLog) o << "OD0: " << NumShort(f.OD0) << "\n";
        o << "Parameters:\n";
        const int last = f.ModelCode == ModelCodeLogitLog ? 1 : f.LastParam;
        const auto names = ParamNames(f.Item, last);
        for (int j = 0; j <= last && j < static_cast<int>(f.Params.size()); ++j) {
            const std::string name = j < static_cast<int>(names.size()) ? names[j] : "";
            o << "  [" << j << "] " << name << " = " << NumShort(f.Params[j]);
            if (j < f.FirstParam)
                o << "  (not fitted)";
            else if (f.HasStatistics)
                o << "  +/- " << NumShort(f.StdErrors[j]);
            o << "\n";
        }
    }
    if (O.HasRss) o << "Residual sum of squares: " << NumShort(O.Rss) << "\n";
    if (f.HasStatistics) {
        o << "Residual variance: " << NumShort(f.Stats.ResidualVariance) << "\n";
        o << "r^2: " << NumShort(f.Stats.RSquared)
          << "   adjusted r^2: " << NumShort(f.Stats.AdjustedRSquared) << "\n";
        o << "F: " << NumShort(f.Stats.FRatio) << "   P(F): " << NumShort(f.Stats.FProbability)
          << "\n";
    }
    if (O.HasReport) o << "Report:\n" << O.Report;
    if (!O.PlotWritten.empty()) o << "Plot: " << O.PlotWritten << "\n";
    // The conversion lists as the window shows them: input, tab, result.
    if (!Request.YToX.empty()) {
        o << "Y to X:\n";
        for (const CliConversion& c : O.YToX)
            o << c.Input << "\t" << c.Result << "\n";
    }
    if (!Request.XToY.empty()) {
        o << "X to Y:\n";
        for (const CliConversion& c : O.XToY)
            o << c.Input << "\t" << c.Result << "\n";
    }
    if (O.HasRange) o << "\n" << FormatRangeSummary(O.Range);
    return o.str();
}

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
         "  --confidence PCT   level of the sample intervals (default 95)\n"
         "  --profile FILE     draw the precision profile into a PNG file\n"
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
         "model, model_code, status (fitted, singular_step, no_spread_in_x,\n"
         "start_line_failed, damping_too_large, iteration_limit, decomposition_failed,\n"
         "refused, arithmetic_fault), status_text, converged (true only for fitted),\n"
         "notice (the calculator shows its non-convergence notice), code (the fit\n"
         "driver's result), messages; when a curve exists also first_param, last_param,\n"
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
         "bad usage. With several inputs: 1 when any input gave 1, else 3 when any gave 3.\n";
    return o.str();
}

namespace {

// What one input prints.
struct Printed {
    std::string Out;
    std::string Err;
    int Exit = ExitFitDone;
};

Printed RunOneInput(const CliFitRequest& request, const std::string& file, std::istream& in,
                    const CliPlotWriter& plot) {
    const bool fromStdin = file.empty() || file == "-";
    const std::string name = fromStdin ? StdinName : file;
    std::string text, error;
    const bool read =
        fromStdin ? ReadInputStream(in, text, error) : ReadInputFile(file, text, error);
    CliOutcome outcome;
    outcome.Name = name;
    if (!read) {
        outcome.Exit = ExitBadData;
        outcome.Error = error;
    } else {
        try {
            outcome = FitInputText(request, name, text, plot);
        } catch (const std::bad_alloc&) {
            outcome = CliOutcome{};
            outcome.Name = name;
            outcome.Exit = ExitBadData;
            outcome.Error = "out of memory";
        }
    }
    Printed p;
    p.Exit = outcome.Exit;
    // The read error already names the file.
    const std::string prefix = "tavelo-fit: " + (read ? name + ": " : std::string());
    if (!outcome.Error.empty()) p.Err += prefix + outcome.Error + "\n";
    for (const std::string& m : outcome.Messages)
        p.Err += "tavelo-fit: " + name + ": " + m + "\n";
    if (request.Json)
        p.Out = FormatFitJson(request, outcome);
    else {
        p.Out = FormatFitSummary(request, outcome);
        if (request.Files.size() > 1 && !p.Out.empty()) p.Out = "File: " + name + "\n" + p.Out;
    }
    return p;
}

} // namespace

int RunTaveloFit(const std::vector<std::string>& Args, std::istream& In, std::ostream& Out,
                 std::ostream& Err, const CliPlotWriter& Plot) {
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
    if (!LoadSamples(request, error)) {
        Err << "tavelo-fit: " << error << "\n";
        return ExitBadData;
    }
    std::vector<std::string> files = request.Files;
    if (files.empty()) files.push_back("-");
    const std::size_t count = files.size();
    const bool array = request.Json && count > 1;

    // The engine keeps the state of a fit per thread, so inputs are fitted side
    // by side: one worker per core unless --jobs says otherwise.
    const std::size_t wanted = request.Jobs > 0
                                   ? static_cast<std::size_t>(request.Jobs)
                                   : std::max<std::size_t>(1, std::thread::hardware_concurrency());
    const std::size_t workers = std::min(wanted, count);

    int worst = ExitFitDone;
    std::size_t printedCount = 0;
    auto print = [&](const Printed& p) {
        if (array) Out << (printedCount == 0 ? "[\n" : ",\n");
        Out << p.Out;
        if (request.Json && !array) Out << "\n";
        Err << p.Err;
        ++printedCount;
        if (p.Exit == ExitBadData)
            worst = ExitBadData;
        else if (p.Exit == ExitNotConverged && worst == ExitFitDone)
            worst = ExitNotConverged;
    };

    if (workers <= 1) {
        for (const std::string& f : files)
            print(RunOneInput(request, f, In, Plot));
    } else {
        // Workers take the next input; the results are printed in input order as
        // soon as each one's predecessors are printed.
        std::vector<Printed> done(count);
        std::vector<char> ready(count, 0);
        std::mutex lock;
        std::condition_variable changed;
        std::atomic<std::size_t> next{0};
        std::vector<std::thread> pool;
        for (std::size_t w = 0; w < workers; ++w)
            pool.emplace_back([&] {
                for (std::size_t i = next++; i < count; i = next++) {
                    Printed p = RunOneInput(request, files[i], In, Plot);
                    std::lock_guard<std::mutex> guard(lock);
                    done[i] = std::move(p);
                    ready[i] = 1;
                    changed.notify_all();
                }
            });
        for (std::size_t i = 0; i < count; ++i) {
            std::unique_lock<std::mutex> guard(lock);
            changed.wait(guard, [&] { return ready[i] != 0; });
            Printed p = std::move(done[i]);
            guard.unlock();
            print(p);
        }
        for (auto& t : pool)
            t.join();
    }
    if (array) Out << "\n]\n";
    return worst;
}

} // namespace tavelo
