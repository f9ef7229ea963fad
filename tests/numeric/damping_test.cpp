// The Marquardt damping schedule alone: one table of event sequences (line searches
// accepted or rejected) with the damping factor after each event and the event at
// which the minimiser gives up, and the floor that keeps a long run of acceptances from
// underflowing the factor to 0.
#include "numeric/damping.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <vector>

namespace tavelo {
namespace {

struct DampingCase {
    const char* name;
    const char* events;          // 'A' accepted, 'R' rejected line search
    std::vector<double> lambdas; // Lambda after each event
    int givesUpAfter;            // 1-based event after which TooLarge() first holds; 0: never
};

TEST(DampingSchedule, SequenceTable) {
    const DampingCase cases[] = {
        {"a fresh schedule starts at 0.01 and goes on", "", {}, 0},
        {"accepted iterations shrink by tenths", "AAAA", {1e-3, 1e-4, 1e-5, 1e-6}, 0},
        {"the sixth rejection in a row gives up, 1000 is still allowed",
         "RRRRRR",
         {0.1, 1.0, 10.0, 100.0, 1000.0, 10000.0},
         6},
        {"an acceptance first buys one more rejection",
         "ARRRRRRR",
         {1e-3, 0.01, 0.1, 1.0, 10.0, 100.0, 1000.0, 10000.0},
         8},
        {"rejections within an iteration, then an acceptance falls back by one tenth",
         "RRARRRRR",
         {0.1, 1.0, 0.1, 1.0, 10.0, 100.0, 1000.0, 10000.0},
         8},
        {"alternating rejection and acceptance stays between 0.01 and 0.1",
         "RARARA",
         {0.1, 0.01, 0.1, 0.01, 0.1, 0.01},
         0},
        {"rejections past the limit keep rising", "RRRRRRR", {0.1, 1, 10, 100, 1e3, 1e4, 1e5}, 6},
    };
    for (const DampingCase& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string events = c.events;
        ASSERT_EQ(events.size(), c.lambdas.size());
        DampingSchedule damping;
        EXPECT_EQ(damping.Lambda(), MarquardtInitialLambda);
        EXPECT_FALSE(damping.TooLarge());
        int givesUpAfter = 0;
        for (std::size_t i = 0; i < events.size(); ++i) {
            if (events[i] == 'A')
                damping.Accept();
            else
                damping.Reject();
            EXPECT_DOUBLE_EQ(damping.Lambda(), c.lambdas[i]) << "after event " << i + 1;
            if (givesUpAfter == 0 && damping.TooLarge()) givesUpAfter = static_cast<int>(i) + 1;
        }
        EXPECT_EQ(givesUpAfter, c.givesUpAfter);
    }
}

TEST(DampingSchedule, LongRunOfAcceptancesStopsAtTheFloorAndRejectionsStillRaiseIt) {
    DampingSchedule damping;
    // 0.01 reaches the smallest normal double after about 306 shrinks; 400 go past it.
    for (int i = 0; i < 400; ++i)
        damping.Accept();
    EXPECT_EQ(damping.Lambda(), MarquardtMinLambda);
    EXPECT_GT(damping.Lambda(), 0.0);
    // From the floor, 10^310 times it is about 222 and 10^311 times about 2225: the 311th
    // rejection in a row gives up.
    int rejections = 0;
    while (!damping.TooLarge() && rejections < 1000) {
        damping.Reject();
        ++rejections;
    }
    EXPECT_EQ(rejections, 311);
}

} // namespace
} // namespace tavelo
