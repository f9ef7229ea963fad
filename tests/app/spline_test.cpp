// Natural cubic spline: knots, merging of replicates, refusal and the rule
// for X = 0, accuracy on many knots, evaluation and the bounded inverse, both
// directly and through the fit command.
#include "app/points.h"
#include "app/spline.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cfenv>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <numeric>
#include <string>
#include <vector>

#include "app/fitcommand.h"
#include "numeric/fpfault.h"

namespace tavelo {
namespace {

constexpr int SplineItem = 9;

FitResult Fit(const std::vector<double>& xs, const std::vector<double>& ys) {
    const Points p = PointsFromColumns(xs, ys);
    FitResult r;
    r.Status = FitStatus::Fitted;
    FitSpline(p.X, p.Y, p.N, r);
    return r;
}

// The power form A3 x^3 + A2 x^2 + A1 x + A0 of interval k and its first two
// derivatives, in extended precision.
long double Power(const SplineSegment& s, long double x) {
    return ((s.A3 * x + s.A2) * x + s.A1) * x + s.A0;
}
long double Slope(const SplineSegment& s, long double x) {
    return (3.0L * s.A3 * x + 2.0L * s.A2) * x + s.A1;
}
long double Curvature(const SplineSegment& s, long double x) {
    return 6.0L * s.A3 * x + 2.0L * s.A2;
}

const std::vector<double> FiveX = {1, 2, 5, 10, 20};
const std::vector<double> FiveY = {0.1, 0.2, 0.45, 0.8, 1.2};

TEST(FitSpline, FiveKnotsInterpolateWithNaturalEndsAndKnownValues) {
    const FitResult r = Fit(FiveX, FiveY);
    ASSERT_EQ(r.Status, FitStatus::Fitted);
    EXPECT_TRUE(r.Messages.empty());
    ASSERT_EQ(r.SplineKnots.size(), 5u);
    ASSERT_EQ(r.SplineCoeffs.size(), 4u);
    for (std::size_t k = 0; k < 5; ++k) {
        SCOPED_TRACE(k);
        EXPECT_EQ(r.SplineKnots[k].X, FiveX[k]);
        EXPECT_EQ(r.SplineKnots[k].Count, 1);
        EXPECT_NEAR(EvaluateSpline(r, FiveX[k]), FiveY[k], 1e-12);
    }
    // The absolute-x power form holds the same cubics: it meets the knots at
    // both ends of each interval and joins with continuous slope and curvature.
    for (std::size_t k = 0; k < 4; ++k) {
        SCOPED_TRACE(k);
        const SplineSegment& s = r.SplineCoeffs[k];
        EXPECT_NEAR(static_cast<double>(Power(s, FiveX[k])), FiveY[k], 1e-12);
        EXPECT_NEAR(static_cast<double>(Power(s, FiveX[k + 1])), FiveY[k + 1], 1e-12);
        if (k + 1 < 4) {
            const SplineSegment& t = r.SplineCoeffs[k + 1];
            EXPECT_NEAR(static_cast<double>(Slope(s, FiveX[k + 1]) - Slope(t, FiveX[k + 1])), 0.0,
                        1e-12);
            EXPECT_NEAR(
                static_cast<double>(Curvature(s, FiveX[k + 1]) - Curvature(t, FiveX[k + 1])), 0.0,
                1e-12);
        }
    }
    EXPECT_NEAR(static_cast<double>(Curvature(r.SplineCoeffs[0], 1.0)), 0.0, 1e-12);
    EXPECT_NEAR(static_cast<double>(Curvature(r.SplineCoeffs[3], 20.0)), 0.0, 1e-12);

    EXPECT_NEAR(EvaluateSpline(r, 3.0), 0.290488, 1e-6);
    EXPECT_NEAR(EvaluateSpline(r, 15.0), 1.036573, 1e-6);
    EXPECT_NEAR(EvaluateSpline(r, 3.0), static_cast<double>(Power(r.SplineCoeffs[1], 3.0)), 1e-13);
}

TEST(FitSpline, OutsideTheKnotsTheEndCubicsAreExtended) {
    const FitResult r = Fit(FiveX, FiveY);
    for (double x : {20.0, 25.0, 40.0})
        EXPECT_NEAR(EvaluateSpline(r, x), static_cast<double>(Power(r.SplineCoeffs[3], x)), 1e-12)
            << x;
    for (double x : {0.5, -3.0})
        EXPECT_NEAR(EvaluateSpline(r, x), static_cast<double>(Power(r.SplineCoeffs[0], x)), 1e-12)
            << x;
    // Each interval runs from its left knot up to the next: just below 5 is
    // interval 1, at 5 interval 2, and both agree there.
    EXPECT_NEAR(EvaluateSpline(r, std::nextafter(5.0, 0.0)), 0.45, 1e-12);
}

TEST(FitSpline, SortsAndMergesReplicatesAgainstTheGroupsFirstX) {
    struct Case {
        const char* name;
        std::vector<double> xs, ys;
        std::vector<SplineKnot> knots;
    };
    const Case cases[] = {
        {"withinToleranceMerges", {5, 2.00000005, 2}, {0.9, 0.3, 0.1}, {{2, 0.2, 2}, {5, 0.9, 1}}},
        {"thirdComparedWithFirstStartsNewKnot",
         {2, 2.00000005, 2.00000015, 5},
         {0.1, 0.3, 0.5, 0.9},
         {{2, 0.2, 2}, {2.00000015, 0.5, 1}, {5, 0.9, 1}}},
        {"exactReplicatesUnsorted",
         {3, 1, 3, 1, 3},
         {0.6, 0.1, 0.8, 0.3, 0.7},
         {{1, 0.2, 2}, {3, 0.7, 3}}},
        {"negativeX", {-1, -2}, {0.4, 0.2}, {{-2, 0.2, 1}, {-1, 0.4, 1}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const FitResult r = Fit(c.xs, c.ys);
        ASSERT_EQ(r.Status, FitStatus::Fitted);
        ASSERT_EQ(r.SplineKnots.size(), c.knots.size());
        ASSERT_EQ(r.SplineCoeffs.size(), c.knots.size() - 1);
        for (std::size_t k = 0; k < c.knots.size(); ++k) {
            EXPECT_EQ(r.SplineKnots[k].X, c.knots[k].X) << k;
            EXPECT_NEAR(r.SplineKnots[k].Y, c.knots[k].Y, 1e-15) << k;
            EXPECT_EQ(r.SplineKnots[k].Count, c.knots[k].Count) << k;
        }
    }
}

// Replicates are summed in the order of the exchange sort by X, which moves
// equal X around; the sums round differently in another order. Data already in
// that order are not exchanged at all, so fitting them must give the same
// knots bit for bit as fitting the shuffled data.
TEST(FitSpline, SumsReplicatesInTheExchangeSortsOrder) {
    std::uint64_t state = 99;
    auto next = [&state](int bound) {
        state = state * 6364136223846793005ULL + 1442695040888963407ULL;
        return static_cast<int>((state >> 33) % static_cast<std::uint64_t>(bound));
    };
    const double responses[] = {1e16, 1.0, -1e16, 3.0, 0.1, 2.0};
    int orderDecided = 0;
    for (int trial = 0; trial < 400; ++trial) {
        const int n = 2 + next(40);
        std::vector<double> xs(static_cast<std::size_t>(n)), ys(xs.size());
        for (std::size_t i = 0; i < xs.size(); ++i) {
            xs[i] = 1.0 + next(3) + (next(4) == 0 ? 5e-8 : 0.0);
            ys[i] = responses[next(6)];
        }
        std::vector<double> sx = xs, sy = ys;
        for (std::size_t i = 0; i + 1 < sx.size(); ++i)
            for (std::size_t j = i + 1; j < sx.size(); ++j)
                if (sx[i] > sx[j]) {
                    std::swap(sx[i], sx[j]);
                    std::swap(sy[i], sy[j]);
                }
        std::vector<double> stable = sy; // the responses in another order of ties
        {
            std::vector<std::size_t> at(xs.size());
            std::iota(at.begin(), at.end(), std::size_t{0});
            std::stable_sort(at.begin(), at.end(),
                             [&](std::size_t a, std::size_t b) { return xs[a] < xs[b]; });
            for (std::size_t i = 0; i < at.size(); ++i)
                stable[i] = ys[at[i]];
        }
        const FitResult shuffled = Fit(xs, ys);
        const FitResult sorted = Fit(sx, sy);
        const FitResult other = Fit(sx, stable);
        ASSERT_EQ(shuffled.Status, sorted.Status) << trial;
        ASSERT_EQ(shuffled.SplineKnots.size(), sorted.SplineKnots.size()) << trial;
        bool differs = false;
        for (std::size_t k = 0; k < sorted.SplineKnots.size(); ++k) {
            ASSERT_EQ(shuffled.SplineKnots[k].X, sorted.SplineKnots[k].X) << trial;
            ASSERT_EQ(shuffled.SplineKnots[k].Y, sorted.SplineKnots[k].Y) << trial;
            ASSERT_EQ(shuffled.SplineKnots[k].Count, sorted.SplineKnots[k].Count) << trial;
            differs = differs || other.SplineKnots[k].Y != sorted.SplineKnots[k].Y;
        }
        orderDecided += differs ? 1 : 0;
    }
    // The data are such that the order of the sums often shows.
    EXPECT_GT(orderDecided, 20);
}

TEST(FitSpline, TwoKnotsGiveTheStraightLine) {
    const FitResult r = Fit({4, 2}, {1.0, 0.5});
    ASSERT_EQ(r.SplineCoeffs.size(), 1u);
    EXPECT_EQ(r.SplineCoeffs[0].A3, 0.0);
    EXPECT_EQ(r.SplineCoeffs[0].A2, 0.0);
    EXPECT_DOUBLE_EQ(r.SplineCoeffs[0].A1, 0.25);
    EXPECT_DOUBLE_EQ(r.SplineCoeffs[0].A0, 0.0);
    EXPECT_DOUBLE_EQ(EvaluateSpline(r, 3.0), 0.75);
    EXPECT_DOUBLE_EQ(EvaluateSpline(r, 10.0), 2.5);
}

TEST(FitSpline, RefusesFewerThanTwoDistinctX) {
    struct Case {
        const char* name;
        std::vector<double> xs, ys;
    };
    const Case cases[] = {
        {"noPoint", {}, {}},
        {"onePoint", {3}, {0.5}},
        {"replicatesOfOneX", {3, 3, 3}, {0.5, 0.6, 0.7}},
        {"withinTolerance", {3, 3.00000009}, {0.5, 0.6}},
        {"oneKnotAtZero", {0, 0}, {1.0, 1.2}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const FitResult r = Fit(c.xs, c.ys);
        EXPECT_EQ(r.Status, FitStatus::Refused);
        ASSERT_EQ(r.Messages.size(), 1u);
        EXPECT_EQ(r.Messages[0].Caption, "错误");
        EXPECT_EQ(r.Messages[0].Text, SplineTooFewKnotsText);
        EXPECT_EQ(r.Messages[0].Icon, MessageIcon::Error);
        EXPECT_TRUE(r.SplineKnots.empty());
        EXPECT_TRUE(r.SplineCoeffs.empty());
        EXPECT_THROW(EvaluateSpline(r, 3.0), ArithmeticFault);
        double x = 0.0;
        EXPECT_FALSE(InvertSpline(r, 0.5, x));
    }
}

TEST(FitSpline, AKnotAtZeroIsADivisionByZero) {
    const std::vector<std::vector<double>> xsets = {
        {0, 1, 2, 5}, {1, 0, 2, 5}, {-3, -1, 0}, {-0.0, 1}, {2, 0, 0, 1}};
    for (const auto& xs : xsets) {
        SCOPED_TRACE(testing::PrintToString(xs));
        const std::vector<double> ys(xs.size(), 0.5);
        const Points p = PointsFromColumns(xs, ys);
        FitResult r;
        try {
            FitSpline(p.X, p.Y, p.N, r);
            ADD_FAILURE() << "no fault";
        } catch (const ArithmeticFault& fault) {
            EXPECT_STREQ(fault.what(), FaultDivByZeroText);
        }
        EXPECT_TRUE(r.SplineKnots.empty());
    }
    // A point near 0 that is not a knot's X does not fault: the knot takes the
    // group's first X.
    const FitResult r = Fit({-5e-8, 0.0, 1.0}, {0.1, 0.3, 0.5});
    ASSERT_EQ(r.Status, FitStatus::Fitted);
    EXPECT_EQ(r.SplineKnots[0].X, -5e-8);
}

// Responses at 127 knots (the table's row limit): a sigmoid centred at
// `centre` with a ripple, so that every interval bends.
std::vector<double> RippledSigmoid(const std::vector<double>& xs, double centre) {
    std::vector<double> ys;
    for (std::size_t k = 0; k < xs.size(); ++k)
        ys.push_back(0.05 + 2.0 / (1.0 + std::pow(xs[k] / centre, -1.3)) +
                     0.02 * ((k % 2) ? 1 : -1));
    return ys;
}

// Solving the interpolation equations in diagonal order without row exchanges
// lost all accuracy long before 127 knots; the spline must still meet every
// knot, and its power form must still be a natural spline with continuous
// slope and curvature (checked where x^3 does not swamp the interval's terms).
TEST(FitSpline, StaysAccurateOnManyKnots) {
    struct Spacing {
        const char* name;
        double first, step, ratio; // X_k = first * ratio^k + k * step
        double centre;
        bool checkPowerForm;
    };
    const Spacing spacings[] = {
        {"geometric", 1e-3, 0.0, 1.15, 1.0, true},
        {"evenFromOne", 1.0, 1.0, 1.0, 6.0, true},
        {"evenTenths", 0.1, 0.1, 1.0, 6.0, true},
        {"evenFarFromOrigin", 1000.0, 0.5, 1.0, 1030.0, false},
    };
    for (const Spacing& sp : spacings) {
        SCOPED_TRACE(sp.name);
        const int m = 127;
        std::vector<double> xs;
        for (int k = 0; k < m; ++k)
            xs.push_back(sp.first * std::pow(sp.ratio, k) + k * sp.step);
        const std::vector<double> ys = RippledSigmoid(xs, sp.centre);
        const FitResult r = Fit(xs, ys);
        ASSERT_EQ(r.SplineKnots.size(), static_cast<std::size_t>(m));
        double worst = 0.0;
        for (int k = 0; k < m; ++k) {
            const double y = ys[static_cast<std::size_t>(k)];
            worst =
                std::fmax(worst, std::fabs(EvaluateSpline(r, xs[static_cast<std::size_t>(k)]) - y) /
                                     std::fabs(y));
        }
        EXPECT_LT(worst, 1e-9);
        if (!sp.checkPowerForm) continue;

        // Scale of slopes and curvatures: the largest of the data's divided
        // differences.
        double slopeScale = 0.0, curvatureScale = 0.0;
        for (int k = 0; k + 1 < m; ++k) {
            const auto i = static_cast<std::size_t>(k);
            const double h = xs[i + 1] - xs[i];
            slopeScale = std::fmax(slopeScale, std::fabs(ys[i + 1] - ys[i]) / h);
            curvatureScale = std::fmax(curvatureScale, std::fabs(ys[i + 1] - ys[i]) / (h * h));
        }
        double worstValue = 0.0, worstSlope = 0.0, worstCurvature = 0.0;
        for (int k = 0; k + 1 < m; ++k) {
            const auto i = static_cast<std::size_t>(k);
            const SplineSegment& s = r.SplineCoeffs[i];
            worstValue =
                std::fmax(worstValue, std::fabs(static_cast<double>(Power(s, xs[i]) - ys[i])));
            worstValue = std::fmax(worstValue,
                                   std::fabs(static_cast<double>(Power(s, xs[i + 1]) - ys[i + 1])));
            if (k + 2 < m) {
                const SplineSegment& t = r.SplineCoeffs[i + 1];
                worstSlope = std::fmax(worstSlope, std::fabs(static_cast<double>(
                                                       Slope(s, xs[i + 1]) - Slope(t, xs[i + 1]))));
                worstCurvature = std::fmax(worstCurvature,
                                           std::fabs(static_cast<double>(Curvature(s, xs[i + 1]) -
                                                                         Curvature(t, xs[i + 1]))));
            }
        }
        EXPECT_LT(worstValue, 1e-9);
        EXPECT_LT(worstSlope / slopeScale, 1e-9);
        EXPECT_LT(worstCurvature / curvatureScale, 1e-9);
        EXPECT_LT(std::fabs(static_cast<double>(Curvature(r.SplineCoeffs[0], xs[0]))) /
                      curvatureScale,
                  1e-9);
        EXPECT_LT(std::fabs(static_cast<double>(Curvature(r.SplineCoeffs[m - 2], xs[m - 1]))) /
                      curvatureScale,
                  1e-9);
    }
}

// Shifting every X by the same amount shifts the curve. Far from the origin
// the absolute-x power form cancels to about 1e-6 here; the evaluation must
// not.
TEST(FitSpline, IsTheSameCurveWhenXIsShifted) {
    std::vector<double> near, far;
    for (int k = 0; k < 127; ++k) {
        near.push_back(0.5 * k + 1.0);
        far.push_back(near.back() + 1000.0);
    }
    const std::vector<double> ys = RippledSigmoid(near, 31.0);
    const FitResult rNear = Fit(near, ys);
    const FitResult rFar = Fit(far, ys);
    double worst = 0.0;
    for (int k = -4; k < 260; ++k) {
        const double t = 0.25 * k + 1.0 + 0.01;
        worst = std::fmax(worst,
                          std::fabs(EvaluateSpline(rFar, t + 1000.0) - EvaluateSpline(rNear, t)));
    }
    EXPECT_LT(worst, 1e-10);
}

// Data on a straight line give that line everywhere, between the knots and
// beyond them, even far from the origin where the power form cancels.
TEST(FitSpline, ReproducesAStraightLineFarFromTheOrigin) {
    struct Case {
        const char* name;
        double first, step;
    };
    const Case cases[] = {
        {"nearOrigin", 1.0, 1.0}, {"offsetThousand", 1000.0, 0.5}, {"offsetMillion", 1e6, 1.0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<double> xs, ys;
        for (int k = 0; k < 127; ++k) {
            xs.push_back(c.first + k * c.step);
            ys.push_back(0.3 + 0.01 * k);
        }
        const FitResult r = Fit(xs, ys);
        for (int k = -10; k < 137; ++k) {
            const double x = c.first + (k + 0.37) * c.step;
            EXPECT_NEAR(EvaluateSpline(r, x), 0.3 + 0.01 * (k + 0.37), 1e-11) << k;
        }
    }
}

TEST(InvertSpline, KnotMeansReturnTheirXAndOtherResponsesBisect) {
    const FitResult r = Fit(FiveX, FiveY);
    double x = -1.0;
    for (std::size_t k = 0; k < 5; ++k) {
        ASSERT_TRUE(InvertSpline(r, FiveY[k], x)) << k;
        EXPECT_EQ(x, FiveX[k]);
        ASSERT_TRUE(InvertSpline(r, FiveY[k] + 9e-9, x)) << k;
        EXPECT_EQ(x, FiveX[k]);
    }
    for (double x0 : {1.3, 3.0, 7.7, 15.0, 19.9}) {
        const double y = EvaluateSpline(r, x0);
        ASSERT_TRUE(InvertSpline(r, y, x)) << x0;
        EXPECT_NEAR(x, x0, 2e-8);
    }
    for (double y : {0.0999, 1.2001, -5.0, std::nan("")})
        EXPECT_FALSE(InvertSpline(r, y, x)) << y;
}

TEST(InvertSpline, TakesTheHighestIntervalThatReachesTheResponse) {
    // Up from 1 to 2, down to 3, up again to 4: the response 0.5 is met in
    // every interval; the last one wins.
    const FitResult r = Fit({1, 2, 3, 4}, {0.0, 1.0, 0.2, 1.0});
    double x = 0.0;
    ASSERT_TRUE(InvertSpline(r, 0.5, x));
    EXPECT_GT(x, 3.0);
    EXPECT_LT(x, 4.0);
    EXPECT_NEAR(EvaluateSpline(r, x), 0.5, 1e-7);
    // 0.1 lies below the knot means of the last two intervals: the first one.
    ASSERT_TRUE(InvertSpline(r, 0.1, x));
    EXPECT_GT(x, 1.0);
    EXPECT_LT(x, 2.0);
    EXPECT_NEAR(EvaluateSpline(r, x), 0.1, 1e-7);
}

TEST(InvertSpline, EndsWhereTheToleranceIsFinerThanTheDoublesAtX) {
    // Neighbouring doubles near 1e9 are 1.2e-7 apart: a bracket narrower than
    // 1e-8 cannot be reached, and the bisection still ends.
    const FitResult r = Fit({1e9, 2e9, 3e9}, {0.1, 0.5, 0.7});
    double x = 0.0;
    ASSERT_TRUE(InvertSpline(r, 0.3, x));
    EXPECT_GT(x, 1e9);
    EXPECT_LT(x, 2e9);
    EXPECT_NEAR(EvaluateSpline(r, x), 0.3, 1e-12);
}

TEST(SplineFitCommand, FitsThroughTheCommandAndLeavesTheDataAlone) {
    Points p = PointsFromColumns({10, 1, 5, 2, 20, 2}, {0.8, 0.1, 0.45, 0.15, 1.2, 0.25});
    const Points before = p;
    const FitResult r = RunFitCommand({SplineItem}, FitSettings{}, p.X, p.Y, p.N);
    EXPECT_EQ(r.Status, FitStatus::Fitted);
    EXPECT_EQ(r.ModelCode, 100);
    EXPECT_TRUE(r.Messages.empty());
    EXPECT_EQ(p.X, before.X);
    EXPECT_EQ(p.Y, before.Y);
    EXPECT_EQ(p.N, before.N);
    ASSERT_EQ(r.SplineKnots.size(), 5u);
    EXPECT_EQ(r.SplineKnots[1].Count, 2);
    EXPECT_NEAR(EvaluateSpline(r, 3.0), 0.290488, 1e-6);
    EXPECT_EQ(std::fetestexcept(FE_ALL_EXCEPT & ~FE_INEXACT & ~FE_UNDERFLOW), 0);
}

TEST(SplineFitCommand, RefusalAndZeroKnotReachTheCommand) {
    Points single = PointsFromColumns({3, 3}, {0.5, 0.6});
    const FitResult refused =
        RunFitCommand({SplineItem}, FitSettings{}, single.X, single.Y, single.N);
    EXPECT_EQ(refused.Status, FitStatus::Refused);
    EXPECT_FALSE(CurveAvailable(refused.Status));
    ASSERT_EQ(refused.Messages.size(), 1u);
    EXPECT_EQ(refused.Messages[0].Text, SplineTooFewKnotsText);

    Points blank = PointsFromColumns({0, 1, 10, 100}, {0.05, 0.2, 0.9, 1.6});
    const FitResult faulted = RunFitCommand({SplineItem}, FitSettings{}, blank.X, blank.Y, blank.N);
    EXPECT_EQ(faulted.Status, FitStatus::ArithmeticFault);
    EXPECT_EQ(faulted.FaultText, FaultDivByZeroText);
    EXPECT_TRUE(faulted.Messages.empty());
    EXPECT_FALSE(std::fetestexcept(FE_DIVBYZERO | FE_INVALID | FE_OVERFLOW));
}

} // namespace
} // namespace tavelo
