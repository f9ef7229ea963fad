/*
 * Tests the special functions: GammaFunc, LnGammaAbs, SignOfGamma, IncompleteBeta, FisherUpperTail
 * and StudentQuantile. Edge and closed-form cases run through the shared ScalarCase table. Sweeps
 * then compare Gamma and ln|Gamma| with std::tgamma and std::lgamma, and the F tail and incomplete
 * beta with a high-precision reference file. Further checks cover the identity I_x(a, b) +
 * I_{1-x}(b, a) = 1, the report when the continued fraction cannot converge, and Student t
 * quantiles. Most checks demand both an acceptable MathErrorCode and no pending fault flags.
 */
#include "numeric/fspec.h"

#include <gtest/gtest.h>

#include <cfenv>
#include <cmath>
#include <fstream>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "numeric/fmath.h"
#include "numeric/scalar_cases.h"

namespace tavelo {
namespace {

// Gamma poles carry a sign: -1 and -1001 give +MaxNum, while 0 and -2 give -MaxNum. IncompleteBeta
// clamps x outside [0, 1] to 0 or 1 with FDomain. The polynomial case is exact: 6·0.4²·0.6² +
// 4·0.4³·0.6 + 0.4⁴ = 0.5248. With 2 and 2 degrees of freedom the F tail is 1/(1 + F), 0.25 at F =
// 3.
const ScalarCase specialCases[] = {
    {"GammaOfFive", [] { return GammaFunc(5.0); }, 24.0, 0, FOk},
    {"GammaOfHalfIsRootPi", [] { return GammaFunc(0.5); }, 1.7724538509055160, 4.5e-16, FOk},
    {"GammaOfTwo", [] { return GammaFunc(2.0); }, 1.0, 0, FOk},
    {"GammaAboveMaxGamOverflows", [] { return GammaFunc(172.0); }, MaxNum, 0, FOverflow},
    {"GammaPoleMinusOneIsPositive", [] { return GammaFunc(-1.0); }, MaxNum, 0, FSingularity},
    {"GammaPoleMinusTwoIsNegative", [] { return GammaFunc(-2.0); }, -MaxNum, 0, FSingularity},
    {"GammaPoleZeroIsNegative", [] { return GammaFunc(0.0); }, -MaxNum, 0, FSingularity},
    {"GammaPoleMinusThousandOne", [] { return GammaFunc(-1001.0); }, MaxNum, 0, FSingularity},
    {"GammaOfTinyArgumentOverflows", [] { return GammaFunc(1e-310); }, MaxNum, 0, FOverflow},
    {"GammaFarBelowMinusMaxGamUnderflowsToZero", [] { return GammaFunc(-200.5); }, 0.0, 0, FOk},
    {"GammaOfNegativeInfinityIsAPole",
     [] { return GammaFunc(-std::numeric_limits<double>::infinity()); }, -MaxNum, 0, FSingularity},
    {"LnGammaPole", [] { return LnGammaAbs(-3.0); }, MaxNum, 0, FSingularity},
    {"LnGammaPoleZero", [] { return LnGammaAbs(0.0); }, MaxNum, 0, FSingularity},
    {"LnGammaAboveLimitOverflows", [] { return LnGammaAbs(3e305); }, MaxNum, 0, FOverflow},
    {"LnGammaAtLimit", [] { return LnGammaAbs(2.556348E+305); }, 1.7951366714594412e308, 1e-15,
     FOk},
    {"LnGammaOfOneIsZero", [] { return LnGammaAbs(1.0); }, 0.0, 0, FOk},
    {"LnGammaOfTinyArgument", [] { return LnGammaAbs(1e-310); }, 713.80137882815417, 1e-15, FOk},
    {"IncompleteBetaAtZero", [] { return IncompleteBeta(2.0, 3.0, 0.0); }, 0.0, 0, FOk},
    {"IncompleteBetaAtOne", [] { return IncompleteBeta(2.0, 3.0, 1.0); }, 1.0, 0, FOk},
    {"IncompleteBetaAboveOne", [] { return IncompleteBeta(2.0, 3.0, 1.5); }, 1.0, 0, FDomain},
    {"IncompleteBetaBelowZero", [] { return IncompleteBeta(2.0, 3.0, -0.5); }, 0.0, 0, FDomain},
    {"IncompleteBetaZeroShape", [] { return IncompleteBeta(0.0, 3.0, 0.5); }, 0.0, 0, FDomain},
    {"IncompleteBetaNegativeShape", [] { return IncompleteBeta(2.0, -1.0, 0.5); }, 0.0, 0, FDomain},
    {"IncompleteBetaPolynomialCase", [] { return IncompleteBeta(2.0, 3.0, 0.4); }, 0.5248, 1e-15,
     FOk},
    // Power series summed as (s + t1) + 1/a; the expected value is the correctly rounded
    // I_x(a, b) from a 50-digit evaluation, which the other grouping misses by two units.
    {"IncompleteBetaPowerSeriesSumsInOrder",
     [] { return IncompleteBeta(0.25, 0.265625, 0.4326171875); }, 0.48967009424696106, 0, FOk},
    {"IncompleteBetaNearOneIsBelowOne", [] { return IncompleteBeta(1.0, 50.0, 0.9); },
     0.9999999999999998, 0, FOk},
    {"FisherSymmetricMedian", [] { return FisherUpperTail(1, 1, 1.0); }, 0.5, 1e-15, FOk},
    {"FisherAtZeroIsDomainError", [] { return FisherUpperTail(2, 10, 0.0); }, 0.0, 0, FDomain},
    {"FisherZeroDegreesOfFreedom", [] { return FisherUpperTail(0, 10, 2.0); }, 0.0, 0, FDomain},
    {"FisherNegativeDegreesOfFreedom", [] { return FisherUpperTail(3, -1, 2.0); }, 0.0, 0, FDomain},
    {"FisherAtInfinity",
     [] { return FisherUpperTail(3, 4, std::numeric_limits<double>::infinity()); }, 0.0, 0, FOk},
    {"FisherTwoDegreesClosedForm", [] { return FisherUpperTail(2, 2, 3.0); }, 0.25, 1e-15, FOk},
    {"FisherRatioNearTheTopOfTheRangeDoesNotOverflow", [] { return FisherUpperTail(3, 4, MaxNum); },
     0.0, 0, FOk},
    {"FisherRatioNearTheTopOfTheRangeOneDenominatorDegree",
     [] { return FisherUpperTail(2, 1, 1e308); }, std::sqrt(5e-309), 1e-9, FOk},
};

TEST(SpecialFunctionTest, ResultsErrorCodesAndNoFaultFlags) {
    for (const auto& c : specialCases)
        ExpectScalarCase(c, FUnderflow); // every one of them resets the code
}

// Matches the parity of the truncated argument. -0.5 and 0 truncate to 0, which is even, giving
// -1. -1.5 truncates to -1, which is odd, giving +1. -1e300 is an even integer, giving -1.
// Positive arguments give +1.
TEST(SpecialFunctionTest, SignOfGammaFollowsTheParityOfTheTruncation) {
    EXPECT_EQ(SignOfGamma(3.5), 1);
    EXPECT_EQ(SignOfGamma(-0.5), -1);
    EXPECT_EQ(SignOfGamma(-1.5), 1);
    EXPECT_EQ(SignOfGamma(-2.5), -1);
    EXPECT_EQ(SignOfGamma(0.0), -1);
    EXPECT_EQ(SignOfGamma(-1e300), -1);
}

// Arguments over the whole range: small, on both sides of the reduction
// limits, negative non-integers (including the reflection region) and up to
// the largest argument.
std::vector<double> GammaArguments() {
    std::vector<double> xs = {
        1e-8,    -1e-8,   0.03125, -0.03125, 0.0312501, 0.1,     0.999, 1.0001, 2.5,    2.9999,
        12.9999, 13.0,    13.01,   33.9,     34.1,      100.25,  170.5, 171.0,  171.6,  -0.5,
        -1.5,    -2.0001, -12.5,   -13.0001, -13.5,     -33.999, -34.5, -100.3, -170.7, -171.5};
    // About 290 extra points: (171.6 + 39.827) / 0.731 is about 289.2, with x accumulated by
    // repeated addition.
    for (double x = -40.0 + 0.173; x < 171.6; x += 0.731)
        xs.push_back(x);
    return xs;
}

TEST(SpecialFunctionTest, GammaAgreesWithTheCLibrary) {
    // Kept only for the printed summary; pass or fail is decided point by point.
    double worst = 0.0;
    for (double x : GammaArguments()) {
        SCOPED_TRACE(x);
        // Cleared before each call so the flag check sees this call alone.
        std::feclearexcept(FE_ALL_EXCEPT);
        const double got = GammaFunc(x);
        EXPECT_EQ(MathErrorCode, FOk);
        EXPECT_EQ(std::fetestexcept(FaultFlags), 0);
        const double ref = std::tgamma(x);
        // Relative difference; none of the arguments is a pole, so the reference is finite.
        const double err = std::fabs(got - ref) / std::fabs(ref);
        worst = std::max(worst, err);
        EXPECT_LE(err, 1e-13);
    }
    std::printf("GammaFunc: largest relative difference from tgamma %.3g\n", worst);
}

TEST(SpecialFunctionTest, LnGammaAbsAgreesWithTheCLibrary) {
    std::vector<double> xs = GammaArguments();
    // Adds points where Gamma itself would overflow but its logarithm does not, and large negative
    // non-integers.
    for (double x : {200.5, 1e4, 3.3e9, 2e10, 1e100, -200.5, -1234.567, -1e10 - 0.5})
        xs.push_back(x);
    double worst = 0.0;
    for (double x : xs) {
        SCOPED_TRACE(x);
        std::feclearexcept(FE_ALL_EXCEPT);
        const double got = LnGammaAbs(x);
        EXPECT_EQ(MathErrorCode, FOk);
        EXPECT_EQ(std::fetestexcept(FaultFlags), 0);
        const double ref = std::lgamma(x);
        // Absolute near the zeros of ln|Gamma| (x = 1, 2 and between negative
        // integers), relative elsewhere.
        const double err = std::fabs(got - ref) / std::max(1.0, std::fabs(ref));
        worst = std::max(worst, err);
        EXPECT_LE(err, 1e-13);
    }
    std::printf("LnGammaAbs: largest difference from lgamma %.3g\n", worst);
}

struct ReferenceRow {
    char kind; // 'F': arguments nu1, nu2, f; 'B': arguments a, b, x
    double arg1, arg2, arg3, reference;
};

std::vector<ReferenceRow> ReadReference() {
    // If the file cannot be opened, getline fails at once and no rows are read, which the
    // row-count ASSERT below catches.
    std::ifstream in(std::string(TAVELO_TEST_DATA_DIR) + "/fisher_reference.tsv");
    std::vector<ReferenceRow> rows;
    std::string line;
    while (std::getline(in, line)) {
        // Blank lines and lines starting with '#' carry no data.
        if (line.empty() || line[0] == '#') continue;
        std::istringstream fields(line);
        ReferenceRow r{};
        fields >> r.kind >> r.arg1 >> r.arg2 >> r.arg3 >> r.reference;
        // A row is kept only if all five fields parsed.
        if (fields) rows.push_back(r);
    }
    return rows;
}

// Reference: the F upper tail and I_x(a, b) at 60 digits, over degrees of
// freedom 1..200 and F from 0.01 to 1000 (tests/data/tools).
TEST(SpecialFunctionTest, FisherUpperTailAndIncompleteBetaAgreeWithTheReferenceTable) {
    const std::vector<ReferenceRow> rows = ReadReference();
    // A missing or truncated table fails here instead of passing with few or no checks.
    ASSERT_GT(rows.size(), 11000u);
    double worstF = 0.0, worstB = 0.0, worstModerateB = 0.0;
    std::string worstFRow, worstBRow;
    int checked = 0;
    for (const auto& r : rows) {
        std::feclearexcept(FE_ALL_EXCEPT);
        // Starts from a stale FUnderflow, so afterwards either FOk or a left-over or real
        // FUnderflow is accepted.
        MathErrorCode = FUnderflow;
        // The degrees of freedom are stored as doubles and truncated to int for FisherUpperTail.
        const double got = r.kind == 'F' ? FisherUpperTail(static_cast<int>(r.arg1),
                                                           static_cast<int>(r.arg2), r.arg3)
                                         : IncompleteBeta(r.arg1, r.arg2, r.arg3);
        std::ostringstream name;
        name.precision(17);
        name << r.kind << "(" << r.arg1 << ", " << r.arg2 << ", " << r.arg3 << ")";
        EXPECT_EQ(std::fetestexcept(FaultFlags), 0) << name.str();
        EXPECT_TRUE(MathErrorCode == FOk || MathErrorCode == FUnderflow) << name.str();
        // References at or below 1e-300 are too small for a relative check; the result only has to
        // be tiny too.
        if (r.reference <= 1e-300) {
            EXPECT_LE(got, 1e-290) << name.str();
            continue;
        }
        ++checked;
        // Shapes of several hundred (beyond what degrees of freedom up to 200
        // give) need a few hundred continued-fraction steps, whose rounding
        // reaches about 1.1e-13; they are held to 2e-13.
        const bool largeShape = r.kind == 'B' && std::max(r.arg1, r.arg2) > 200.0;
        const double err = std::fabs(got - r.reference) / r.reference;
        EXPECT_LE(err, largeShape ? 2e-13 : 1e-13)
            << name.str() << " = " << got << ", reference " << r.reference;
        // Tracked apart so the summary also shows the error on shapes of at most 200.
        if (r.kind == 'B' && !largeShape) worstModerateB = std::max(worstModerateB, err);
        // Binds to the accumulator for this row's kind, so one update serves both kinds.
        double& worst = r.kind == 'F' ? worstF : worstB;
        if (err > worst) {
            worst = err;
            (r.kind == 'F' ? worstFRow : worstBRow) = name.str();
        }
    }
    std::printf("FisherUpperTail: largest relative error %.3g at %s\n", worstF, worstFRow.c_str());
    std::printf("IncompleteBeta: largest relative error %.3g at %s; %.3g with shapes <= 200\n",
                worstB, worstBRow.c_str(), worstModerateB);
    std::printf("%d reference values checked\n", checked);
}

TEST(SpecialFunctionTest, IncompleteBetaIsComplementaryUnderExchange) {
    // I_x(a, b) + I_{1-x}(b, a) = 1 for x whose complement is exact.
    const double shapes[] = {0.3, 1.0, 2.5, 11.0, 80.0};
    const double xs[] = {0.0625, 0.25, 0.5, 0.75, 0.9375};
    for (double a : shapes)
        for (double b : shapes)
            for (double x : xs) {
                // Each x is a multiple of 1/16, so 1.0 - x is exact and the two terms describe
                // complementary tails.
                const double sum = IncompleteBeta(a, b, x) + IncompleteBeta(b, a, 1.0 - x);
                EXPECT_NEAR(sum, 1.0, 1e-14) << a << " " << b << " " << x;
            }
}

TEST(SpecialFunctionTest, ContinuedFractionReportsPrecisionLossWhenItCannotConverge) {
    // Shapes this large need far more than 401 steps near the mean.
    MathErrorCode = FOk;
    // The result must still be finite even though convergence failed and the code says
    // FPrecisionLoss.
    const double got = IncompleteBeta(1e12, 1e12, 0.5);
    EXPECT_EQ(MathErrorCode, FPrecisionLoss);
    EXPECT_TRUE(std::isfinite(got));
}

// Each expected value is the two-sided quantile for the level, held to a relative tolerance of
// 1e-9.
TEST(StudentQuantile, MatchesReferenceQuantiles) {
    struct Row {
        int Df;
        double Confidence;
        double T; // scipy.stats.t.ppf(0.5 + confidence/2, df)
    };
    const Row rows[] = {{1, 0.95, 12.706204736432095},
                        {30, 0.95, 2.0422724563012373},
                        {5, 0.99, 4.032142983557536},
                        {12, 0.90, 1.782287555649159},
                        {200, 0.95, 1.9718962236316089}};
    for (const Row& r : rows)
        EXPECT_NEAR(StudentQuantile(r.Df, r.Confidence), r.T, 1e-9 * r.T) << r.Df;
    // The ends of the levels the batch tool accepts (50 % and 99.9999 %), against
    // the quantile of the same double level found by bisection on the incomplete
    // beta function in 40-digit arithmetic (mpmath).
    const Row ends[] = {{1, 0.5, 1.0},
                        {1, 0.999999, 636619.77234875132},
                        {2, 0.5, 0.81649658092772603},
                        {2, 0.999999, 999.99924998546591},
                        {5, 0.5, 0.72668684380042265},
                        {5, 0.999999, 28.478473462819561},
                        {30, 0.5, 0.68275569332129255},
                        {30, 0.999999, 6.1190756203738998},
                        {1000, 0.5, 0.67473516460700944},
                        {1000, 0.999999, 4.9222895234238255}};
    for (const Row& r : ends)
        EXPECT_NEAR(StudentQuantile(r.Df, r.Confidence), r.T, 1e-9 * r.T)
            << r.Df << " at " << r.Confidence;
    // Zero degrees of freedom and a level of exactly 1 both return 0 instead of an infinite
    // quantile.
    EXPECT_EQ(StudentQuantile(0, 0.95), 0.0);
    EXPECT_EQ(StudentQuantile(10, 1.0), 0.0);
    std::feclearexcept(FE_ALL_EXCEPT);
    // With one degree of freedom the quantile is cot(π·1e-15/2), about 2/(π·1e-15), or 6.4e14.
    EXPECT_GT(StudentQuantile(1, 1.0 - 1e-15), 1e14); // far out in the tail, still bounded
    // Only the fault flags are checked; inexact and underflow may be raised on the way.
    EXPECT_EQ(std::fetestexcept(FE_INVALID | FE_DIVBYZERO | FE_OVERFLOW), 0);
}

} // namespace
} // namespace tavelo
