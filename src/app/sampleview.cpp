// Conversion marks and the sample results view over the batch fit's
// working-range analysis.
#include "app/sampleview.h"

#include "app/clipboard.h"
#include "app/numtext.h"

#include <algorithm>
#include <cmath>

namespace tavelo {

namespace {

// A concentration counts as at a limit up to this relative distance, as the
// working range's own flags do: results printed as equal are not marked.
constexpr double LimitTolerance = 1e-9;

// True only when x lies below the limit by more than LimitTolerance of the limit's size; with
// limit 10, x must be under 10 - 1e-8. At a limit of 0 the margin is 0, so any negative x counts.
bool Below(double x, double limit) {
    return x < limit - LimitTolerance * std::fabs(limit);
}
// The mirror of Below: x must exceed the limit by more than the same relative margin.
bool Above(double x, double limit) {
    return x > limit + LimitTolerance * std::fabs(limit);
}

// Takes a fraction and writes it as a percentage: 0.2 gives FormatSignificant(20).
std::string Percent(double fraction) {
    return FormatSignificant(100.0 * fraction);
}

// An interval's end as the batch tool writes it; "-" without an interval.
std::string IntervalEnd(const ConcentrationInterval& interval, bool lower, double lowestStandard) {
    // Only the end chosen by `lower` is written. Its open flag and the lowest standard go on to
    // IntervalEndText.
    if (interval.Method == IntervalMethod::None) return "-";
    return lower ? IntervalEndText(interval.LowerOpen, interval.Lower, lowestStandard)
                 : IntervalEndText(interval.UpperOpen, interval.Upper, lowestStandard);
}

// Gives one caption for each listed flag. Any other value gives an empty string.
std::string FlagCaption(SampleFlag flag) {
    switch (flag) {
    case SampleFlag::InRange:
        return "在工作范围内";
    case SampleFlag::IntervalOpenBelow:
        return "区间下端超出标准品";
    case SampleFlag::IntervalOpenAbove:
        return "区间上端超出标准品";
    case SampleFlag::IntervalOpenBoth:
        return "区间两端超出标准品";
    case SampleFlag::BelowLloq:
        return "低于定量下限";
    case SampleFlag::AboveUloq:
        return "高于定量上限";
    case SampleFlag::NoWorkingRange:
        return "无工作范围";
    case SampleFlag::NotComputable:
        return "无法计算";
    case SampleFlag::BelowStandards:
        return "低于最低标准品";
    case SampleFlag::AboveStandards:
        return "高于最高标准品";
    case SampleFlag::WithinStandards:
        return "在标准品范围内";
    }
    return "";
}

// When the range report is unavailable, it yields one line with the report's message. Otherwise it
// gives the variance function, the confidence level with t and degrees of freedom, the working
// range, and then the report's warnings. The batch's own range messages come last in both cases.
std::vector<std::string> SummaryLines(const BatchResult& batch) {
    const RangeReport& rep = batch.Range;
    std::vector<std::string> lines;
    if (!rep.Available) {
        lines.push_back("精密度、区间和工作范围不可用：" + rep.Message);
    } else {
        const VarianceFunction& vf = rep.Variance;
        // The exponent counts as given only when no plates were used. Any other power function is
        // shown with its standard error and the number of standard levels.
        if (vf.Power && vf.ThetaGiven && vf.Plates == 0)
            lines.push_back("方差函数：SD ∝ 均值^" + FormatSignificant(vf.Theta) +
                            "（给定指数），σ² = " + FormatSignificant(vf.Sigma2));
        else if (vf.Power)
            lines.push_back("方差函数：SD ∝ 均值^" + FormatSignificant(vf.Theta) + "（标准误 " +
                            FormatSignificant(vf.ThetaSe) + "，来自 " + std::to_string(vf.Levels) +
                            " 个有复孔的标准品水平），σ² = " + FormatSignificant(vf.Sigma2));
        else
            lines.push_back("方差函数：常数，σ² = " + FormatSignificant(vf.Sigma2) +
                            (vf.Note.empty() ? std::string() : "（" + vf.Note + "）"));
        lines.push_back("置信度 " + Percent(rep.Settings.Confidence) + " %，t = " +
                        FormatSignificant(rep.T) + "，自由度 " + std::to_string(rep.Df));
        const WorkingRange& wr = rep.Range;
        const std::string limit = "工作范围（CV ≤ " + Percent(rep.Settings.CvLimit) + " %）：";
        // Without a working range it states the standards' span and the lowest CV reached, which
        // is the smallest CV over that span.
        if (wr.Found)
            lines.push_back(limit + "LLOQ " + FormatSignificant(wr.Lloq) +
                            (wr.LloqAtStandard ? "（最低标准品）" : "") + "，ULOQ " +
                            FormatSignificant(wr.Uloq) +
                            (wr.UloqAtStandard ? "（最高标准品）" : "") + "；最低CV " +
                            Percent(wr.MinCv) + " %，在 " + FormatSignificant(wr.MinCvAt));
        else
            lines.push_back(limit + "无：标准品 " + FormatSignificant(rep.LowestStandard) + " 到 " +
                            FormatSignificant(rep.HighestStandard) + " 之间CV至少 " +
                            Percent(wr.MinCv) + " %");
        for (const std::string& warning : rep.Warnings)
            lines.push_back("注意：" + warning);
    }
    for (const std::string& message : batch.RangeMessages)
        lines.push_back("注意：" + message);
    return lines;
}

// Sample rows are built even when the range report is unavailable. SampleOutside runs parallel to
// SampleRows, and StandardFlagged runs parallel to StandardRows.
void FillTables(SampleView& view) {
    const RangeReport& rep = view.Batch.Range;
    // The interval's level is in the summary; the narrow captions leave room for the flag.
    view.SampleHeader = {"样品", "孔数", "均值", "浓度", "CV%", "下限", "上限", "标志"};
    int index = 0;
    for (const SampleResult& s : rep.Samples) {
        ++index;
        view.SampleRows.push_back(
            {std::to_string(index), std::to_string(s.Responses.size()),
             s.HasMean ? FormatSignificant(s.Mean) : "-",
             s.HasConcentration ? FormatSignificant(s.Concentration) : "-",
             s.HasCv ? Percent(s.Cv) : "-", IntervalEnd(s.Interval, true, rep.LowestStandard),
             IntervalEnd(s.Interval, false, rep.LowestStandard), SampleFlagCaption(s)});
        // Every flag except InRange and WithinStandards marks the row as outside.
        view.SampleOutside.push_back(s.Flag != SampleFlag::InRange &&
                                     s.Flag != SampleFlag::WithinStandards);
    }
    // Without a report the standards table stays empty, header included.
    if (!rep.Available) return;
    view.StandardHeader = {"浓度", "均值", "孔数", "反算浓度", "回收率%", "标志"};
    for (const StandardRecovery& s : rep.Standards) {
        std::string flag = "正常";
        // A flagged standard with a back-calculation names the tolerance it passed. One without a
        // back-calculation is marked as not computable.
        if (s.Flagged)
            flag = s.HasBackCalc ? "超出 ±" + FormatSignificant(s.TolerancePct) + " %" : "无法计算";
        view.StandardRows.push_back({FormatSignificant(s.X), FormatSignificant(s.Mean),
                                     std::to_string(s.Count),
                                     s.HasBackCalc ? FormatSignificant(s.BackCalc) : "-",
                                     s.HasBackCalc ? FormatSignificant(s.RecoveryPct) : "-", flag});
        view.StandardFlagged.push_back(s.Flagged);
    }
}

} // namespace

// CvLimit is set in every case. Ends come only from standards whose X untransforms to a finite
// value away from zero. The first such standard sets both ends and later ones widen them.
// Standards 0, 2 and 50 give lowest 2 and highest 50.
TrustLimits ComputeTrustLimits(const FitResult& fit, const BatchPoints& standards,
                               const CollectOptions& options, const RangeSettings& settings) {
    TrustLimits limits;
    limits.CvLimit = settings.CvLimit;
    for (int i = 1; i <= standards.N; ++i) {
        double x = standards.X[i];
        if (!UntransformValue(x, options.XTransform) || !std::isfinite(x) ||
            std::fabs(x) <= ZeroConcentrationTolerance)
            continue;
        limits.LowestStandard = limits.HasStandards ? std::min(limits.LowestStandard, x) : x;
        limits.HighestStandard = limits.HasStandards ? std::max(limits.HighestStandard, x) : x;
        limits.HasStandards = true;
    }
    // With a transformed X or no curve, the result holds only the standards' span and no working
    // range.
    if (options.XTransform != TransformNone || !CurveAvailable(fit.Status)) return limits;
    const RangeReport range =
        AnalyseWorkingRange(fit, standards.X, standards.Y, standards.N, {}, settings);
    // The range is copied only when the analysis is available and actually found one.
    if (range.Available && range.Range.Found) {
        limits.HasWorkingRange = true;
        limits.Lloq = range.Range.Lloq;
        limits.Uloq = range.Range.Uloq;
    }
    return limits;
}

// Non-finite concentrations are skipped. Reasons keep the order in which they first appear.
std::string ExtrapolationReason(const std::vector<double>& concentrations,
                                const TrustLimits& limits) {
    std::vector<std::string> reasons;
    // Reasons are compared by text, so many concentrations past the same limit give one reason.
    auto add = [&reasons](const std::string& reason) {
        if (std::find(reasons.begin(), reasons.end(), reason) == reasons.end())
            reasons.push_back(reason);
    };
    const std::string cv = "（CV > " + Percent(limits.CvLimit) + " %）";
    for (double x : concentrations) {
        if (!std::isfinite(x)) continue;
        if (limits.HasStandards && Below(x, limits.LowestStandard))
            add("外推：低于最低非零标准品 " + FormatSignificant(limits.LowestStandard));
        if (limits.HasStandards && Above(x, limits.HighestStandard))
            add("外推：高于最高标准品 " + FormatSignificant(limits.HighestStandard));
        // A range end at the standard's end (the range clamped there) says no more.
        const bool belowStandards = limits.HasStandards && Below(x, limits.LowestStandard);
        const bool aboveStandards = limits.HasStandards && Above(x, limits.HighestStandard);
        // The LLOQ reason is dropped when x is already below the standards and the LLOQ is not
        // above the lowest standard. With lowest standard 2, LLOQ 2 and x 1, only the standards'
        // reason is given. With an LLOQ of 3, both reasons are given.
        if (limits.HasWorkingRange && Below(x, limits.Lloq) &&
            !(belowStandards && !Above(limits.Lloq, limits.LowestStandard)))
            add("低于定量下限 LLOQ " + FormatSignificant(limits.Lloq) + cv);
        // The ULOQ check mirrors this against the highest standard.
        if (limits.HasWorkingRange && Above(x, limits.Uloq) &&
            !(aboveStandards && !Below(limits.Uloq, limits.HighestStandard)))
            add("高于定量上限 ULOQ " + FormatSignificant(limits.Uloq) + cv);
    }
    std::string text;
    // The reasons are joined by the full-width semicolon, with no separator before the first.
    for (const std::string& reason : reasons)
        text += (text.empty() ? "" : "；") + reason;
    return text;
}

std::string SampleFlagCaption(const SampleResult& s) {
    std::string flag = FlagCaption(s.Flag);
    // A high replicate CV is shown with its value when there is one. Otherwise the note says
    // either that the mean is 0 or that the CV is out of numeric range.
    if (s.ReplicateCvHigh)
        flag += s.HasReplicateCv ? "；复孔CV " + Percent(s.ReplicateCv) + " %"
                : s.Mean == 0.0  ? std::string("；复孔CV无定义（均值为0）")
                                 : std::string("；复孔CV超出数值范围");
    if (s.Interval.Method == IntervalMethod::LogDelta) flag += "；区间为对数delta近似";
    return flag;
}

bool ReadSampleLevels(const std::string& cvLimitText, const std::string& confidenceText,
                      const std::string& decimalSeparator, RangeSettings& levels,
                      std::string& Error) {
    double cv = 0.0;
    // The negated comparison also rejects NaN. The bounds are exclusive, so 0 and 100 fail.
    if (!TryReadNumber(cvLimitText, cv, decimalSeparator) || !(cv > 0.0 && cv < 100.0)) {
        Error = "CV限应为大于0、小于100的百分数。";
        return false;
    }
    double level = 0.0;
    // Confidence bounds are inclusive. `levels` is written only after both checks pass, so on
    // failure it is unchanged.
    if (!TryReadNumber(confidenceText, level, decimalSeparator) ||
        !(level >= MinConfidencePercent && level <= MaxConfidencePercent)) {
        Error = "置信度应为50到99.9999之间的百分数。";
        return false;
    }
    // Stored as fractions: 20 becomes 0.2.
    levels.CvLimit = cv / 100.0;
    levels.Confidence = level / 100.0;
    return true;
}

// The X transform is refused before the samples text is read. The batch result is stored in the
// view even when it has no range. Ok is set only after that check, and the summary and tables are
// filled only then.
SampleView RunSampleView(const SampleViewRequest& request) {
    SampleView view;
    if (request.Options.XTransform != TransformNone) {
        view.Error = "样品结果按输入的浓度报告：X数据列不能变换。";
        return view;
    }
    BatchRequest batch;
    if (!ParseSampleText(request.SamplesText, batch.Samples, view.Error)) return view;
    if (batch.Samples.empty()) {
        view.Error = "请输入样品的响应值：每行一个样品，复孔以Tab或空格分隔。";
        return view;
    }
    batch.Data = request.Standards;
    batch.Model = request.Model;
    batch.Settings = request.Settings;
    batch.Options = request.Options;
    // Both the working-range analysis and precision are requested, because the summary and tables
    // read their results.
    batch.Range = true;
    batch.RangeLevels = request.Levels;
    batch.Precision = true;
    view.Batch = RunBatchFit(batch);
    if (!view.Batch.HasRange) {
        view.Error = "没有可用的曲线。";
        return view;
    }
    view.Ok = true;
    view.Summary = SummaryLines(view.Batch);
    FillTables(view);
    return view;
}

// Gives empty text when the view is not Ok. Only the sample table is copied, not the summary or
// the standards.
std::string SampleTableCopyText(const SampleView& view) {
    std::string text;
    auto line = [&text](const std::vector<std::string>& cells) {
        for (std::size_t k = 0; k < cells.size(); ++k) {
            // The separator goes between cells, never before the first or after the last.
            if (k > 0) text += ClipboardFieldSeparator;
            text += cells[k];
        }
        text += ClipboardLineEnd;
    };
    if (!view.Ok) return text;
    line(view.SampleHeader);
    for (const std::vector<std::string>& row : view.SampleRows)
        line(row);
    return text;
}

} // namespace tavelo
