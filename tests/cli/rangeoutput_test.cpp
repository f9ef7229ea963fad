// The working range's summary and JSON members, as tavelo-fit writes them: the
// numbers of an analysed range, what is said when there is none, and the one
// JSON string escaper of the tool for the range's texts.
#include "cli/json.h"
#include "cli/rangeoutput.h"

#include "app/fitcommand.h"
#include "app/modeltable.h"
#include "app/points.h"
#include "app/workingrange.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tavelo {
namespace {

TEST(RangeOutput, AnalysedRangeInTheSummaryAndTheJson) {
    Points p = ReadPoints("dnase1.tsv");
    const FitResult fit = TightFit("4pl", p);
    ASSERT_EQ(fit.Status, FitStatus::Fitted);
    const RangeReport rep = AnalyseWorkingRange(fit, p.X, p.Y, p.N, {{0.5}, {1.95}, {2.5}}, {});
    ASSERT_TRUE(rep.Available) << rep.Message;

    const std::string json = FormatRangeJsonMembers(rep);
    for (const char* member :
         {"\"range_available\": true, ",
          "\"working_range\": {\"rule\": \"profile\", \"found\": true",
          "\"variance_function\": {\"kind\": \"power\"", "\"lloq\": 0.07153369",
          "\"flag\": \"above ULOQ\"", "\"concentration\": null, \"cv\": null, \"interval\": null"})
        EXPECT_NE(json.find(member), std::string::npos) << member << "\n" << json;
    EXPECT_TRUE(json.ends_with("}]")) << json; // the samples close the members

    const std::string summary = FormatRangeSummary(rep);
    for (const char* line :
         {"Variance function: SD proportional to mean^", "Working range (CV <= 20 %): LLOQ 0.0715",
          "\nSamples:\n", "   3     1          2.5            -"})
        EXPECT_NE(summary.find(line), std::string::npos) << line << "\n" << summary;
}

TEST(RangeOutput, NoRangeIsSaidInBothForms) {
    Points p = ReadPoints("relaxin1.tsv");
    const FitResult fit = TightFit("4pl", p);
    const RangeReport none = AnalyseWorkingRange(fit, p.X, p.Y, p.N, {{20.0}}, {});
    ASSERT_TRUE(none.Available);
    EXPECT_NE(FormatRangeSummary(none).find("Working range (CV <= 20 %): none"), std::string::npos);
    EXPECT_NE(FormatRangeJsonMembers(none).find("\"found\": false, \"cv_limit\": 0.2000000000000000"
                                                "1, \"lloq\": null, \"uloq\": null"),
              std::string::npos)
        << FormatRangeJsonMembers(none);

    FitResult spline;
    spline.Item = ModelItemOfName("spline");
    spline.ModelCode = ModelCodeSpline;
    spline.Status = FitStatus::Fitted;
    const RangeReport unavailable = AnalyseWorkingRange(spline, p.X, p.Y, p.N, {}, {});
    ASSERT_FALSE(unavailable.Available);
    EXPECT_EQ(FormatRangeSummary(unavailable),
              "Working range: not available: " + unavailable.Message + "\n");
    EXPECT_EQ(FormatRangeJsonMembers(unavailable),
              "\"range_available\": false, \"range_message\": " + JsonString(unavailable.Message) +
                  ", \"samples\": []");
}

// What the edges look like in both forms: no mean for a sample without wells,
// an undefined replicate CV, open ends of an interval beyond the standards,
// the exponent's standard error and the warnings.
TEST(RangeOutput, EdgesAreSaidAsSuch) {
    Points p = ReadPoints("dnase1.tsv");
    const FitResult fit = TightFit("4pl", p);
    RangeReport rep = AnalyseWorkingRange(fit, p.X, p.Y, p.N, {{}, {0.5, -0.5}, {0.5}}, {});
    ASSERT_TRUE(rep.Available) << rep.Message;
    rep.Warnings.push_back("a warning");
    rep.Samples[2].Interval = {IntervalMethod::LogDelta, rep.LowestStandard, rep.HighestStandard,
                               true, true};

    const struct {
        const char* Summary;
        const char* Json;
    } rows[] = {
        {"(standard error 0.144597, from 8 replicated", "\"theta_se\": 0.1445971325611"},
        {"Warning: a warning\n", "\"range_warnings\": [\"a warning\"]"},
        {"   1     0            -            -", "{\"responses\": [], \"mean\": null"},
        {"below LLOQ; replicate CV undefined (mean 0)",
         "\"replicate_cv\": null, \"replicate_cv_high\": true"},
        {"<0.0488281 .. >12.5 (delta)", "\"lower\": null, \"upper\": null, \"lower_open\": true, "
                                        "\"upper_open\": true, \"method\": \"log-delta\""},
    };
    const std::string summary = FormatRangeSummary(rep);
    const std::string json = FormatRangeJsonMembers(rep);
    for (const auto& r : rows) {
        EXPECT_NE(summary.find(r.Summary), std::string::npos) << r.Summary << "\n" << summary;
        EXPECT_NE(json.find(r.Json), std::string::npos) << r.Json << "\n" << json;
    }
}

// The range's texts go through the tool's one escaper: a line break is \n, as
// in every other string of the tool's JSON.
TEST(RangeOutput, TextsUseTheToolsJsonEscapes) {
    RangeReport rep;
    rep.Message = "line\nbreak \"quoted\" \xFF";
    EXPECT_EQ(FormatRangeJsonMembers(rep),
              "\"range_available\": false, \"range_message\": \"line\\nbreak \\\"quoted\\\" "
              "\xEF\xBF\xBD\", \"samples\": []");
}

} // namespace
} // namespace tavelo
