#include "models/fitlogis.h"
#include "models/margins.h"
#include "models/models.h"
#include "numeric/fpfault.h"
#include "numeric/one_based.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

namespace tavelo {
namespace {

// Runs a model's starting values with the given margin factors.
int Estimate(int model, const TVector& options, TVector& x, TVector& y, TVector& b,
             double upper = NarrowMarginFactor, double lower = NarrowMarginFactor) {
    const ModelSpec m = SetModel(model, 0, options);
    TVector w(x.size(), 1.0);
    TMatrix v;
    AllocMatrix(v, 4, 4);
    const int n = static_cast<int>(x.size()) - 1;
    return GuardedCall([&] {
        return InitialEstimates(m, StartMargins{upper, lower}, 0, x, y, w, n, b, v);
    });
}

class StartingValuesTest : public ::testing::Test {};

// Asymptote guesses of the sigmoid models under the two margin factors.
TEST_F(StartingValuesTest, MarginFactorsPlaceTheAsymptoteGuesses) {
    struct Case {
        const char* name;
        int model;
        TVector options;
        double upper, lower;
        int upperIndex;
        double upperGuess;
        int lowerIndex; // -1: no lower asymptote
        double lowerGuess;
    };
    // Responses range 0.1 .. 2.1 (range 2); rising with X.
    const Case cases[] = {
        {"FourPlNarrow", 13, {}, 0.05, 0.05, 0, 2.2, 3, 0.0},
        {"FourPlWideUpper", 13, {}, 1.0, 0.05, 0, 4.1, 3, 0.0},
        {"FourPlWideBoth", 13, {}, 1.0, 1.0, 0, 4.1, 3, -1.9},
        {"FivePlWideLower", 14, {}, 0.05, 1.0, 0, 2.2, 3, -1.9},
        {"LogisticConstNarrow", 11, {1, 0}, 0.05, 0.05, 1, 2.2, 0, 0.0},
        {"LogisticConstWide", 11, {1, 0}, 1.0, 1.0, 1, 4.1, 0, -1.9},
        {"LogisticNoConstLowerIsZero", 11, {0, 0}, 1.0, 1.0, 1, 4.1, 0, 0.0},
        // Hill scales the largest response itself: 2.1 * 1.05 and 2.1 * 2.
        {"HillNarrow", 10, {}, 0.05, 0.05, 0, 2.205, -1, 0},
        {"HillWide", 10, {}, 1.0, 1.0, 0, 4.2, -1, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TVector x = OneBased({1, 2, 3, 4, 5});
        TVector y = OneBased({0.1, 0.5, 1.1, 1.7, 2.1});
        TVector b(5, 0.0);
        Estimate(c.model, c.options, x, y, b, c.upper, c.lower);
        EXPECT_NEAR(b[c.upperIndex], c.upperGuess, 1e-12);
        if (c.lowerIndex >= 0) {
            EXPECT_NEAR(b[c.lowerIndex], c.lowerGuess, 1e-12);
        }
    }
}

TEST_F(StartingValuesTest, HillPlateauFromTheLargestResponse) {
    TVector x = OneBased({1, 2, 3}), y = OneBased({0.2, 0.5, 1.0}), b(3, 0.0);
    EXPECT_EQ(Estimate(10, {}, x, y, b), 0);
    EXPECT_NEAR(b[0], 1.05, 1e-15);
    EXPECT_EQ(Estimate(10, {}, x, y, b, 1.0), 0);
    EXPECT_NEAR(b[0], 2.0, 1e-15);
}

// When the data lie exactly on the model and the asymptote guesses happen to be the
// generating ones, the linearising transforms return the generating parameters.
TEST_F(StartingValuesTest, ExactDataGiveTheGeneratingParameters) {
    // 4PL, A = 2.2, D = 0, B = 1.5, C = 4: responses 2.1 .. 0.1 make A and D the guesses.
    {
        const double B = 1.5, C = 4.0;
        std::vector<double> xs = {C * std::pow(1.0 / 21, 1 / B), C / 2, C, 2 * C,
                                  C * std::pow(21.0, 1 / B)};
        std::vector<double> ys;
        for (double xv : xs)
            ys.push_back(2.2 / (1 + std::pow(xv / C, B)));
        TVector x = OneBased(xs), y = OneBased(ys), b(4, 0.0);
        x.push_back(0.0); // a blank at zero dose is left out of the line
        y.push_back(1.0);
        EXPECT_EQ(Estimate(13, {}, x, y, b), 0);
        EXPECT_NEAR(b[0], 2.2, 1e-12);
        EXPECT_NEAR(b[1], B, 1e-10);
        EXPECT_NEAR(b[2], C, 1e-10);
        EXPECT_NEAR(b[3], 0.0, 1e-12);
    }
    // 5PL with n = 0.5: y = 2.2 / sqrt(1 + (x/C)^B).
    {
        const double B = 0.9, C = 10.0;
        const double pHigh = std::pow(2.2 / 2.1, 2) - 1, pLow = 22.0 * 22.0 - 1;
        std::vector<double> xs = {C * std::pow(pHigh, 1 / B), C, 3 * C, C * std::pow(pLow, 1 / B)};
        std::vector<double> ys;
        for (double xv : xs)
            ys.push_back(2.2 / std::sqrt(1 + std::pow(xv / C, B)));
        TVector x = OneBased(xs), y = OneBased(ys), b(5, 0.0);
        EXPECT_EQ(Estimate(14, {}, x, y, b), 0);
        EXPECT_NEAR(b[1], B, 1e-10);
        EXPECT_NEAR(b[2], C, 1e-9);
        EXPECT_EQ(b[4], 0.5);
    }
    // Hill, ymax = 1.05 * largest response: the largest x has (k/x)^n = 0.05.
    {
        const double ymax = 3.0, k = 2.0, n = 1.7;
        std::vector<double> xs = {0.5, 1, 2, 4, k * std::pow(20.0, 1 / n)};
        std::vector<double> ys;
        for (double xv : xs)
            ys.push_back(ymax / (1 + std::pow(k / xv, n)));
        TVector x = OneBased(xs), y = OneBased(ys), b(3, 0.0);
        EXPECT_EQ(Estimate(10, {}, x, y, b), 0);
        EXPECT_NEAR(b[0], ymax, 1e-12);
        EXPECT_NEAR(b[1], k, 1e-10);
        EXPECT_NEAR(b[2], n, 1e-10);
    }
    // Exponential without constant: A = 1.1 * largest response.
    {
        const double A = 5.5, k = 0.3;
        std::vector<double> xs = {0, 1, 2.5, 5, std::log(11.0) / k};
        std::vector<double> ys;
        for (double xv : xs)
            ys.push_back(A * (1 - std::exp(-k * xv)));
        TVector x = OneBased(xs), y = OneBased(ys), b(3, 0.0);
        EXPECT_EQ(Estimate(5, {0}, x, y, b), 0);
        EXPECT_NEAR(b[1], A, 1e-12);
        EXPECT_NEAR(b[2], k, 1e-10);
    }
    // Logistic with constant, A = 0.2, B = 2.4, a = 1, b = 0: the end points sit where
    // e^(-x) = 21 and 1/21.
    {
        std::vector<double> xs = {std::log(21.0), -1, 0, 1.5, -std::log(21.0)};
        std::vector<double> ys;
        for (double xv : xs)
            ys.push_back(0.2 + 2.2 / (1 + std::exp(-xv)));
        TVector x = OneBased(xs), y = OneBased(ys), b(4, 0.0);
        EXPECT_EQ(Estimate(11, {1, 0}, x, y, b), 0);
        EXPECT_NEAR(b[0], 0.2, 1e-12);
        EXPECT_NEAR(b[1], 2.4, 1e-12);
        EXPECT_NEAR(b[2], 1.0, 1e-10);
        EXPECT_NEAR(b[3], 0.0, 1e-10);
    }
}

TEST_F(StartingValuesTest, ExponentialGuessesFromTheExtremeResponses) {
    TVector x = OneBased({1, 2, 3, 4, 5, 6, 7, 8, 9, 10});
    TVector y = OneBased({1, 2, 3, 4, 5, 6, 7, 8, 9, 10});
    TVector b = {7, 7, 7};
    EXPECT_EQ(Estimate(5, {1}, x, y, b), 0);
    EXPECT_NEAR(b[0], 0.9, 1e-15);
    EXPECT_NEAR(b[1], 11.0, 1e-14);
    b = {7, 7, 7};
    EXPECT_EQ(Estimate(5, {0}, x, y, b), 0);
    EXPECT_EQ(b[0], 7.0); // neither written nor fitted without the constant term
    EXPECT_NEAR(b[1], 11.0, 1e-14);
}

TEST_F(StartingValuesTest, LogisticSortsTheCallersData) {
    TVector x = OneBased({4, 1, 3, 2}), y = OneBased({0.9, 0.1, 0.7, 0.3}), b(4, 0.0);
    Estimate(11, {0, 0}, x, y, b);
    EXPECT_EQ(x, OneBased({1, 2, 3, 4}));
    EXPECT_EQ(y, OneBased({0.1, 0.3, 0.7, 0.9}));
    // Selection sort by exchange: equal X stay together, in the order the exchanges
    // leave them (the smallest X found first moves to the front).
    x = OneBased({2, 2, 1, 3});
    y = OneBased({10, 20, 30, 40});
    Estimate(11, {0, 0}, x, y, b);
    EXPECT_EQ(x, OneBased({1, 2, 2, 3}));
    EXPECT_EQ(y, OneBased({30, 20, 10, 40}));
    x = OneBased({1, 3, 1, 2});
    y = OneBased({1, 2, 3, 4});
    Estimate(11, {0, 0}, x, y, b);
    EXPECT_EQ(x, OneBased({1, 1, 2, 3}));
    EXPECT_EQ(y, OneBased({1, 3, 4, 2}));
}

// The sort reproduces the selection sort's exchanges exactly (ties included, which
// it does not keep in input order): random data with few distinct X, -0 beside 0,
// compared with the scan itself. Y holds each point's input position, so the
// whole permutation is compared.
TEST_F(StartingValuesTest, LogisticSortGivesTheSelectionSortsOrderOnTies) {
    std::uint64_t state = 12345;
    auto next = [&state] {
        state = state * 6364136223846793005ULL + 1442695040888963407ULL;
        return static_cast<int>(state >> 33);
    };
    for (int trial = 0; trial < 300; ++trial) {
        const int n = 1 + next() % 60;
        const int distinct = 1 + next() % 6;
        TVector x(static_cast<std::size_t>(n) + 1, 0.0), y(static_cast<std::size_t>(n) + 1, 0.0);
        for (int i = 1; i <= n; ++i) {
            const int v = next() % distinct;
            x[static_cast<std::size_t>(i)] = v == 0 && next() % 2 ? -0.0 : v;
            y[static_cast<std::size_t>(i)] = i;
        }
        TVector rx = x, ry = y;
        for (int i = 1; i < n; ++i) {
            int k = i;
            for (int j = i + 1; j <= n; ++j)
                if (rx[static_cast<std::size_t>(j)] < rx[static_cast<std::size_t>(k)]) k = j;
            std::swap(rx[static_cast<std::size_t>(i)], rx[static_cast<std::size_t>(k)]);
            std::swap(ry[static_cast<std::size_t>(i)], ry[static_cast<std::size_t>(k)]);
        }
        TVector b(5, 0.0);
        Estimate(11, {0, 0}, x, y, b);
        ASSERT_EQ(y, ry) << "trial " << trial;
        for (int i = 1; i <= n; ++i) // the sign of a zero moves with its point
            ASSERT_EQ(std::signbit(x[static_cast<std::size_t>(i)]),
                      std::signbit(rx[static_cast<std::size_t>(i)]));
    }
}

// The -1 paths: no line can be formed, and what the routine wrote before it gave up.
TEST_F(StartingValuesTest, LineFailuresReturnMinusOne) {
    struct Case {
        const char* name;
        int model;
        TVector options;
        TVector x, y;
        TVector expectedB; // 7 marks an element left as the caller gave it
    };
    const Case cases[] = {
        {"LogisticTwoPoints",
         11,
         {1, 1},
         OneBased({1, 2}),
         OneBased({1, 3}),
         {0.9, 3.1, 7, 7, 0.5}},
        {"LogisticTwoDistinctX",
         11,
         {0, 0},
         OneBased({1, 2, 1, 2}),
         OneBased({1, 3, 1, 3}),
         {0, 3.1, 7, 7, 7}},
        {"HillNoPositiveResponse",
         10,
         {},
         OneBased({1, 2, 3}),
         OneBased({0, -1, -2}),
         {7, 7, 7, 7, 7}},
        {"HillNoPositiveX", 10, {}, OneBased({0, -1, -2}), OneBased({1, 2, 3}), {7, 7, 7, 7, 7}},
        {"ExpNoSpreadInX", 5, {1}, OneBased({2, 2, 2}), OneBased({1, 2, 3}), {0.9, 3.3, 7, 7, 7}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TVector x = c.x, y = c.y, b(5, 7.0);
        EXPECT_EQ(Estimate(c.model, c.options, x, y, b), -1);
        for (std::size_t j = 0; j < b.size(); ++j)
            EXPECT_NEAR(b[j], c.expectedB[j], 1e-14) << j;
    }
}

// A response beyond the asymptote guesses at an inner X has no transform. Fed to the
// line as LnChecked's -MaxNum times its weight it overflowed the line's sums (an
// arithmetic fault for perfectly fittable data); it now drops out of the line.
TEST_F(StartingValuesTest, LogisticResponsesBeyondTheGuessesDropOutOfTheLine) {
    TVector x = OneBased({1, 2, 3, 4, 5, 6}), y = OneBased({0.1, 0.5, 2.6, 1.5, 1.9, 2.0}),
            b(4, 0.0);
    ASSERT_EQ(Estimate(11, {1, 0}, x, y, b), 0); // 2.6 lies above B = 2.095
    TVector x2 = OneBased({1, 2, 4, 5, 6}), y2 = OneBased({0.1, 0.5, 1.5, 1.9, 2.0}), b2(4, 0.0);
    ASSERT_EQ(Estimate(11, {1, 0}, x2, y2, b2), 0);
    for (int j = 0; j < 4; ++j)
        EXPECT_NEAR(b[j], b2[j], 1e-12) << j;
    // When no inner response has a transform, the line cannot be formed.
    TVector x3 = OneBased({1, 2, 3}), y3 = OneBased({0.1, 3.0, 2.0}), b3(4, 7.0);
    EXPECT_EQ(Estimate(11, {1, 0}, x3, y3, b3), -1);
    EXPECT_EQ(b3[2], 7.0);
}

TEST_F(StartingValuesTest, FlatOrPointlessDataEndFourAndFiveParameterStartsWithAFault) {
    struct Case {
        const char* name;
        int model;
        TVector x, y;
    };
    const Case cases[] = {
        {"FourPlFlat", 13, OneBased({1, 2, 3}), OneBased({0.5, 0.5, 0.5})},
        {"FivePlFlat", 14, OneBased({1, 2, 3}), OneBased({0.5, 0.5, 0.5})},
        {"FourPlOnePositiveX", 13, OneBased({0, 0, 3}), OneBased({0.1, 0.2, 0.9})},
        {"FourPlNoPositiveX", 13, OneBased({0, -1, -3}), OneBased({0.1, 0.2, 0.9})},
        {"LogisticConstFlat", 11, OneBased({1, 2, 3}), OneBased({0.5, 0.5, 0.5})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TVector x = c.x, y = c.y, b(5, 0.0);
        const TVector options = c.model == 11 ? TVector{1, 0} : TVector{};
        EXPECT_THROW(Estimate(c.model, options, x, y, b), ArithmeticFault);
    }
}

TEST_F(StartingValuesTest, FivePlExponentStartsAtOneHalf) {
    TVector x = OneBased({1, 2, 4, 8, 16}), y = OneBased({2.0, 1.6, 1.0, 0.5, 0.2}), b(5, 0.0);
    EXPECT_EQ(Estimate(14, {}, x, y, b), 0);
    EXPECT_EQ(b[4], 0.5);
    EXPECT_GT(b[1], 0.0); // falling responses: A (zero dose) is the upper asymptote
}

} // namespace
} // namespace tavelo
