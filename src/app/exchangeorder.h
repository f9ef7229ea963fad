// The order that the plain exchange sort leaves, computed in O(n log n):
//   for i = 0..n-2, for j = i+1..n-1: exchange items i and j when j's key is
//   below i's.
// The result is ascending by key, but the exchanges do not keep items of equal
// key in input order, and callers whose equal keys still differ (a -0 beside a
// 0, replicates of one X with different responses summed in this order) need
// exactly that order, not a stable sort's.
#pragma once

#include <algorithm>
#include <cstddef>
#include <numeric>
#include <vector>

namespace tavelo {

// `order` lists every input position once, ascending by key, items of equal
// key in input order (a stable sort); classEnds holds the end (one past the
// last) of each run of equal keys in `order`, ascending, the last equal to
// order.size(). Reorders each run into the exchange sort's order.
void ReorderTiesAsExchangeSort(std::vector<int>& order, const std::vector<std::size_t>& classEnds);

// The exchange sort's result as input positions: element p of the result is the
// input position of the item that the exchange sort leaves at p. `less(a, b)`
// compares the keys of input positions a and b and must be a strict weak
// order (no NaN), as the exchange sort's "greater" is then its mirror image.
template <class Less> std::vector<int> ExchangeSortOrder(int n, Less less) {
    std::vector<int> order(static_cast<std::size_t>(std::max(n, 0)));
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(), less);
    std::vector<std::size_t> classEnds;
    for (std::size_t p = 1; p <= order.size(); ++p)
        if (p == order.size() || less(order[p - 1], order[p])) classEnds.push_back(p);
    ReorderTiesAsExchangeSort(order, classEnds);
    return order;
}

} // namespace tavelo
