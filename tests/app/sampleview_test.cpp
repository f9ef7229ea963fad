#include "app/sampleview.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace tavelo {
namespace {

TrustLimits Limits(bool withRange) {
    TrustLimits limits;
    limits.HasStandards = true;
    limits.LowestStandard = 0.05;
    limits.HighestStandard = 12.5;
    limits.HasWorkingRange = withRange;
    limits.Lloq = 0.07;
    limits.Uloq = 10;
    limits.CvLimit = 0.2;
    return limits;
}

TEST(ExtrapolationReason, NamesEveryLimitAConcentrationPasses) {
    struct Case {
        const char* Name;
        std::vector<double> X;
        bool WithRange;
        std::vector<const char*> Said; // empty: not marked
    };
    const std::vector<Case> cases = {
        {"Inside", {1.0}, true, {}},
        {"NoConcentration", {}, true, {}},
        {"BelowTheLowestStandard", {0.01}, false, {"低于最低非零标准品 0.05"}},
        {"BelowBothLowEnds", {0.01}, true, {"低于最低非零标准品 0.05", "低于定量下限 LLOQ 0.07"}},
        {"BetweenStandardAndLloq", {0.06}, true, {"低于定量下限 LLOQ 0.07（CV > 20 %）"}},
        {"BetweenStandardAndLloqWithoutRange", {0.06}, false, {}},
        {"AboveTheUloqOnly", {11}, true, {"高于定量上限 ULOQ 10"}},
        {"AboveTheTopStandard", {20}, true, {"高于最高标准品 12.5", "ULOQ 10"}},
        {"AtTheRangeUpToRounding", {0.07 * (1 - 1e-12), 10 * (1 + 1e-12)}, true, {}},
        {"AtTheStandardsUpToRounding", {0.05 * (1 - 1e-12), 12.5 * (1 + 1e-12)}, false, {}},
        {"JustBeyondRounding", {0.05 * (1 - 1e-7)}, false, {"低于最低非零标准品"}},
        {"OneOfThreeRootsOutside", {-3, 1, 2}, false, {"低于最低非零标准品"}},
        {"NotFiniteIsNoConcentration", {std::nan("")}, true, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        const std::string reason = ExtrapolationReason(c.X, Limits(c.WithRange));
        EXPECT_EQ(reason.empty(), c.Said.empty()) << reason;
        for (const char* said : c.Said)
            EXPECT_NE(reason.find(said), std::string::npos) << reason;
    }
    // A working range clamped to the top standard adds nothing to its reason.
    TrustLimits clamped = Limits(true);
    clamped.Uloq = clamped.HighestStandard;
    EXPECT_EQ(ExtrapolationReason({20}, clamped), "外推：高于最高标准品 12.5");
    EXPECT_EQ(ExtrapolationReason({0.06}, clamped), "低于定量下限 LLOQ 0.07（CV > 20 %）");
    // Each reason once, however many roots pass it.
    const std::string twice = ExtrapolationReason({20, 30}, Limits(false));
    EXPECT_EQ(twice, "外推：高于最高标准品 12.5");
}

TEST(ReadSampleLevels, AcceptsTheToolsLevelsOnly) {
    struct Case {
        const char* Name;
        const char* Cv;
        const char* Level;
        const char* Separator;
        bool Ok;
        double CvLimit, Confidence;
    };
    const std::vector<Case> cases = {
        {"Defaults", "20", "95", ".", true, 0.20, 0.95},
        {"DecimalComma", "12,5", "99,9", ",", true, 0.125, 0.999},
        {"HighestLevel", "99.9", "99.9999", ".", true, 0.999, 0.999999},
        {"CvOfZero", "0", "95", ".", false, 0, 0},
        {"CvOfHundred", "100", "95", ".", false, 0, 0},
        {"LevelBelowFifty", "20", "49.9", ".", false, 0, 0},
        {"LevelTooClose", "20", "99.99991", ".", false, 0, 0},
        {"NotANumber", "twenty", "95", ".", false, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        RangeSettings levels;
        std::string error;
        ASSERT_EQ(ReadSampleLevels(c.Cv, c.Level, c.Separator, levels, error), c.Ok) << error;
        if (!c.Ok) {
            EXPECT_FALSE(error.empty());
            continue;
        }
        EXPECT_DOUBLE_EQ(levels.CvLimit, c.CvLimit);
        EXPECT_DOUBLE_EQ(levels.Confidence, c.Confidence);
    }
}

TEST(ComputeTrustLimits, TakesTheStandardsInTheUnitsTypedWithoutZeros) {
    // Standards collected through the square-root transform of X, zero included.
    BatchPoints standards;
    standards.X = {0, 0, std::sqrt(0.5), std::sqrt(2.0), 2};
    standards.Y = {0, 0.1, 0.2, 0.4, 0.8};
    standards.N = 4;
    FitResult fit;
    fit.ModelCode = 0;
    fit.Status = FitStatus::Fitted;
    fit.Params = {0.1, 0.2, 0, 0, 0};
    CollectOptions options;
    options.XTransform = TransformSqrt;
    const TrustLimits limits = ComputeTrustLimits(fit, standards, options, RangeSettings{});
    ASSERT_TRUE(limits.HasStandards);
    EXPECT_NEAR(limits.LowestStandard, 0.5, 1e-12);
    EXPECT_NEAR(limits.HighestStandard, 4, 1e-12);
    // A working range is stated for concentrations as typed only.
    EXPECT_FALSE(limits.HasWorkingRange);

    SampleViewRequest request;
    request.Standards = standards;
    request.Options = options;
    request.SamplesText = "0.3\n";
    const SampleView view = RunSampleView(request);
    EXPECT_FALSE(view.Ok);
    EXPECT_NE(view.Error.find("X数据列"), std::string::npos);
    EXPECT_EQ(SampleTableCopyText(view), "");
}

} // namespace
} // namespace tavelo
