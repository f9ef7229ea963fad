#include "cli/pool.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace tavelo {

int CombineExit(int worst, int next) {
    // From the most to the least serious; the first that any input gave wins.
    for (int exit : {ExitBadData, ExitBadUsage, ExitNotConverged})
        if (worst == exit || next == exit) return exit;
    return ExitFitDone;
}

std::size_t WorkerCount(int jobs, std::size_t inputs) {
    const std::size_t wanted = jobs > 0
                                   ? static_cast<std::size_t>(jobs)
                                   : std::max<std::size_t>(1, std::thread::hardware_concurrency());
    return std::min(wanted, inputs);
}

int RunInputsInOrder(std::size_t count, std::size_t workers,
                     const std::function<PrintedInput(std::size_t)>& run,
                     const std::function<void(const PrintedInput&)>& print) {
    int worst = ExitFitDone;
    auto printOne = [&](const PrintedInput& p) {
        print(p);
        worst = CombineExit(worst, p.Exit);
    };
    if (workers <= 1) {
        for (std::size_t i = 0; i < count; ++i)
            printOne(run(i));
        return worst;
    }
    // This thread is one of the workers: between its own inputs it prints every
    // result that is ready in input order, and it sleeps only at the end, for
    // the inputs still running elsewhere. A helper wakes it only when it waits
    // for the very result the helper has finished, so that a result costs no
    // wake-up while this thread is busy.
    constexpr std::size_t none = static_cast<std::size_t>(-1);
    std::vector<PrintedInput> done(count);
    std::unique_ptr<std::atomic<bool>[]> ready(new std::atomic<bool>[count]);
    for (std::size_t i = 0; i < count; ++i)
        ready[i].store(false, std::memory_order_relaxed);
    std::mutex lock;
    std::condition_variable finished;
    std::size_t waitingFor = none; // guarded by lock
    std::atomic<std::size_t> next{0};
    auto runOne = [&](std::size_t i) {
        done[i] = run(i);
        ready[i].store(true, std::memory_order_release);
        std::lock_guard<std::mutex> guard(lock);
        if (waitingFor == i) finished.notify_one();
    };

    std::vector<std::thread> helpers;
    // Joined however this thread leaves (a result's print may throw).
    struct Joiner {
        std::vector<std::thread>& threads;
        std::atomic<std::size_t>& next;
        std::size_t count;
        ~Joiner() {
            next.store(count); // no further inputs are taken
            for (auto& t : threads)
                if (t.joinable()) t.join();
        }
    } joiner{helpers, next, count};
    for (std::size_t w = 1; w < workers; ++w)
        helpers.emplace_back([&] {
            for (std::size_t i = next++; i < count; i = next++)
                runOne(i);
        });

    std::size_t printed = 0;
    auto printReady = [&] {
        // Each result is let go once printed, so that its memory serves the next.
        while (printed < count && ready[printed].load(std::memory_order_acquire)) {
            const PrintedInput p = std::move(done[printed++]);
            printOne(p);
        }
    };
    for (std::size_t i = next++; i < count; i = next++) {
        runOne(i);
        printReady();
    }
    while (printed < count) {
        {
            std::unique_lock<std::mutex> guard(lock);
            waitingFor = printed;
            finished.wait(guard, [&] { return ready[printed].load(std::memory_order_acquire); });
            waitingFor = none;
        }
        printReady();
    }
    return worst;
}

} // namespace tavelo
