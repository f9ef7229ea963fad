// tavelo-fit's workers: results printed in input order whatever order the
// workers finish in, and the exit status of several inputs.
#include "cli/pool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace tavelo {
namespace {

TEST(CombineExit, BadDataOutranksUsageWhichOutranksTheNoticeWhichOutranksAFit) {
    struct Case {
        std::vector<int> Exits;
        int Expected;
    };
    const Case cases[] = {
        {{}, ExitFitDone},
        {{ExitFitDone, ExitFitDone}, ExitFitDone},
        {{ExitFitDone, ExitNotConverged, ExitFitDone}, ExitNotConverged},
        {{ExitNotConverged, ExitBadData, ExitNotConverged}, ExitBadData},
        {{ExitBadData, ExitFitDone}, ExitBadData},
        {{ExitNotConverged, ExitBadUsage, ExitFitDone}, ExitBadUsage},
        {{ExitBadUsage, ExitBadData}, ExitBadData},
        {{ExitBadData, ExitBadUsage, ExitNotConverged}, ExitBadData},
    };
    for (const Case& c : cases) {
        int worst = ExitFitDone;
        for (int e : c.Exits)
            worst = CombineExit(worst, e);
        EXPECT_EQ(worst, c.Expected) << ::testing::PrintToString(c.Exits);
    }
}

// The first inputs take longest, so the workers finish them last; they are
// still printed first, one after another, on the calling thread.
TEST(RunInputsInOrder, PrintsInInputOrderWithAnyNumberOfWorkers) {
    constexpr std::size_t count = 12;
    for (const std::size_t workers : {std::size_t{0}, std::size_t{1}, std::size_t{4}}) {
        SCOPED_TRACE(workers);
        const std::thread::id caller = std::this_thread::get_id();
        std::vector<std::string> printed;
        const int exit = RunInputsInOrder(
            count, workers,
            [&](std::size_t i) {
                if (workers > 1)
                    std::this_thread::sleep_for(std::chrono::milliseconds(2 * (count - i)));
                PrintedInput p;
                p.Out = std::to_string(i);
                p.Exit = i == 5 ? ExitNotConverged : ExitFitDone;
                return p;
            },
            [&](const PrintedInput& p) {
                EXPECT_EQ(std::this_thread::get_id(), caller);
                printed.push_back(p.Out);
            });
        EXPECT_EQ(exit, ExitNotConverged);
        ASSERT_EQ(printed.size(), count);
        for (std::size_t i = 0; i < count; ++i)
            EXPECT_EQ(printed[i], std::to_string(i));
    }
    EXPECT_EQ(WorkerCount(3, 2), 2u);
    EXPECT_EQ(WorkerCount(2, 10), 2u);
    EXPECT_GE(WorkerCount(0, 10), 1u);
}

// A print that throws on the calling thread ends the run with that exception,
// after the other workers have stopped taking inputs and have ended (no thread
// is left running on the caller's data); the inputs before it were printed.
TEST(RunInputsInOrder, APrintThatThrowsStopsTheWorkersAndPassesOn) {
    constexpr std::size_t count = 40;
    for (const std::size_t workers : {std::size_t{1}, std::size_t{2}, std::size_t{4}}) {
        SCOPED_TRACE(workers);
        std::atomic<int> running{0};
        std::atomic<std::size_t> started{0};
        std::vector<std::string> printed;
        EXPECT_THROW(RunInputsInOrder(
                         count, workers,
                         [&](std::size_t i) {
                             ++running;
                             ++started;
                             std::this_thread::sleep_for(std::chrono::milliseconds(1));
                             PrintedInput p;
                             p.Out = std::to_string(i);
                             --running;
                             return p;
                         },
                         [&](const PrintedInput& p) {
                             if (p.Out == "3") throw std::runtime_error("cannot print");
                             printed.push_back(p.Out);
                         }),
                     std::runtime_error);
        EXPECT_EQ(running.load(), 0);
        EXPECT_LT(started.load(), count);
        EXPECT_EQ(printed, (std::vector<std::string>{"0", "1", "2"}));
    }
}

} // namespace
} // namespace tavelo
