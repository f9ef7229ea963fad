// Why the order of equal keys can be computed class by class: take one key k
// and look only at the items whose key is at most k (the smaller ones, S, and
// those equal to k, K). In step i the exchange sort carries the current item
// forward through the strict running minima of positions i.., each minimum
// dropping the previous one at its place. Restricted to the items of key <= k
// this is the same step on that subsequence: its first item is carried through
// the same minima. In it a K item is never a strict minimum after another
// item, so a K moves only when it is first: it is dropped where the first S
// was. Hence, reading the input left to right with a queue of the K items met
// so far, a K item joins the back of the queue and every S item (after the
// first K) moves the front of the queue to its back; once the S items are used
// up, the K items leave in queue order. The queue is replayed backwards here,
// over a Fenwick tree of its free places, so a class of m items costs
// O(m log m) and the counts of smaller items between its members O(m log n).
#include "app/exchangeorder.h"

#include <cstddef>
#include <vector>

namespace tavelo {

namespace {

// Counts over positions 0..size-1 with point updates, prefix sums and the
// search for the position of a given rank.
class Fenwick {
public:
    explicit Fenwick(std::size_t size) : tree_(size + 1, 0) {}

    void Add(std::size_t position, int delta) {
        for (std::size_t i = position + 1; i < tree_.size(); i += i & (~i + 1))
            tree_[i] += delta;
    }

    // The count over positions 0..end-1.
    int Prefix(std::size_t end) const {
        int sum = 0;
        for (std::size_t i = end; i > 0; i -= i & (~i + 1))
            sum += tree_[i];
        return sum;
    }

    // The position holding the item of rank `rank` (0-based) among the counted
    // ones; every count is 0 or 1 and rank is below the total.
    std::size_t FindRank(int rank) const {
        std::size_t at = 0;
        std::size_t step = 1;
        while (step * 2 < tree_.size())
            step *= 2;
        for (; step > 0; step /= 2)
            if (at + step < tree_.size() && tree_[at + step] <= rank) {
                at += step;
                rank -= tree_[at];
            }
        return at;
    }

private:
    std::vector<int> tree_;
};

} // namespace

void ReorderTiesAsExchangeSort(std::vector<int>& order, const std::vector<std::size_t>& classEnds) {
    const std::size_t n = order.size();
    Fenwick smaller(n); // input positions of the classes already placed
    std::vector<int> members;
    std::vector<int> rotations;
    std::size_t begin = 0;
    for (const std::size_t end : classEnds) {
        const std::size_t m = end - begin;
        if (m > 1) {
            // Members in input order (the stable sort keeps it), and the number
            // of smaller items after each member up to the next one (or the end).
            members.assign(order.begin() + static_cast<std::ptrdiff_t>(begin),
                           order.begin() + static_cast<std::ptrdiff_t>(end));
            rotations.assign(m, 0);
            for (std::size_t t = 0; t < m; ++t) {
                const auto from = static_cast<std::size_t>(members[t]) + 1;
                const std::size_t to = t + 1 < m ? static_cast<std::size_t>(members[t + 1]) : n;
                rotations[t] = smaller.Prefix(to) - smaller.Prefix(from);
            }
            // The queue ends as places 0..m-1 with its front at place 0. Going
            // back, member t was the last one joined after its rotations are
            // undone: it takes the place just before the front.
            Fenwick free(m);
            for (std::size_t place = 0; place < m; ++place)
                free.Add(place, 1);
            int front = 0;
            for (std::size_t t = m; t-- > 0;) {
                const int size = static_cast<int>(t + 1);
                front = ((front - rotations[t] % size) + size) % size;
                const int back = (front + size - 1) % size;
                const std::size_t place = free.FindRank(back);
                order[begin + place] = members[t];
                free.Add(place, -1);
                if (front > 0) --front;
            }
        }
        for (std::size_t p = begin; p < end; ++p)
            smaller.Add(static_cast<std::size_t>(order[p]), 1);
        begin = end;
    }
}

} // namespace tavelo
