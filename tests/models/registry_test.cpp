/*
 * Checks the model registry from outside: the name tables, how SetModel turns a model code, a
 * variance-model code and an option vector into a ModelSpec, and the parameter index range that
 * FirstParam and LastParam derive from it. It also checks the variance models through VarianceFunc
 * and LastVarParam, and the codes that have no family. SetModel can take an earlier ModelSpec, and
 * every result is passed on as a plain value, so what is inherited can be told apart from what is
 * read from the options.
 */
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

// The sizes are ASSERTs so the lookups below never run on a shorter table; model names are looked
// up by named code, variance names by plain index.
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

// Each row is applied to the selection of the previous one, so the rows also pin
// which option survives a later SetModel (only the polynomial's degree does).
struct OptionCase {
    const char* name;
    int model;
    TVector options;
    // Expected FirstParam and LastParam. Both ends count, so the line's 0..1 is two parameters and
    // Hill's 0..2 is three.
    int first;
    int last;
};

TEST(ModelRegistryTest, OptionRulesSetTheParameterRange) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Polynomial rows round half to even (2.5 to 2, 3.5 to 4, 10.2 to 10). A degree under 2, a
    // NaN, a huge or a missing option keeps the previous row's degree, as 1 after degree 3 does.
    // For code 5 only exactly 1 keeps parameter 0. For code 11, options[0] == 1 keeps parameter 0
    // and options[1] == 1 adds parameter 4; a one-element vector counts as a second option of 0.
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
    ModelSpec selected = SetModel(2, 0, TVector{2, 0, 0, 0, 0});
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        selected = SetModel(c.model, 0, c.options, selected);
        EXPECT_EQ(selected.Code, c.model);
        EXPECT_EQ(FirstParam(selected), c.first);
        EXPECT_EQ(LastParam(selected), c.last);
    }
}

TEST(ModelRegistryTest, AnOptionBelongsToTheSelectionItWasReadInto) {
    const ModelSpec logistic = SetModel(11, 0, TVector{1, 1, 0, 0, 0});
    const ModelSpec exponential = SetModel(5, 0, TVector{1, 0, 0, 0, 0});
    const ModelSpec poly = SetModel(2, 0, TVector{5, 0, 0, 0, 0});
    // 4PL reads no degree from its all-zero options, yet the result still holds poly's 5.
    const ModelSpec fourPl = SetModel(13, 0, TVector{0, 0, 0, 0, 0}, poly);
    EXPECT_TRUE(logistic.ConstTerm && logistic.General);
    EXPECT_TRUE(exponential.ConstTerm);
    EXPECT_EQ(poly.PolyDegree, 5);
    EXPECT_EQ(fourPl.PolyDegree, 5); // the degree is carried along, and only the degree
    // With both options 0 the flags come from the new options alone; logistic's are not inherited.
    const ModelSpec plain = SetModel(11, 0, TVector{0, 0, 0, 0, 0}, logistic);
    EXPECT_FALSE(plain.ConstTerm || plain.General);
    EXPECT_TRUE(logistic.ConstTerm && logistic.General); // the earlier selection is a value
    EXPECT_EQ(LastParam(logistic), 4);
    EXPECT_EQ(LastParam(plain), 3);
}

// With x = 2 and theta[1..3] = 0.5, 0.25, 0.125, each theta[k]·x^k is 1, so 1 to 4 fit 1 plus a
// polynomial of degree 0 to 3; e and √2 fit e^(theta[1]·x) and x^theta[1].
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
        const ModelSpec m = SetModel(0, c.model, TVector{});
        EXPECT_EQ(m.VarianceModel, c.model);
        EXPECT_EQ(LastVarParam(m), c.lastVarParam);
        EXPECT_NEAR(VarianceFunc(m, theta, 2.0), c.expected, 1e-15);
    }
}

// Each listed code has no family. The 9s in b and the 5s in d are sentinels: unchanged, they show
// that neither InitialEstimates nor ModelDeriv wrote its output.
TEST(ModelRegistryTest, CodesWithoutARoutineDoNothing) {
    for (int code : {1, 3, 4, 6, 7, 8, 9, 12}) {
        SCOPED_TRACE(code);
        const ModelSpec m = SetModel(code, 0, TVector{1, 1, 1, 1, 1});
        EXPECT_EQ(FamilyOf(code), nullptr);
        EXPECT_EQ(ModelFunc(m, TVector{1, 2, 3}, 2.0), 0.0);
        TVector b{9, 9, 9};
        TVector x{0, 1, 2, 3}, y{0, 1, 2, 3}, w{0, 1, 1, 1};
        TMatrix v;
        AllocMatrix(v, 2, 2);
        EXPECT_EQ(InitialEstimates(m, StartMargins{}, 0, x, y, w, 3, b, v), 0);
        EXPECT_EQ(b, (TVector{9, 9, 9}));
        TVector d{5, 5, 5};
        ModelDeriv(m, b, d, 1.0, 1.0);
        EXPECT_EQ(d, (TVector{5, 5, 5}));
    }
}

} // namespace
} // namespace tavelo
