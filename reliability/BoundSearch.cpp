#include "reliability/BoundSearch.h"

#include "graph/GraphOperations.h"
#include "reliability/Contract.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>
#include <stdexcept>

namespace rel {

namespace {

StateGraph CheckedStateGraph(const Graph& G, const std::vector<std::uint16_t>& terminals,
                             std::uint16_t D) {
    if (auto error = ConventionError(G)) throw std::invalid_argument(*error);
    const std::size_t n = G.KAO.size() - 1;
    for (std::uint16_t v : terminals)
        if (v < 1 || v > n) throw std::invalid_argument("a terminal is not a vertex of the graph");
    return StateGraph(G, terminals, D);
}

// Per stored state besides its words: its masses and bracket, and a heap entry.
constexpr std::size_t StateOverhead = 6 * sizeof(long double) + 32;

// A child's mass: the parent's times the factor, and the mass lost when that underflows.
long double Times(long double mass, double factor, long double& lost) {
    const long double child = mass * factor;
    if (child == 0.0L && mass != 0.0L && factor != 0.0)
        lost += std::numeric_limits<long double>::denorm_min();
    return child;
}

} // namespace

BoundSearch::BoundSearch(const Graph& G, const std::vector<std::uint16_t>& terminals,
                         std::uint16_t D, MemoryPool* pool, std::size_t capBytes)
    : graph_(CheckedStateGraph(G, terminals, D)), own_(capBytes), pool_(pool ? pool : &own_),
      cap_(capBytes) {
    words_ = std::max<std::size_t>(1, (graph_.edges() + 31) / 32);
    if (Reserve(1))
        Add(graph_.initial(), 1.0L, 1.0L);
    else
        lostR_ = lostQ_ = 1.0L; // no room even for the root: nothing known
}

BoundSearch::~BoundSearch() {
    pool_->Release(charged_);
}

bool BoundSearch::Reserve(std::size_t count) {
    if (free_.size() >= count) return true;
    const std::size_t more = count - free_.size(), bytes = more * (words_ * 8 + StateOverhead);
    if (charged_ + bytes > cap_ || !pool_->TryCharge(bytes)) {
        full_ = true;
        return false;
    }
    charged_ += bytes;
    for (std::size_t i = 0; i < more; ++i) free_.push_back(std::uint32_t(info_.size() + i));
    packed_.resize(packed_.size() + more * words_);
    info_.resize(info_.size() + more);
    return true;
}

std::uint32_t BoundSearch::Store(const EdgeStates& state) {
    const std::uint32_t slot = free_.back(); // Reserve made room
    free_.pop_back();
    std::uint64_t* w = &packed_[std::size_t(slot) * words_];
    std::fill(w, w + words_, 0);
    for (std::size_t e = 0; e < state.size(); ++e)
        w[e / 32] |= std::uint64_t(state[e]) << (2 * (e % 32));
    return slot;
}

void BoundSearch::StateOf(std::uint32_t slot, EdgeStates& out) const {
    out.resize(graph_.edges());
    const std::uint64_t* w = &packed_[std::size_t(slot) * words_];
    for (std::size_t e = 0; e < out.size(); ++e)
        out[e] = EdgeState((w[e / 32] >> (2 * (e % 32))) & 3);
}

void BoundSearch::Add(const EdgeStates& state, long double massR, long double massQ) {
    if (massR == 0.0L && massQ == 0.0L) return;
    switch (graph_.Judge(state)) {
    case Verdict::Holds:
        holdDecided_ += massR;
        ++decisions_;
        return;
    case Verdict::Fails:
        failDecided_ += massQ;
        ++decisions_;
        return;
    case Verdict::Open:
        break;
    }
    const Bracket b = graph_.Bounds(state);
    const std::uint32_t slot = Store(state);
    info_[slot] = {massR, massQ, b.holdLower, b.holdUpper, b.failLower, b.failUpper};
    const long double gap =
        std::max(massR * (b.holdUpper - b.holdLower), massQ * (b.failUpper - b.failLower));
    heap_.push_back({gap, slot});
    std::push_heap(heap_.begin(), heap_.end());
}

BoundSearch::Halt BoundSearch::Refine(std::stop_token stop, std::uint64_t steps, BoundsMeter* meter,
                                      std::chrono::steady_clock::time_point until) {
    using Clock = std::chrono::steady_clock;
    EdgeStates state;
    Halt halt = Halt::Expanded;
    for (std::uint64_t done = 0;; ++done) {
        if (full_) {
            halt = Halt::Memory;
            break;
        }
        if (heap_.empty()) {
            halt = Halt::Closed;
            break;
        }
        if (done >= steps || (until != Clock::time_point::max() && Clock::now() >= until)) break;
        if (stop.stop_requested()) {
            halt = Halt::Stopped;
            break;
        }
        if (meter && (done & 63) == 0 &&
            Clock::now() - published_ > std::chrono::milliseconds(100)) {
            meter->Publish(Bounds());
            published_ = Clock::now();
        }
        // The widest state is split; its slot is reused by its children. They need room first:
        // a child without it would lose its mass to both sides.
        const std::uint32_t slot = heap_.front().slot;
        StateOf(slot, state);
        const std::vector<std::uint32_t> route = graph_.Route(state);
        if (!Reserve(route.size() + 1)) {
            halt = Halt::Memory;
            break;
        }
        std::pop_heap(heap_.begin(), heap_.end());
        heap_.pop_back();
        free_.push_back(slot);
        ++steps_;
        // The masses of "the route's open edges so far all work".
        long double beforeR = info_[slot].massR, beforeQ = info_[slot].massQ;
        for (std::uint32_t e : route) {
            if (state[e] != EdgeState::Open) continue;
            const double p = graph_.p(e), q = graph_.q(e);
            state[e] = EdgeState::Fails;
            Add(state, Times(beforeR, 1.0 - p, lostR_), Times(beforeQ, q, lostQ_));
            state[e] = EdgeState::Works;
            beforeR = Times(beforeR, p, lostR_);
            beforeQ = Times(beforeQ, 1.0 - q, lostQ_);
        }
        Add(state, beforeR, beforeQ);
    }
    if (meter && halt != Halt::Expanded) meter->Publish(Bounds());
    return halt;
}

ReliabilityBounds BoundSearch::Bounds() const {
    ReliabilityBounds b;
    if (heap_.empty() && lostR_ == 0.0L && lostQ_ == 0.0L &&
        (holdDecided_ == 0.0L || failDecided_ == 0.0L)) {
        // Every outcome went one way: the value is 0 or 1 exactly.
        const bool holds = holdDecided_ > 0.0L;
        b.lower = b.upper = holds ? 1.0 : 0.0;
        b.failureLower = b.failureUpper = holds ? 0.0 : 1.0;
        return b;
    }
    long double holdLow = holdDecided_, holdHigh = holdDecided_ + lostR_;
    long double failLow = failDecided_, failHigh = failDecided_ + lostQ_;
    for (const Entry& e : heap_) {
        const Stored& x = info_[e.slot];
        holdLow += x.massR * x.holdLower;
        holdHigh += x.massR * x.holdUpper;
        failLow += x.massQ * x.failLower;
        failHigh += x.massQ * x.failUpper;
    }
    // Rounding: each mass is a product of at most one factor per edge, each sum has at most one
    // term per decided or open state, every operation within a long double's relative 2^-64; the
    // brackets' logarithms add a little more. Widened by all of it, then rounded outward.
    const auto terms = static_cast<long double>(graph_.edges() + decisions_ + heap_.size());
    const long double slack = 1e-15L + terms * 0x1p-62L;
    auto down = [&](long double x) {
        const double d = double(std::clamp(x * (1.0L - slack), 0.0L, 1.0L));
        return std::max(0.0, std::nextafter(d, 0.0));
    };
    auto up = [&](long double x) {
        const double d = double(std::clamp(x * (1.0L + slack), 0.0L, 1.0L));
        return std::min(1.0, std::nextafter(d, 2.0));
    };
    // A split may bracket its children less tightly than its own bracket did (the routes and
    // cuts are chosen greedily): every sum is a valid bound, so the best so far is kept.
    b.lower = best_.lower = std::max(best_.lower, down(holdLow));
    b.upper = best_.upper = std::min(best_.upper, up(holdHigh));
    b.failureLower = best_.failureLower = std::max(best_.failureLower, down(failLow));
    b.failureUpper = best_.failureUpper = std::min(best_.failureUpper, up(failHigh));
    REL_ENSURE(b.lower <= b.upper && b.failureLower <= b.failureUpper, "bounds out of order");
    return b;
}

std::vector<BoundSearch::Open> BoundSearch::OpenStates() const {
    std::vector<Open> out;
    out.reserve(heap_.size());
    for (const Entry& e : heap_)
        out.push_back(
            {info_[e.slot].massQ, info_[e.slot].failLower, info_[e.slot].failUpper, e.slot});
    // The heap's layout depends on the order of pushes only, but a sorted list does not depend
    // on it at all.
    std::sort(out.begin(), out.end(), [](const Open& a, const Open& b) { return a.slot < b.slot; });
    return out;
}

} // namespace rel
