// The fast path of the non-linear fits: every model evaluated at all points at once must
// give what ModelFunc and ModelDeriv give point by point (up to the rounding of exp and
// ln in double instead of extended precision), decline the parameters it does not
// handle, and lead the fits to the same parameters.
#include "models/batch.h"
#include "models/models.h"
#include "numeric/fpfault.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

namespace tavelo {
namespace {

// Parameters are indexed by parameter number. Entries below `FirstParam(M)` are neither jittered
// nor fitted, like the 0.0 of the models without a constant.
struct ModelSetup {
    const char* name;
    int code;
    TVector options;
    TVector b; // parameters at 0..LastParam
};

// Both 4PL orientations, the 5PL, Hill, the logistic with and without its constant and in its
// general form, and the exponential with and without Ymin.
const ModelSetup Models[] = {
    {"4pl rising", ModelLogistic4, {}, {2.1, 1.3, 20.0, 0.1}},
    {"4pl falling", ModelLogistic4, {}, {0.1, -0.9, 7.0, 2.4}},
    {"5pl", ModelLogistic5, {}, {0.08, 1.6, 40.0, 3.0, 0.55}},
    {"hill", ModelHill, {}, {2.4, 15.0, 1.3}},
    {"logistic", ModelLogistic, {1, 0}, {0.1, 2.2, 0.8, 4.0}},
    {"logistic general", ModelLogistic, {1, 1}, {0.1, 2.2, 0.8, 4.0, 0.7}},
    {"logistic without A", ModelLogistic, {0, 0}, {0.0, 2.2, 0.8, 4.0}},
    {"exp", ModelIncreasingExponential, {1}, {0.2, 2.5, 0.35}},
    {"exp without Ymin", ModelIncreasingExponential, {0}, {0.0, 2.5, 0.35}},
};

// Doses over five decades with a blank, a tiny and a negative one.
TVector Doses() {
    // Index 0 is skipped because the loops run from 1 to `N`. That leaves 12 doses, beginning with
    // the second 0.0.
    return {0.0, 0.0, 1e-8, -0.5, 0.05, 0.3, 1.0, 4.0, 12.0, 40.0, 150.0, 900.0, 5000.0};
}

// Relative difference on the larger magnitude, with 0 when both are zero so there is no 0/0. For
// example, Rel(1, 1 + 1e-13) is about 1e-13.
double Rel(double a, double b) {
    const double scale = std::fmax(std::fabs(a), std::fabs(b));
    return scale == 0.0 ? 0.0 : std::fabs(a - b) / scale;
}

TEST(BatchModel, ValuesAndDerivativesAreThoseOfTheModelRoutines) {
    // A fixed seed makes every run draw the same jitter.
    std::mt19937 rng(5);
    std::uniform_real_distribution<double> jitter(0.7, 1.3);
    const TVector X = Doses();
    const int N = static_cast<int>(X.size()) - 1;
    for (const auto& m : Models) {
        SCOPED_TRACE(m.name);
        const ModelSpec M = SetModel(m.code, 0, m.options);
        const TBatchModel batch = MakeBatchModel(M, X, N);
        ASSERT_TRUE(batch.Values && batch.Derivs);
        // Twenty parameter sets per model, each fitted parameter scaled by a factor between 0.7
        // and 1.3.
        for (int trial = 0; trial < 20; ++trial) {
            TVector B = m.b;
            for (int j = FirstParam(M); j <= LastParam(M); ++j)
                B[j] *= jitter(rng);
            TVector Y(X.size(), 0.0), D1(B.size(), 0.0);
            TMatrix D;
            // `D` is indexed `D[j][i]` (parameter, point), matching the comparison below.
            AllocMatrix(D, LastParam(M), N);
            // Fault flags are cleared first, so `FpFaultPending` reports only faults raised by the
            // batch calls.
            ClearFpFaults();
            ASSERT_TRUE(batch.Values(B, Y));
            // `Derivs` receives the values just computed, as `ModelDeriv` receives `Y[i]`.
            ASSERT_TRUE(batch.Derivs(B, Y, D));
            EXPECT_FALSE(FpFaultPending());
            for (int i = 1; i <= N; ++i) {
                EXPECT_LE(Rel(Y[i], ModelFunc(M, B, X[i])), 1e-13) << "x = " << X[i];
                ModelDeriv(M, B, D1, X[i], Y[i]);
                for (int j = FirstParam(M); j <= LastParam(M); ++j) {
                    // Derivatives that cancel to near zero are compared on the scale of the
                    // response.
                    const double scale = std::fmax(std::fabs(D1[j]), 1e-3);
                    // With the scale floored at 1e-3, a reference derivative of 1e-8 allows an
                    // absolute difference of up to 1e-15.
                    EXPECT_LE(std::fabs(D[j][i] - D1[j]) / scale, 1e-12)
                        << "x = " << X[i] << " d" << j << " " << D[j][i] << " vs " << D1[j];
                }
            }
        }
    }
}

TEST(BatchModel, DeclinesParametersItDoesNotHandle) {
    const TVector X = Doses();
    const int N = static_cast<int>(X.size()) - 1;
    struct Case {
        const char* name;
        int code;
        TVector options, b;
    };
    // Each parameter set must make both `Values` and `Derivs` return false rather than give a
    // result.
    const Case cases[] = {
        {"4pl with C < 0", ModelLogistic4, {}, {2.0, 1.3, -20.0, 0.1}},
        {"4pl with a whole slope (integer powers)", ModelLogistic4, {}, {2.0, 2.0, 20.0, 0.1}},
        {"4pl with C so small that x/C overflows", ModelLogistic4, {}, {2.0, 1.3, 1e-310, 0.1}},
        {"5pl with a whole n", ModelLogistic5, {}, {2.0, 1.3, 20.0, 0.1, 1.0}},
        {"hill with k = 0", ModelHill, {}, {2.0, 0.0, 1.3}},
        {"general logistic with a whole n", ModelLogistic, {1, 1}, {0.1, 2.2, 0.8, 4.0, 2.0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const ModelSpec M = SetModel(c.code, 0, c.options);
        const TBatchModel batch = MakeBatchModel(M, X, N);
        TVector Y(X.size(), 0.0);
        TMatrix D;
        AllocMatrix(D, LastParam(M), N);
        EXPECT_FALSE(batch.Values(c.b, Y));
        EXPECT_FALSE(batch.Derivs(c.b, Y, D));
    }
    // A polynomial model gets no fast path: `Values` is empty.
    const ModelSpec M = SetModel(ModelPolynomial, 0, {2});
    EXPECT_FALSE(static_cast<bool>(MakeBatchModel(M, X, N).Values));
}

// The same fit with and without the fast path: the same code and parameters to 1e-9.
TEST(BatchModel, FitsReachTheParametersOfThePointByPointEvaluation) {
    for (const auto& m : Models) {
        SCOPED_TRACE(m.name);
        const ModelSpec M = SetModel(m.code, 0, m.options);
        // Noisy data from the model itself at positive doses.
        TVector X{0.0}, Y{0.0};
        std::mt19937 rng(11);
        std::normal_distribution<double> noise(0.0, 0.02);
        // Doses 0.2, 0.38, … grow by a factor of 1.9, giving 15 points below 2000. The logistic
        // and exponential models take ln(x) + 3 instead.
        for (double x = 0.2; x < 2000.0; x *= 1.9) {
            X.push_back(m.code == ModelLogistic || m.code == ModelIncreasingExponential
                            ? std::log(x) + 3.0
                            : x);
            // Multiplicative noise with a 2 % standard deviation.
            Y.push_back(ModelFunc(M, m.b, X.back()) * (1.0 + noise(rng)));
        }
        const int N = static_cast<int>(X.size()) - 1;
        TVector start = m.b;
        // Both fits start 10 % away from the true parameters, with bounds of ±1e6 that do not
        // constrain them.
        for (int j = FirstParam(M); j <= LastParam(M); ++j)
            start[j] *= 1.1;
        TVector Bmin(start.size(), -1e6), Bmax(start.size(), 1e6);
        TVector Bslow = start, Bfast = start;
        TMatrix Vslow, Vfast;
        AllocMatrix(Vslow, LastParam(M), LastParam(M));
        AllocMatrix(Vfast, LastParam(M), LastParam(M));
        const TBatchModel batch = MakeBatchModel(M, X, N);
        int slow = 0, fast = 0;
        // The two calls are identical except for the batch model passed to the second.
        GuardedCall([&] {
            slow = FitNonlinear(RegFuncOf(M), DerivProcOf(M), X, Y, N, FirstParam(M), LastParam(M),
                                4000, 0.001, Bslow, Bmin, Bmax, Vslow);
            fast = FitNonlinear(RegFuncOf(M), DerivProcOf(M), X, Y, N, FirstParam(M), LastParam(M),
                                4000, 0.001, Bfast, Bmin, Bmax, Vfast, {&batch});
        });
        // Both fits must end with the same return code as well as parameters within 1e-9.
        EXPECT_EQ(slow, fast);
        for (int j = FirstParam(M); j <= LastParam(M); ++j)
            EXPECT_LE(Rel(Bslow[j], Bfast[j]), 1e-9) << "b" << j << " " << Bslow[j];
    }
}

} // namespace
} // namespace tavelo
