/*
 * Turns one CliOutcome into the tool's per-input outputs: FormatFitJson writes a single JSON
 * object and FormatFitSummary writes the text summary. Both append into TextOut, which writes
 * strings, characters and integers, so fractional numbers pass through NumShort (10 digits) or
 * JsonNumber (17 digits). What appears depends on the outcome: without a fit, only the error and
 * messages; without a curve, output stops at the point count; parts the request did not ask for
 * are left out. When a working range exists, its text comes last, and the head built so far is
 * inserted in front of it.
 */
#include "cli/output.h"

#include "cli/json.h"
#include "cli/rangeoutput.h"

#include "app/modeltable.h"

#include <charconv>
#include <concepts>
#include <string_view>
#include <utility>

namespace tavelo {

namespace {

// Ten significant digits for reading, e.g. 0.1 + 0.2 prints as 0.3 rather than
// 0.30000000000000004.
std::string NumShort(double v) {
    return GeneralNumber(v, 10);
}

// The text of one output, appended piece by piece as an output stream would
// write it in the classic locale (whole numbers in decimal), without a stream.
// Numbers with a fraction go through NumShort or JsonNumber; streaming one
// directly does not compile.
class TextOut {
public:
    // Room for a whole fit's JSON object or summary, grown once at most.
    TextOut() { text_.reserve(1024); }
    TextOut& operator<<(std::string_view text) {
        text_ += text;
        return *this;
    }
    TextOut& operator<<(const char* text) { return *this << std::string_view(text); }
    TextOut& operator<<(const std::string& text) { return *this << std::string_view(text); }
    // Char and bool are kept out of the integer template, so a char is written as its character
    // and not as its code.
    TextOut& operator<<(char c) {
        text_ += c;
        return *this;
    }
    template <std::integral Whole>
    requires(!std::same_as<Whole, bool> && !std::same_as<Whole, char>) TextOut&
    operator<<(Whole value) {
        // The longest 64-bit value is 20 characters, with a sign or as unsigned, so to_chars
        // cannot run out of room and its pointer is used unchecked.
        char buf[24];
        const auto end = std::to_chars(buf, buf + sizeof buf, value).ptr;
        text_.append(buf, end);
        return *this;
    }
    // The rvalue form moves the buffer out, so std::move(o).str() returns without a copy; the
    // const form lends the head for insertion.
    std::string str() && { return std::move(text_); }
    const std::string& str() const& { return text_; }

private:
    std::string text_;
};

// The summary's names of P0..last: the model table's, "b<index>" where it has none.
std::vector<std::string> ParamNames(int item, int last) {
    // The table row supplies names only for indices 0 to 4. A null entry there, or any index from
    // 5 up, gets b<i>, e.g. index 6 gives "b6".
    const ModelRow& row = ModelRowOfItem(item);
    std::vector<std::string> names;
    for (int i = 0; i <= last; ++i) {
        const char* name = i < 5 ? row.ParamNames[static_cast<std::size_t>(i)] : nullptr;
        // Appended rather than "b" + to_string: g++ 12 warns of an overlap there (-Wrestrict).
        std::string numbered = "b";
        numbered += std::to_string(i);
        names.push_back(name != nullptr ? std::string(name) : numbered);
    }
    return names;
}

void AppendConversionsJson(TextOut& o, const char* key, const std::vector<CliConversion>& list) {
    // Gives `, "key": [...]` with one {"input", "result"} object per conversion, and a comma only
    // before the second and later objects; an empty list writes [].
    o << ", \"" << key << "\": [";
    for (std::size_t k = 0; k < list.size(); ++k)
        o << (k ? ", " : "") << "{\"input\": " << JsonString(list[k].Input)
          << ", \"result\": " << JsonString(list[k].Result) << "}";
    o << "]";
}

} // namespace

std::string FormatFitJson(const CliFitRequest& Request, const CliOutcome& O) {
    TextOut o;
    // File and exit status come first in every shape, so an input that failed still reports its
    // status.
    o << "{\"file\": " << JsonString(O.Name) << ", \"exit_status\": " << O.Exit;
    // Without a fit the object is just file, status, error and messages, with no model keys.
    if (!O.HasFit) {
        o << ", \"error\": " << JsonString(O.Error) << ", \"messages\": [";
        for (std::size_t k = 0; k < O.Messages.size(); ++k)
            o << (k ? ", " : "") << JsonString(O.Messages[k]);
        o << "]}";
        return std::move(o).str();
    }
    const FitResult& f = O.Fit;
    o << ", \"model\": " << JsonString(CliModelName(Request)) << ", \"model_code\": " << f.ModelCode
      << ", \"weights\": " << JsonString(WeightingName(f.Weights)) << ", \"status\": \""
      << FitStatusToken(f.Status)
      << "\", \"status_text\": " << JsonString(DescribeFitStatus(f.Status))
      << ", \"converged\": " << JsonBool(f.Status == FitStatus::Fitted)
      << ", \"notice\": " << JsonBool(NeedsNonConvergenceNotice(f.Status))
      << ", \"code\": " << f.DriverCode << ", \"start\": " << JsonString(f.Start)
      << ", \"at_family_limit\": " << JsonBool(f.AtFamilyLimit) << ", \"messages\": [";
    for (std::size_t k = 0; k < O.Messages.size(); ++k)
        o << (k ? ", " : "") << JsonString(O.Messages[k]);
    o << "]";
    // A status with no curve ends after the messages with the point count: no parameters, rss or
    // stats.
    if (!CurveAvailable(f.Status)) {
        o << ", \"n\": " << O.Data.N << "}";
        return std::move(o).str();
    }
    o << ", \"first_param\": " << f.FirstParam << ", \"last_param\": " << f.LastParam
      << ", \"params\": [";
    // Parameters run from index 0, including those below FirstParam, up to LastParam and capped at
    // the vector's size. Standard errors below start at FirstParam.
    for (int j = 0; j <= f.LastParam && j < static_cast<int>(f.Params.size()); ++j)
        o << (j ? ", " : "") << JsonNumber(f.Params[j]);
    o << "], \"rss\": " << (O.HasRss ? JsonNumber(O.Rss) : "null") << ", \"n\": " << O.Data.N;
    // od0 appears only for logit-log and the knot count only for the spline.
    if (f.ModelCode == ModelCodeLogitLog) o << ", \"od0\": " << JsonNumber(f.OD0);
    if (f.ModelCode == ModelCodeSpline) o << ", \"knots\": " << f.SplineKnots.size();
    o << ", \"stats\": ";
    if (f.HasStatistics) {
        o << "{\"residual_variance\": " << JsonNumber(f.Stats.ResidualVariance)
          << ", \"r_squared\": " << JsonNumber(f.Stats.RSquared)
          << ", \"adjusted_r_squared\": " << JsonNumber(f.Stats.AdjustedRSquared)
          << ", \"f_ratio\": " << JsonNumber(f.Stats.FRatio)
          << ", \"f_probability\": " << JsonNumber(f.Stats.FProbability) << "}, \"std_errors\": [";
        for (int j = f.FirstParam; j <= f.LastParam; ++j)
            o << (j > f.FirstParam ? ", " : "") << JsonNumber(f.StdErrors[j]);
        o << "]";
    } else {
        o << "null, \"std_errors\": null";
    }
    // Conversions, report, plot and profile keys appear only when the request asked for them. Plot
    // and profile are null when asked for but not written, which tells a failed drawing from one
    // never requested.
    if (!Request.YToX.empty()) AppendConversionsJson(o, "y_to_x", O.YToX);
    if (!Request.XToY.empty()) AppendConversionsJson(o, "x_to_y", O.XToY);
    if (Request.Report) o << ", \"report\": " << (O.HasReport ? JsonString(O.Report) : "null");
    if (!Request.PlotFile.empty())
        o << ", \"plot\": " << (O.PlotWritten.empty() ? "null" : JsonString(O.PlotWritten));
    if (!Request.ProfileFile.empty())
        o << ", \"profile\": "
          << (O.ProfileWritten.empty() ? "null" : JsonString(O.ProfileWritten));
    // Without a working range the object closes here.
    if (!O.HasRange) {
        o << "}";
        return std::move(o).str();
    }
    // The working range's members can be long (one object per sample): the
    // head goes in front of them instead of both being copied once more.
    o << ", ";
    std::string text = FormatRangeJsonMembers(O.Range);
    text.insert(0, o.str());
    text += "}";
    return text;
}

std::string FormatFitSummary(const CliFitRequest& Request, const CliOutcome& O) {
    // An empty string when there is no fit or no curve; the summary has nothing to say then.
    if (!O.HasFit || !CurveAvailable(O.Fit.Status)) return {};
    const FitResult& f = O.Fit;
    TextOut o;
    const ModelRow& row = ModelRowOfItem(f.Item);
    // A polynomial shows the degree taken from the request; other models show the table row's
    // command-line name and label.
    if (Request.Poly)
        o << "Model: poly (polynomial of degree " << Request.Degree << ")\n";
    else
        o << "Model: " << row.CliName << " (" << row.Label << ")\n";
    if (f.Weights != Weighting::None) o << "Weights: " << WeightingName(f.Weights) << "\n";
    o << "Status: " << DescribeFitStatus(f.Status);
    // The driver code is left out for the spline and logit-log.
    if (f.ModelCode != ModelCodeSpline && f.ModelCode != ModelCodeLogitLog)
        o << " (driver code " << f.DriverCode << ")";
    o << "\n";
    o << "Points: " << O.Data.N << "\n";
    if (f.ModelCode == ModelCodeSpline) {
        o << "Knots: " << f.SplineKnots.size() << "\n";
    } else {
        if (f.ModelCode == ModelCodeLogitLog) o << "OD0: " << NumShort(f.OD0) << "\n";
        o << "Parameters:\n";
        // For logit-log only [0] and [1] are listed, whatever LastParam holds; OD0 has its own
        // line above.
        const int last = f.ModelCode == ModelCodeLogitLog ? 1 : f.LastParam;
        const auto names = ParamNames(f.Item, last);
        for (int j = 0; j <= last && j < static_cast<int>(f.Params.size()); ++j) {
            const std::string name = j < static_cast<int>(names.size()) ? names[j] : "";
            o << "  [" << j << "] " << name << " = " << NumShort(f.Params[j]);
            // A parameter below FirstParam is marked not fitted and gets no error. The others show
            // a standard error only when statistics exist.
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
    // Only a written curve plot is named here; the profile file has no line in the summary.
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
    if (!O.HasRange) return std::move(o).str();
    // A blank line separates the range summary from the fit above.
    o << "\n";
    std::string text = FormatRangeSummary(O.Range); // long: one line per sample
    // The head goes in front of the long range text, so the range text is not copied again.
    text.insert(0, o.str());
    return text;
}

} // namespace tavelo
