// The 0..Ub arrays: allocation with zero fill, and copies, swaps and extremes that stay
// inside the index range they are given.
#include "numeric/arrays.h"

#include <gtest/gtest.h>

namespace tavelo {
namespace {

// AllocVector(v, Ub) discards the old contents and leaves Ub + 1 zeros; a negative Ub empties it.
// AllocMatrix(a, 2, 3) gives 3 rows of 4, and either bound negative empties the matrix.
TEST(ArrayTest, AllocationZeroFillsIndexesZeroToUb) {
    TVector v = {7.0, 8.0};
    AllocVector(v, 0);
    ASSERT_EQ(v.size(), 1u);
    EXPECT_EQ(v[0], 0.0);
    AllocVector(v, 4);
    ASSERT_EQ(v.size(), 5u);
    for (double x : v)
        EXPECT_EQ(x, 0.0);
    AllocVector(v, -1);
    EXPECT_TRUE(v.empty());

    TIntVector iv = {3};
    AllocIntVector(iv, 2);
    EXPECT_EQ(iv, (TIntVector{0, 0, 0}));
    AllocIntVector(iv, -1);
    EXPECT_TRUE(iv.empty());

    TMatrix a;
    AllocMatrix(a, 2, 3);
    ASSERT_EQ(a.size(), 3u);
    for (const auto& row : a)
        EXPECT_EQ(row, TVector(4, 0.0));
    AllocMatrix(a, 2, -1);
    EXPECT_TRUE(a.empty());
    AllocMatrix(a, 3, 3);
    AllocMatrix(a, -1, 3);
    EXPECT_TRUE(a.empty());
}

TEST(ArrayTest, MinAndMaxStartAtLbAndStayInsideTheBounds) {
    const TVector v = {-100.0, 2.0, 1.0, 1.0, -50.0};
    EXPECT_EQ(MinOfVector(v, 1, 3), 1.0);
    EXPECT_EQ(MaxOfVector(v, 1, 1), 2.0);
    EXPECT_EQ(MaxOfVector(v, 2, 3), 1.0);
    EXPECT_EQ(MinOfVector(v, 0, 4), -100.0);
    EXPECT_EQ(MaxOfVector(v, 0, 4), 2.0);
}

TEST(ArrayTest, CopyAndSwapTouchOnlyTheGivenRange) {
    TMatrix a = {{0, 1, 2}, {3, 4, 5}, {6, 7, 8}};
    // Rows 0 and 2 trade only columns 1..2; then columns 0 and 2 trade only in rows 0..1.
    SwapRows(0, 2, a, 1, 2);
    EXPECT_EQ(a, (TMatrix{{0, 7, 8}, {3, 4, 5}, {6, 1, 2}}));
    SwapColumns(0, 2, a, 0, 1);
    EXPECT_EQ(a, (TMatrix{{8, 7, 0}, {5, 4, 3}, {6, 1, 2}}));

    TMatrix d(3, TVector(3, -1.0));
    // Copies rows 1..2 and columns 0..1 of a; the -1 entries must survive.
    CopyMatrix(d, a, 1, 0, 2, 1);
    EXPECT_EQ(d, (TMatrix{{-1, -1, -1}, {5, 4, -1}, {6, 1, -1}}));

    TVector dv(4, -1.0);
    CopyVector(dv, TVector{9, 8, 7, 6}, 1, 2);
    EXPECT_EQ(dv, (TVector{-1, 8, 7, -1}));
}

} // namespace
} // namespace tavelo
