#include "app/exchangeorder.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <utility>
#include <vector>

namespace tavelo {
namespace {

// The exchange sort as written, over input positions: the reference order.
std::vector<int> ExchangeSortAsWritten(const std::vector<int>& keys) {
    std::vector<int> at(keys.size());
    for (std::size_t i = 0; i < at.size(); ++i)
        at[i] = static_cast<int>(i);
    for (std::size_t i = 0; i + 1 < at.size(); ++i)
        for (std::size_t j = i + 1; j < at.size(); ++j)
            if (keys[static_cast<std::size_t>(at[i])] > keys[static_cast<std::size_t>(at[j])])
                std::swap(at[i], at[j]);
    return at;
}

struct Lcg {
    std::uint64_t state;
    int Next(int bound) {
        state = state * 6364136223846793005ULL + 1442695040888963407ULL;
        return static_cast<int>((state >> 33) % static_cast<std::uint64_t>(bound));
    }
};

// The whole permutation, not only the keys, equals the exchange sort's: many
// ties (one to eight distinct keys), long runs of one key, sorted, reversed and
// sawtooth inputs.
TEST(ExchangeSortOrder, IsTheExchangeSortsPermutation) {
    Lcg random{2024};
    for (int trial = 0; trial < 3000; ++trial) {
        const int n = random.Next(70);
        const int distinct = 1 + random.Next(8);
        const int shape = random.Next(5);
        std::vector<int> keys(static_cast<std::size_t>(n));
        for (int i = 0; i < n; ++i) {
            int key = random.Next(distinct);
            if (shape == 1) key = i * distinct / std::max(n, 1);       // ascending runs
            if (shape == 2) key = (n - i) * distinct / std::max(n, 1); // descending runs
            if (shape == 3) key = i % distinct;                        // sawtooth
            keys[static_cast<std::size_t>(i)] = key;
        }
        const std::vector<int> order = ExchangeSortOrder(n, [&keys](int a, int b) {
            return keys[static_cast<std::size_t>(a)] < keys[static_cast<std::size_t>(b)];
        });
        ASSERT_EQ(order, ExchangeSortAsWritten(keys)) << "trial " << trial << " shape " << shape;
    }
}

TEST(ExchangeSortOrder, EmptyAndSingleInputs) {
    auto never = [](int, int) { return false; };
    EXPECT_TRUE(ExchangeSortOrder(0, never).empty());
    EXPECT_TRUE(ExchangeSortOrder(-3, never).empty());
    EXPECT_EQ(ExchangeSortOrder(1, never), std::vector<int>{0});
}

} // namespace
} // namespace tavelo
