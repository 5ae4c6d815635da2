// Pieces the engines share: the rounding of a split, budget-charged arrays and a deep stack.
#pragma once

#include "reliability/CalcOptions.h"

#include <cstddef>
#include <functional>
#include <vector>

namespace rel {

// Value of a split on an edge of reliability p: the works term is rounded to a double, then
// (1 - p), the fails product and the sum are formed in long double and rounded to a double.
inline double SplitValue(double works, double fails, double p) {
    const double a = works * p;
    return double(static_cast<long double>(fails) * (1.0L - static_cast<long double>(p)) +
                  static_cast<long double>(a));
}

// Makes room for `need` elements in v, charging the budget for the growth.
template <typename T> void Reserve(std::vector<T>& v, std::size_t need, Budget& budget) {
    if (need <= v.capacity()) return;
    const std::size_t capacity = std::max({need, v.capacity() * 2, std::size_t(16)});
    budget.Charge((capacity - v.capacity()) * sizeof(T));
    v.reserve(capacity);
}

// Gives back the memory of v to the budget and frees it.
template <typename T> void Free(std::vector<T>& v, Budget& budget) {
    budget.Release(v.capacity() * sizeof(T));
    std::vector<T>().swap(v);
}

// Runs work on a thread with a stack of the given size and waits for it; an exception it throws
// is rethrown here. The engines recurse once per edge level, so a block of tens of thousands of
// edges needs more than the usual 8 MiB.
void RunWithStack(std::size_t stackBytes, const std::function<void()>& work);

} // namespace rel
