#include "cli/rangeoutput.h"

#include "app/numtext.h"
#include "cli/json.h"

#include <cmath>
#include <cstdio>

namespace tavelo {

std::string FormatRangeSummary(const RangeReport& rep) {
    std::string out;
    char buf[256];
    if (!rep.Available) {
        out += "Working range: not available: " + rep.Message + "\n";
    } else {
        const VarianceFunction& vf = rep.Variance;
        if (vf.Power && vf.ThetaGiven && vf.Plates == 0)
            out += "Variance function: SD proportional to mean^" + FormatSignificant(vf.Theta) +
                   " (exponent given), sigma^2 = " + FormatSignificant(vf.Sigma2) + "\n";
        else if (vf.Power)
            out += "Variance function: SD proportional to mean^" + FormatSignificant(vf.Theta) +
                   " (standard error " + FormatSignificant(vf.ThetaSe) + ", from " +
                   std::to_string(vf.Levels) + " replicated standard levels" +
                   (vf.ThetaGiven ? " pooled over " + std::to_string(vf.Plates) + " plates" : "") +
                   "), sigma^2 = " + FormatSignificant(vf.Sigma2) + "\n";
        else
            out += "Variance function: constant, sigma^2 = " + FormatSignificant(vf.Sigma2) +
                   (vf.Note.empty() ? std::string() : " (" + vf.Note + ")") + "\n";
        for (const std::string& warning : rep.Warnings)
            out += "Warning: " + warning + "\n";
        std::snprintf(buf, sizeof buf, "Confidence %s %%, t = %s with %d degrees of freedom\n",
                      FormatSignificant(100.0 * rep.Settings.Confidence).c_str(),
                      FormatSignificant(rep.T).c_str(), rep.Df);
        out += buf;
        const WorkingRange& wr = rep.Range;
        const std::string limit = FormatSignificant(100.0 * rep.Settings.CvLimit);
        const bool calibrators = rep.Settings.Rule == RangeRule::Calibrators;
        const std::string title =
            calibrators ? "Working range (calibrators recovering within 20 %, 25 % at the ends, "
                          "CV <= " +
                              limit + " %): "
                        : "Working range (CV <= " + limit + " %): ";
        if (wr.Found)
            out += title + "LLOQ " + FormatSignificant(wr.Lloq) +
                   (wr.LloqAtStandard ? " (lowest standard)" : "") + ", ULOQ " +
                   FormatSignificant(wr.Uloq) + (wr.UloqAtStandard ? " (highest standard)" : "") +
                   "; lowest CV " + FormatSignificant(100.0 * wr.MinCv) + " % at " +
                   FormatSignificant(wr.MinCvAt) + "\n";
        else if (calibrators)
            out += title + "none: no two neighbouring standards qualify\n";
        else
            out += title + "none: the CV is at least " + FormatSignificant(100.0 * wr.MinCv) +
                   " % between the standards " + FormatSignificant(rep.LowestStandard) + " and " +
                   FormatSignificant(rep.HighestStandard) + "\n";
        out += "\nStandards, back-calculated from the mean response of each level:\n";
        std::snprintf(buf, sizeof buf, "%12s %12s %12s %10s %8s  %s\n", "conc", "mean", "back-calc",
                      "recovery%", "CV%", "flag");
        out += buf;
        for (const StandardRecovery& s : rep.Standards) {
            std::snprintf(
                buf, sizeof buf, "%12s %12s %12s %10s %8s  %s\n", FormatSignificant(s.X).c_str(),
                FormatSignificant(s.Mean).c_str(),
                s.HasBackCalc ? FormatSignificant(s.BackCalc).c_str() : "-",
                s.HasBackCalc ? FormatSignificant(s.RecoveryPct).c_str() : "-",
                s.HasCv ? FormatSignificant(100.0 * s.Cv).c_str() : "-",
                s.Flagged ? (s.HasBackCalc
                                 ? ("outside +-" + FormatSignificant(s.TolerancePct) + " %").c_str()
                                 : "not computable")
                          : "ok");
            out += buf;
        }
    }
    if (rep.Samples.empty()) return out;
    out += "\nSamples:\n";
    std::snprintf(
        buf, sizeof buf, "%4s %5s %12s %12s %8s %27s  %s\n", "#", "wells", "mean", "conc", "CV%",
        (FormatSignificant(100.0 * rep.Settings.Confidence) + " % interval").c_str(), "flag");
    out += buf;
    int index = 0;
    for (const SampleResult& s : rep.Samples) {
        ++index;
        std::string interval = "-";
        if (s.Interval.Method != IntervalMethod::None)
            interval = IntervalEndText(s.Interval.LowerOpen, s.Interval.Lower, rep.LowestStandard) +
                       " .. " +
                       IntervalEndText(s.Interval.UpperOpen, s.Interval.Upper, rep.LowestStandard) +
                       (s.Interval.Method == IntervalMethod::LogDelta ? " (delta)" : "");
        std::string flag = SampleFlagText(s.Flag);
        if (s.ReplicateCvHigh)
            flag += s.HasReplicateCv
                        ? "; replicate CV " + FormatSignificant(100.0 * s.ReplicateCv) + " %"
                    : s.Mean == 0.0 ? std::string("; replicate CV undefined (mean 0)")
                                    : std::string("; replicate CV beyond range");
        std::snprintf(buf, sizeof buf, "%4d %5zu %12s %12s %8s %27s  %s\n", index,
                      s.Responses.size(), s.HasMean ? FormatSignificant(s.Mean).c_str() : "-",
                      s.HasConcentration ? FormatSignificant(s.Concentration).c_str() : "-",
                      s.HasCv ? FormatSignificant(100.0 * s.Cv).c_str() : "-", interval.c_str(),
                      flag.c_str());
        out += buf;
    }
    return out;
}

std::string FormatRangeJsonMembers(const RangeReport& rep) {
    std::string out;
    // Appended piece by piece: the samples' array is written into `out`
    // directly, so the text is held once, not once more per step.
    auto member = [&](const std::string& name, const std::string& value, bool last = false) {
        out += JsonString(name);
        out += ": ";
        out += value;
        if (!last) out += ", ";
    };
    member("range_available", JsonBool(rep.Available));
    if (!rep.Available) member("range_message", JsonString(rep.Message));
    if (rep.Available) {
        const VarianceFunction& vf = rep.Variance;
        member("variance_function",
               "{\"kind\": " + JsonString(vf.Power ? "power" : "constant") +
                   ", \"theta\": " + JsonNumber(vf.Theta) +
                   ", \"theta_se\": " + JsonNumber(vf.ThetaSe) + ", \"theta_source\": " +
                   JsonString(!vf.ThetaGiven   ? "plate"
                              : vf.Plates == 0 ? "given"
                                               : "pooled") +
                   ", \"pooled_plates\": " + std::to_string(vf.Plates) + ", \"sigma2\": " +
                   JsonNumber(vf.Sigma2) + ", \"replicated_levels\": " + std::to_string(vf.Levels) +
                   ", \"note\": " + JsonString(vf.Note) + "}");
        std::string warnings = "[";
        for (size_t k = 0; k < rep.Warnings.size(); ++k)
            warnings += std::string(k ? ", " : "") + JsonString(rep.Warnings[k]);
        member("range_warnings", warnings + "]");
        member("confidence", JsonNumber(rep.Settings.Confidence));
        member("t", JsonNumber(rep.T));
        member("degrees_of_freedom", std::to_string(rep.Df));
        const WorkingRange& wr = rep.Range;
        member("working_range",
               "{\"rule\": " + JsonString(RangeRuleName(rep.Settings.Rule)) +
                   ", \"found\": " + std::string(JsonBool(wr.Found)) +
                   ", \"cv_limit\": " + JsonNumber(rep.Settings.CvLimit) +
                   ", \"lloq\": " + (wr.Found ? JsonNumber(wr.Lloq) : "null") +
                   ", \"uloq\": " + (wr.Found ? JsonNumber(wr.Uloq) : "null") +
                   ", \"lloq_at_lowest_standard\": " + JsonBool(wr.LloqAtStandard) +
                   ", \"uloq_at_highest_standard\": " + JsonBool(wr.UloqAtStandard) +
                   ", \"min_cv\": " + JsonNumber(wr.MinCv) +
                   ", \"min_cv_at\": " + JsonNumber(wr.MinCvAt) +
                   ", \"lowest_standard\": " + JsonNumber(rep.LowestStandard) +
                   ", \"highest_standard\": " + JsonNumber(rep.HighestStandard) + "}");
        std::string st = "[";
        for (size_t k = 0; k < rep.Standards.size(); ++k) {
            const StandardRecovery& s = rep.Standards[k];
            st += std::string(k ? ", " : "") + "{\"x\": " + JsonNumber(s.X) +
                  ", \"mean\": " + JsonNumber(s.Mean) + ", \"n\": " + std::to_string(s.Count) +
                  ", \"back_calc\": " + (s.HasBackCalc ? JsonNumber(s.BackCalc) : "null") +
                  ", \"recovery_pct\": " + (s.HasBackCalc ? JsonNumber(s.RecoveryPct) : "null") +
                  ", \"tolerance_pct\": " + JsonNumber(s.TolerancePct) +
                  ", \"cv\": " + (s.HasCv ? JsonNumber(s.Cv) : "null") +
                  ", \"flagged\": " + JsonBool(s.Flagged) + "}";
        }
        member("standards", st + "]");
    }
    out += JsonString("samples");
    out += ": [";
    for (size_t k = 0; k < rep.Samples.size(); ++k) {
        const SampleResult& s = rep.Samples[k];
        std::string resp = "[";
        for (size_t w = 0; w < s.Responses.size(); ++w)
            resp += std::string(w ? ", " : "") + JsonNumber(s.Responses[w]);
        resp += "]";
        std::string interval = "null";
        if (s.Interval.Method != IntervalMethod::None)
            interval =
                "{\"lower\": " + (s.Interval.LowerOpen ? "null" : JsonNumber(s.Interval.Lower)) +
                ", \"upper\": " + (s.Interval.UpperOpen ? "null" : JsonNumber(s.Interval.Upper)) +
                ", \"lower_open\": " + JsonBool(s.Interval.LowerOpen) +
                ", \"upper_open\": " + JsonBool(s.Interval.UpperOpen) + ", \"method\": " +
                JsonString(s.Interval.Method == IntervalMethod::Inversion ? "inversion"
                                                                          : "log-delta") +
                "}";
        out +=
            std::string(k ? ", " : "") + "{\"responses\": " + resp +
            ", \"mean\": " + (s.HasMean ? JsonNumber(s.Mean) : "null") +
            ", \"concentration\": " + (s.HasConcentration ? JsonNumber(s.Concentration) : "null") +
            ", \"cv\": " + (s.HasCv ? JsonNumber(s.Cv) : "null") + ", \"interval\": " + interval +
            ", \"flag\": " + JsonString(SampleFlagText(s.Flag)) +
            ", \"replicate_cv\": " + (s.HasReplicateCv ? JsonNumber(s.ReplicateCv) : "null") +
            ", \"replicate_cv_high\": " + JsonBool(s.ReplicateCvHigh) + "}";
    }
    out += "]";
    return out;
}

} // namespace tavelo
