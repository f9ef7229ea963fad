#include "numeric/vecmath.h"

#include "numeric/fmath.h"

#include <gtest/gtest.h>

#include <cfenv>
#include <cmath>
#include <limits>
#include <random>
#include <vector>

using namespace tavelo;

namespace {

constexpr int FaultFlags = FE_INVALID | FE_DIVBYZERO | FE_OVERFLOW;

// Error of `value` in units of the last place of the exact result (extended precision).
double UlpError(double value, long double exact) {
    const double rounded = static_cast<double>(exact);
    const double ulp = std::nextafter(std::fabs(rounded), std::numeric_limits<double>::infinity()) -
                       std::fabs(rounded);
    return static_cast<double>(std::fabs(static_cast<long double>(value) - exact) / ulp);
}

// Random arguments in [lo, hi), some counts that leave a partial group at the end.
std::vector<double> Uniform(double lo, double hi, int n, unsigned seed) {
    std::mt19937_64 gen(seed);
    std::uniform_real_distribution<double> dist(lo, hi);
    std::vector<double> v(static_cast<std::size_t>(n));
    for (double& x : v)
        x = dist(gen);
    return v;
}

} // namespace

// Within one unit in the last place over the whole range and near the reduction's
// boundaries, as the C library's own functions, and without a fault flag.
TEST(VecMathTest, ExpAndLnAreWithinOneUlp) {
    struct Range {
        bool exp;
        double lo, hi;
    };
    const Range ranges[] = {
        {true, MinLog, MaxLog}, {true, -1.0, 1.0},     {true, -1e-6, 1e-6}, {false, 1e-300, 1e300},
        {false, 0.5, 2.0},      {false, 0.999, 1.001}, {false, 1.37, 1.43}, {false, 0.70, 0.7072},
    };
    for (const Range& r : ranges) {
        SCOPED_TRACE(testing::Message() << (r.exp ? "exp " : "ln ") << r.lo << " .. " << r.hi);
        // ln over many decades: arguments spread evenly over the exponents.
        const bool decades = !r.exp && r.hi / r.lo > 10.0;
        std::vector<double> v = decades ? Uniform(std::log2(r.lo), std::log2(r.hi), 100003, 11)
                                        : Uniform(r.lo, r.hi, 100003, 7);
        if (decades)
            for (double& x : v)
                x = std::exp2(x);
        std::vector<double> y = v;
        std::feclearexcept(FE_ALL_EXCEPT);
        if (r.exp)
            ExpArray(y.data(), static_cast<int>(y.size()));
        else
            LnArray(y.data(), static_cast<int>(y.size()));
        EXPECT_EQ(std::fetestexcept(FaultFlags), 0);
        double worst = 0.0;
        for (std::size_t i = 0; i < v.size(); ++i) {
            const long double x = v[i];
            worst = std::max(worst, UlpError(y[i], r.exp ? std::exp(x) : std::log(x)));
        }
        EXPECT_LT(worst, 1.0);
    }
}

