#include "numeric/stat.h"

#include <gtest/gtest.h>

namespace tavelo {
namespace {

// Index 0 and the last index hold values that must stay outside every sum.
const TVector y = {1000.0, 1.0, 2.0, 4.0, -1000.0};
const TVector ycalc = {500.0, 1.5, 2.0, 3.0, 500.0};
const TVector w = {9.0, 2.0, 0.5, 4.0, 9.0};

TEST(VectorSumTest, SumsOverTheGivenRangeOnly) {
    EXPECT_EQ(SumOfVector(y, 1, 3), 7.0);
    EXPECT_EQ(MeanOfVector(y, 1, 3), 7.0 / 3.0);
    EXPECT_EQ(SumSqDevFromMean(y, 1, 3, 2.0), 1.0 + 0.0 + 4.0);
    EXPECT_EQ(SumSqDiff(y, ycalc, 1, 3), 0.25 + 0.0 + 1.0);
    EXPECT_EQ(WeightedSumSqDevFromMean(y, w, 1, 3, 2.0), 2.0 + 0.0 + 16.0);
    EXPECT_EQ(WeightedSumSqDiff(y, ycalc, w, 1, 3), 0.5 + 0.0 + 4.0);
}

TEST(VectorSumTest, EmptyRangeGivesZero) {
    EXPECT_EQ(SumOfVector(y, 3, 2), 0.0);
    EXPECT_EQ(SumSqDevFromMean(y, 3, 2, 1.0), 0.0);
    EXPECT_EQ(SumSqDiff(y, ycalc, 3, 2), 0.0);
    EXPECT_EQ(WeightedSumSqDevFromMean(y, w, 3, 2, 1.0), 0.0);
    EXPECT_EQ(WeightedSumSqDiff(y, ycalc, w, 3, 2), 0.0);
}

TEST(VectorSumTest, AccumulatesInIncreasingIndexOrder) {
    // 1 + 1e16 - 1e16 is 0 in this order; any other order would give 1.
    const TVector v = {0.0, 1.0, 1e16, -1e16};
    EXPECT_EQ(SumOfVector(v, 1, 3), 0.0);
}

} // namespace
} // namespace tavelo
