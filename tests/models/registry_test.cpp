#include "models/fithill.h"
#include "models/fitiexpo.h"
#include "models/fitlogis.h"
#include "models/fitpoly.h"
#include "models/models.h"
#include "numeric/fmath.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

namespace tavelo {
namespace {

TEST(ModelRegistryTest, NameTablesHoldFourteenModelsAndSixVarianceModels) {
    ASSERT_EQ(ModelNames.size(), 14u);
    EXPECT_STREQ(ModelNames[ModelLinear], "Linear");
    EXPECT_STREQ(ModelNames[ModelPolynomial], "Polynomial");
    EXPECT_STREQ(ModelNames[ModelIncreasingExponential], "Increasing exponential");
    EXPECT_STREQ(ModelNames[ModelHill], "Hill");
    EXPECT_STREQ(ModelNames[ModelLogistic], "Logistic");
    EXPECT_STREQ(ModelNames[ModelAcidBase], "Acid/Base titration curve");
    EXPECT_STREQ(ModelNames[ModelLogistic4], "4 Param Logistic");
    ASSERT_EQ(VarianceModelNames.size(), 6u);
    EXPECT_STREQ(VarianceModelNames[0], "Constant");
    EXPECT_STREQ(VarianceModelNames[2], "2nd degree polynomial");
    EXPECT_STREQ(VarianceModelNames[5], "Power");
}

// Each row is applied after the previous ones, so the rows also pin which option
// state survives a later SetModel.
struct OptionCase {
    const char* name;
    int model;
    TVector options;
    int first;
    int last;
};

TEST(ModelRegistryTest, OptionRulesSetTheParameterRange) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const OptionCase cases[] = {
        {"LineTakesNoOptions", 0, {7, 7, 7, 7, 7}, 0, 1},
        {"HillTakesNoOptions", 10, {1, 1, 0, 0, 0}, 0, 2},
        {"FourPl", 13, {1, 1, 0, 0, 0}, 0, 3},
        {"FivePl", 14, {0, 0, 0, 0, 0}, 0, 4},
        {"PolyDegree3", 2, {3, 0, 0, 0, 0}, 0, 3},
        {"PolyDegree1KeepsThree", 2, {1, 0, 0, 0, 0}, 0, 3},
        {"PolyHalfToEven2_5Is2", 2, {2.5, 0, 0, 0, 0}, 0, 2},
        {"PolyHalfToEven3_5Is4", 2, {3.5, 0, 0, 0, 0}, 0, 4},
        {"Poly1_5RoundsTo2", 2, {1.5, 0, 0, 0, 0}, 0, 2},
        {"Poly0_5RoundsTo0Keeps", 2, {0.5, 0, 0, 0, 0}, 0, 2},
        {"PolyNegativeKeeps", 2, {-4, 0, 0, 0, 0}, 0, 2},
        {"PolyNaNKeeps", 2, {nan, 0, 0, 0, 0}, 0, 2},
        {"PolyHugeKeeps", 2, {1e300, 0, 0, 0, 0}, 0, 2},
        {"PolyEmptyOptionsKeep", 2, {}, 0, 2},
        {"PolyDegree10", 2, {10.2, 0, 0, 0, 0}, 0, 10},
        {"ExpConstTerm", 5, {1, 0, 0, 0, 0}, 0, 2},
        {"ExpHalfClearsConstTerm", 5, {0.5, 0, 0, 0, 0}, 1, 2},
        {"ExpNearOneClears", 5, {1.0000000001, 0, 0, 0, 0}, 1, 2},
        {"ExpTwoClears", 5, {2, 0, 0, 0, 0}, 1, 2},
        {"LogisticGeneralOnly", 11, {0, 1, 0, 0, 0}, 1, 4},
        {"LogisticConstOnly", 11, {1, 0, 0, 0, 0}, 0, 3},
        {"LogisticBoth", 11, {1, 1, 0, 0, 0}, 0, 4},
        {"LogisticNeither", 11, {0, 0, 0, 0, 0}, 1, 3},
        {"LogisticTwoIsNotOne", 11, {2, -1, 0, 0, 0}, 1, 3},
        {"LogisticShortVector", 11, {1}, 0, 3},
        {"UnspecifiedCode", 7, {1, 1, 1, 1, 1}, 0, 0},
    };
    SetModel(2, 0, TVector{2, 0, 0, 0, 0});
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SetModel(c.model, 0, c.options);
        EXPECT_EQ(CurrentModel(), c.model);
        EXPECT_EQ(FirstParam(), c.first);
        EXPECT_EQ(LastParam(), c.last);
    }
}

TEST(ModelRegistryTest, OptionStateLastsUntilTheNextSelectionOfTheSameModel) {
    SetModel(11, 0, TVector{1, 1, 0, 0, 0});
    SetModel(5, 0, TVector{1, 0, 0, 0, 0});
    SetModel(2, 0, TVector{5, 0, 0, 0, 0});
    SetModel(13, 0, TVector{0, 0, 0, 0, 0}); // options of other models are not touched
    EXPECT_TRUE(LogisticConstTerm);
    EXPECT_TRUE(LogisticGeneral);
    EXPECT_TRUE(IExpoConstTerm);
    EXPECT_EQ(PolyDegree, 5);
    SetModel(11, 0, TVector{0, 0, 0, 0, 0});
    EXPECT_FALSE(LogisticConstTerm);
    EXPECT_FALSE(LogisticGeneral);
    EXPECT_TRUE(IExpoConstTerm);
}

TEST(ModelRegistryTest, VarianceModelsGiveTheirRelativeVariance) {
    const TVector theta{0.0, 0.5, 0.25, 0.125};
    struct Case {
        int model;
        double expected;
        int lastVarParam;
    };
    const Case cases[] = {
        {0, 1.0, 0}, {1, 2.0, 1},           {2, 3.0, 2},
        {3, 4.0, 3}, {4, std::exp(1.0), 1}, {5, std::sqrt(2.0), 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(VarianceModelNames[c.model]);
        SetModel(0, c.model, TVector{});
        EXPECT_EQ(CurrentVarianceModel(), c.model);
        EXPECT_EQ(LastVarParam(), c.lastVarParam);
        EXPECT_NEAR(VarianceFunc(theta, 2.0), c.expected, 1e-15);
    }
    SetModel(0, 0, TVector{});
}

TEST(ModelRegistryTest, CodesWithoutARoutineDoNothing) {
    for (int code : {1, 3, 4, 6, 7, 8, 9, 12}) {
        SCOPED_TRACE(code);
        SetModel(code, 0, TVector{1, 1, 1, 1, 1});
        EXPECT_EQ(ModelFunc(TVector{1, 2, 3}, 2.0), 0.0);
        TVector b{9, 9, 9};
        TVector x{0, 1, 2, 3}, y{0, 1, 2, 3}, w{0, 1, 1, 1};
        TMatrix v;
        AllocMatrix(v, 2, 2);
        EXPECT_EQ(InitialEstimates(0, x, TMatrix{}, y, w, 3, b, v), 0);
        EXPECT_EQ(b, (TVector{9, 9, 9}));
        TVector d{5, 5, 5};
        ModelDeriv(ModelFunc, b, d, 1.0, 1.0);
        EXPECT_EQ(d, (TVector{5, 5, 5}));
    }
}

} // namespace
} // namespace tavelo