// Exact values, the substitutes beyond exp's range, and ln of every argument the
// kernel does not take (std::log's value and flags), in whole and partial groups and
// mixed with ordinary arguments.
TEST(VecMathTest, SpecialArgumentsInEveryPosition) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    const double tiny = std::numeric_limits<double>::denorm_min();
    struct Case {
        double x, exp;
    };
    const Case expCases[] = {
        {0.0, 1.0},    {-0.0, 1.0},     {MinLog - 1e-9, 0.0}, {MaxLog + 1e-9, MaxNum}, {-inf, 0.0},
        {inf, MaxNum}, {1e308, MaxNum}, {-1e308, 0.0},        {1.0, std::exp(1.0)},
    };
    for (int offset = 0; offset < 5; ++offset) {
        for (const Case& c : expCases) {
            std::vector<double> v(7, 0.25);
            v[static_cast<std::size_t>(offset)] = c.x;
            std::feclearexcept(FE_ALL_EXCEPT);
            ExpArray(v.data(), static_cast<int>(v.size()));
            EXPECT_EQ(std::fetestexcept(FaultFlags), 0) << c.x;
            EXPECT_NEAR(v[static_cast<std::size_t>(offset)], c.exp, 1e-15 * c.exp) << c.x;
            EXPECT_NEAR(v[6], std::exp(0.25), 2.3e-16) << c.x;
        }
        std::vector<double> v(7, 0.25);
        v[static_cast<std::size_t>(offset)] = nan;
        ExpArray(v.data(), 7);
        EXPECT_TRUE(std::isnan(v[static_cast<std::size_t>(offset)]));

        const double lnArgs[] = {0.0, -0.0, -1.0, tiny, 1e-310, inf, nan, 1.0, 2.0, 0.5};
        for (double x : lnArgs) {
            std::vector<double> w(7, 3.0);
            w[static_cast<std::size_t>(offset)] = x;
            std::feclearexcept(FE_ALL_EXCEPT);
            const double expected = std::log(x);
            const int expectedFlags = std::fetestexcept(FaultFlags);
            std::feclearexcept(FE_ALL_EXCEPT);
            LnArray(w.data(), static_cast<int>(w.size()));
            EXPECT_EQ(std::fetestexcept(FaultFlags), expectedFlags) << x;
            const double got = w[static_cast<std::size_t>(offset)];
            if (std::isnan(expected))
                EXPECT_TRUE(std::isnan(got)) << x;
            else
                EXPECT_EQ(got, expected) << x;
            EXPECT_NEAR(w[6], std::log(3.0), 2.3e-16) << x;
        }
    }
    std::feclearexcept(FE_ALL_EXCEPT);
}

// The same argument gives the same bits wherever it stands: fits of the same points
// must not depend on how many other points there are.
TEST(VecMathTest, ResultDoesNotDependOnPosition) {
    const std::vector<double> args = Uniform(-20.0, 20.0, 64, 3);
    for (double x : args) {
        double single = x;
        ExpArray(&single, 1);
        double lnSingle = std::fabs(x);
        LnArray(&lnSingle, 1);
        for (int n = 1; n <= 9; ++n) {
            for (int at = 0; at < n; ++at) {
                std::vector<double> v(static_cast<std::size_t>(n), 1.5);
                v[static_cast<std::size_t>(at)] = x;
                ExpArray(v.data(), n);
                ASSERT_EQ(v[static_cast<std::size_t>(at)], single) << n << " " << at;
                std::vector<double> w(static_cast<std::size_t>(n), 1.5);
                w[static_cast<std::size_t>(at)] = std::fabs(x);
                LnArray(w.data(), n);
                ASSERT_EQ(w[static_cast<std::size_t>(at)], lnSingle) << n << " " << at;
            }
        }
    }
}

// (1 + e^x)^p in one call gives the bits of its three steps, also where the
// exponentials take their substitutes and for NaN, at every row length.
TEST(VecMathTest, OnePlusExpPowerIsItsThreeSteps) {
    std::vector<double> args = Uniform(-800.0, 800.0, 997, 5);
    const std::vector<double> small = Uniform(-30.0, 30.0, 500, 6);
    args.insert(args.end(), small.begin(), small.end());
    args.push_back(std::numeric_limits<double>::quiet_NaN());
    args.push_back(0.0);
    for (double power : {0.5, -1.7, 3.25, 1e-300, 250.0}) {
        for (int n : {1, 7, 8, 9, 24, static_cast<int>(args.size())}) {
            std::vector<double> fused(args.end() - n, args.end()), steps = fused;
            OnePlusExpPowerArray(fused.data(), n, power);
            ExpArray(steps.data(), n);
            for (double& v : steps)
                v = 1.0 + v;
            LnArray(steps.data(), n);
            for (double& v : steps)
                v = power * v;
            ExpArray(steps.data(), n);
            for (int i = 0; i < n; ++i) {
                const std::size_t k = static_cast<std::size_t>(i);
                if (std::isnan(steps[k]))
                    ASSERT_TRUE(std::isnan(fused[k]));
                else
                    ASSERT_EQ(fused[k], steps[k])
                        << "power " << power << " x " << args[args.size() - fused.size() + k];
            }
        }
    }
}
