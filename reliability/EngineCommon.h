// Pieces the engines share: the rounding of a split, budget-charged arrays and a deep stack.
#pragma once

#include "reliability/CalcOptions.h"

#include <cstddef>
#include <exception>
#include <functional>
#include <memory>
#include <pthread.h>
#include <vector>

namespace rel {

// Value of a split on an edge of reliability p: the works term is rounded to a double, then
// (1 - p), the fails product and the sum are formed in long double and rounded to a double.
inline double SplitValue(double works, double fails, double p) {
    const double a = works * p;
    return double(static_cast<long double>(fails) * (1.0L - static_cast<long double>(p)) +
                  static_cast<long double>(a));
}

// A probability and its complement, each to full relative precision: r as the classic recursion
// rounds it, q summed from the failing outcomes on their own. q is never formed as 1 - r, which
// loses everything once r rounds to 1.
struct Chance {
    double r = 0.0;
    double q = 1.0;
    friend bool operator==(const Chance&, const Chance&) = default;
};
inline constexpr Chance Sure{1.0, 0.0}, Never{0.0, 1.0};

// Split on an edge that works with p and fails with q: r as SplitValue rounds it; q as
// q_works (1 - q) + q_fails q in long double, rounded once. Both terms are nonnegative, so each
// split adds a rounding or two of relative error and nothing cancels.
inline Chance SplitChance(Chance works, Chance fails, double p, double q) {
    const long double w = static_cast<long double>(works.q) * (1.0L - static_cast<long double>(q));
    return {SplitValue(works.r, fails.r, p),
            double(w + static_cast<long double>(fails.q) * static_cast<long double>(q))};
}

// An edge no live path uses, folded in where the recursion splits on it: both branches have one
// value, r takes the split's rounding and q, weighted by (1 - q) + q, stays as it is.
inline Chance FoldChance(Chance value, double p) {
    return {SplitValue(value.r, value.r, p), value.q};
}

// The chance that an edge works, as a factor of full relative precision: 1 - q, so that the
// two branches' chances add up to what they split, but p where it is below one half, as 1 - q
// is 0 for p = 1e-300.
inline long double WorksChance(double p, double q) {
    return p < 0.5 ? static_cast<long double>(p) : 1.0L - static_cast<long double>(q);
}

// What an edge's state changes in a value: Q(fails) - Q(works), which is R(works) - R(fails),
// taken from the side whose values are the smaller, so that two values near 1 do not cancel to
// their last bits (for a link that matters little in a very reliable or a hopeless network).
inline long double FailureDrop(Chance works, Chance fails) {
    if (fails.q <= works.r)
        return static_cast<long double>(fails.q) - static_cast<long double>(works.q);
    return static_cast<long double>(works.r) - static_cast<long double>(fails.r);
}

// Makes room for `need` elements in v, charging the budget for the growth.
template <typename T> void Reserve(std::vector<T>& v, std::size_t need, Budget& budget) {
    if (need <= v.capacity()) return;
    const std::size_t capacity = std::max({need, v.capacity() * 2, std::size_t(16)});
    budget.Charge((capacity - v.capacity()) * sizeof(T));
    v.reserve(capacity);
}

// Gives back the memory of v to the budget and frees it.
template <typename T, typename A> void Free(std::vector<T, A>& v, Budget& budget) {
    budget.Release(v.capacity() * sizeof(T));
    std::vector<T, A>().swap(v);
}

// Work on a thread of its own with a stack of the given size (the engines recurse once per edge
// level, so a block of tens of thousands of edges needs more than the usual 8 MiB). The
// constructor throws std::system_error when the system gives no such thread; the destructor
// waits for the work.
class StackThread {
public:
    StackThread(std::size_t stackBytes, std::function<void()> work);
    ~StackThread() { Wait(); }
    StackThread(const StackThread&) = delete;
    StackThread& operator=(const StackThread&) = delete;

    // Waits for the work and rethrows what it threw.
    void Join();

private:
    void Wait() noexcept;
    struct Job {
        std::function<void()> work;
        std::exception_ptr error;
    };
    std::unique_ptr<Job> job_;
    pthread_t thread_{};
    bool waited_ = false;
};

// Runs work on a thread with a stack of the given size and waits for it; an exception it throws
// is rethrown here.
void RunWithStack(std::size_t stackBytes, const std::function<void()>& work);

} // namespace rel
