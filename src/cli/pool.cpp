#include "cli/pool.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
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
    std::vector<PrintedInput> done(count);
    std::vector<char> ready(count, 0);
    std::mutex lock;
    std::condition_variable changed;
    std::atomic<std::size_t> next{0};
    std::vector<std::thread> pool;
    for (std::size_t w = 0; w < workers; ++w)
        pool.emplace_back([&] {
            for (std::size_t i = next++; i < count; i = next++) {
                PrintedInput p = run(i);
                std::lock_guard<std::mutex> guard(lock);
                done[i] = std::move(p);
                ready[i] = 1;
                changed.notify_all();
            }
        });
    for (std::size_t i = 0; i < count; ++i) {
        std::unique_lock<std::mutex> guard(lock);
        changed.wait(guard, [&] { return ready[i] != 0; });
        PrintedInput p = std::move(done[i]);
        guard.unlock();
        printOne(p);
    }
    for (auto& t : pool)
        t.join();
    return worst;
}

} // namespace tavelo
