// The table of fit statuses: one row per status in enumeration order, the
// batch tool's exit status following what the window shows, tokens fit for JSON.
#include "app/fitstatus.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace tavelo {
namespace {

// The tool's exit status says what the window does with the fit: no curve is
// bad data, a curve with the non-convergence notice is 3, a curve without it 0.
TEST(FitStatusTable, ExitStatusFollowsWhatTheWindowShows) {
    for (const FitStatusFacts& row : FitStatusTable) {
        SCOPED_TRACE(row.Token);
        const int expected = !row.Curve ? ExitBadData : row.Notice ? ExitNotConverged : ExitFitDone;
        EXPECT_EQ(row.Exit, expected);
        EXPECT_EQ(FitStatusExit(row.Status), expected);
        EXPECT_EQ(&FactsOfStatus(row.Status), &row);
    }
}

TEST(FitStatusTable, TokensAndTextsAreDistinctAndTokensAreIdentifiers) {
    std::set<std::string> tokens, texts;
    for (const FitStatusFacts& row : FitStatusTable) {
        const std::string token = row.Token;
        EXPECT_TRUE(tokens.insert(token).second) << token;
        EXPECT_TRUE(texts.insert(row.Text).second) << row.Text;
        EXPECT_EQ(token.find_first_not_of("abcdefghijklmnopqrstuvwxyz_"), std::string::npos)
            << token;
        EXPECT_EQ(FitStatusToken(row.Status), token);
        EXPECT_EQ(DescribeFitStatus(row.Status), row.Text);
    }
}

TEST(FitStatusTable, ValueOutsideTheEnumerationHasNoCurve) {
    const auto stray = static_cast<FitStatus>(FitStatusCount + 3);
    EXPECT_FALSE(CurveAvailable(stray));
    EXPECT_FALSE(NeedsNonConvergenceNotice(stray));
    EXPECT_EQ(DescribeFitStatus(stray), "unknown");
    EXPECT_EQ(FitStatusExit(stray), ExitBadData);
}

} // namespace
} // namespace tavelo
