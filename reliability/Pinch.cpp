#include "reliability/Pinch.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace rel {

bool Pinches(Chance lower, Chance classical, double relative) {
    // R(no bound) - R(d) = Q(d) - Q(no bound) exactly, and Q carries its full relative precision
    // where R near 1 cannot: the gap is read from Q (the engines' R may differ by more, each by
    // its own rounding, as a calculation at the bound itself would).
    return std::abs(lower.q - classical.q) <= relative * std::min(classical.r, classical.q);
}

namespace {

// The positive steps Q(d - 1) - Q(d) with their bounds, from the first bound with a path on: the
// jump to it is not part of the approach.
std::vector<std::pair<std::size_t, double>> Steps(const std::vector<Chance>& values) {
    std::vector<std::pair<std::size_t, double>> steps;
    for (std::size_t d = 2; d <= values.size(); ++d) {
        const double step = values[d - 2].q - values[d - 1].q;
        if (values[d - 2].r > 0.0 && step > 0.0) steps.emplace_back(d, step);
    }
    return steps;
}

} // namespace

bool PinchWantsOneMore(const std::vector<Chance>& values) {
    const auto steps = Steps(values);
    const std::size_t n = steps.size();
    return n >= 2 && steps[n - 1].first == values.size() &&
           steps[n - 1].second < PinchMaxRatio * steps[n - 2].second &&
           (n == 2 || !PinchRatio(values));
}

std::optional<double> PinchRatio(const std::vector<Chance>& values) {
    const auto steps = Steps(values);
    if (steps.size() < 3) return std::nullopt;
    double ratio = 0.0;
    for (std::size_t i = steps.size() - 2; i < steps.size(); ++i) {
        const auto [d0, a] = steps[i - 1];
        const auto [d1, b] = steps[i];
        ratio = std::max(ratio, std::pow(b / a, 1.0 / double(d1 - d0)));
    }
    if (!(ratio < PinchMaxRatio)) return std::nullopt;
    return ratio;
}

std::uint32_t PinchBound(std::uint16_t from, double gap, double ratio, double limit,
                         double relative) {
    const double tolerance = relative * limit;
    if (gap <= tolerance) return from;
    // gap * ratio^k <= tolerance; past 2^16 steps it is out of reach anyway.
    const double k = std::ceil(std::log(tolerance / gap) / std::log(ratio));
    return from + std::uint32_t(std::clamp(k, 1.0, 65536.0));
}

std::optional<std::uint16_t> PinchTarget(const std::vector<Chance>& values, std::uint16_t hi,
                                         double relative) {
    const std::optional<double> ratio = PinchRatio(values);
    if (!ratio) return std::nullopt;
    const auto from = std::uint16_t(values.size());
    const Chance last = values.back();
    const double step = values[from - 2].q - last.q;
    // What is left of Q beyond `from`, were the steps to go on shrinking at the ratio.
    const double gap = std::max(step, 0.0) * *ratio / (1.0 - *ratio);
    const std::uint32_t target = PinchBound(from, gap, *ratio, std::min(last.r, last.q), relative);
    if (target + 3 > hi) return std::nullopt;
    return std::uint16_t(target);
}

} // namespace rel
