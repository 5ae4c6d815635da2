/*
 * Estimates a query's failure probability by sampling only what a bound search leaves undecided.
 * The search runs first; its open states become a cumulative table of weights, and each thread's
 * Sampler picks a state from it, completes the open edges at random and tests the query. Blocks of
 * samples run in rounds, with the stopping rule checked between rounds on the main thread. The
 * failing fraction is then scaled by the total weight, added to the mass already decided as
 * failing, and cut to the search's bounds. The search and the table are shared by the samplers, so
 * neither may change while they run.
 */
#include "reliability/Estimate.h"

#include "reliability/Threads.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <stdexcept>

namespace rel {

namespace {

constexpr std::uint64_t BlockSamples = 4096;
constexpr std::uint64_t RoundBlocks = 16; // blocks between checks of the relative error

// Mixes the bits so that neighbouring block numbers give unrelated seeds for the generator.
std::uint64_t SplitMix(std::uint64_t x) {
    x += 0x9E3779B97F4A7C15ULL;
    x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ULL;
    x = (x ^ (x >> 27)) * 0x94D049BB133111EBULL;
    return x ^ (x >> 31);
}

// z with P(|N(0,1)| <= z) = confidence, by bisection on erfc.
double NormalQuantile(double confidence) {
    // The two-sided tail erfc(z / sqrt 2) falls as z grows: a tail still above 1 - confidence
    // moves lo up, otherwise hi comes down. For 0.95 this ends near 1.96. At 40 the tail is far
    // below the smallest 1 - confidence a double can give, so the root lies inside the bracket.
    double lo = 0.0, hi = 40.0;
    for (int i = 0; i < 200; ++i) {
        const double mid = 0.5 * (lo + hi);
        (std::erfc(mid / std::sqrt(2.0)) > 1.0 - confidence ? lo : hi) = mid;
    }
    return 0.5 * (lo + hi);
}

// Wilson's score interval for a proportion of k in n.
std::pair<double, double> Wilson(std::uint64_t k, std::uint64_t n, double z) {
    // Needs n > 0. With k = 0 the interval still has width: centre and half are equal, so it runs
    // from 0 to z2 / (n + z2), about 0.00094 for n = 4096 and z = 1.96.
    const double N = double(n), mu = double(k) / N, z2 = z * z;
    const double scale = 1.0 + z2 / N;
    const double centre = (mu + z2 / (2 * N)) / scale;
    const double half = z * std::sqrt(mu * (1 - mu) / N + z2 / (4 * N * N)) / scale;
    return {std::max(0.0, centre - half), std::min(1.0, centre + half)};
}

// One sampler per thread: its own copy of the graph's scratch space.
struct Sampler {
    const BoundSearch& search;
    StateGraph graph;
    const std::vector<BoundSearch::Open>& open;
    const std::vector<long double>& cumulative; // of the picking weights
    bool condition;
    EdgeStates state;
    std::vector<long double> suffix;

    // Failures among `count` samples of the stream of `block`.
    std::uint64_t Block(std::uint64_t seed, std::uint64_t block, std::uint64_t count) {
        // The generator depends on the seed and block number alone, not on the worker, so a block
        // gives the same count whichever thread draws it.
        std::mt19937_64 rng(SplitMix(seed ^ SplitMix(block + 1)));
        std::uint64_t failures = 0;
        for (std::uint64_t i = 0; i < count; ++i) failures += Fails(rng) ? 1 : 0;
        return failures;
    }

    bool Fails(std::mt19937_64& rng) {
        const long double u = Uniform53(rng) * cumulative.back();
        // Picks the first entry above u, so a state of weight 0 is never chosen: with cumulative
        // weights 0.2, 0.2, 0.5, u = 0.2 gives index 2. The min keeps the index valid should u
        // round up to the total.
        const std::size_t i = std::min<std::size_t>(
            std::upper_bound(cumulative.begin(), cumulative.end(), u) - cumulative.begin(),
            open.size() - 1);
        search.StateOf(open[i].slot, state);
        // The routes are computed once, before FailRoute starts to change the state. Their open
        // edges are disjoint, so conditioning one route leaves the draws of the others untouched.
        if (condition)
            for (const std::vector<std::uint32_t>& route : graph.Routes(state))
                FailRoute(route, rng);
        // Edges that the search or FailRoute has settled keep their state; the rest are drawn with
        // their own failure probability.
        for (std::size_t e = 0; e < state.size(); ++e)
            if (state[e] == EdgeState::Open)
                state[e] =
                    Bernoulli(rng, graph.q(std::uint32_t(e))) ? EdgeState::Fails : EdgeState::Works;
        return !graph.Holds(state);
    }

    // The route's open edges drawn on condition that at least one fails: the first fails with
    // q_1 / F_1 (F_j the chance that one of edges j.. fails); if it works, the rest are drawn
    // on the same condition; once one has failed, the rest are free.
    void FailRoute(const std::vector<std::uint32_t>& route, std::mt19937_64& rng) {
        std::vector<std::uint32_t> edges;
        for (std::uint32_t e : route)
            if (state[e] == EdgeState::Open) edges.push_back(e);
        // suffix[j] is the log of the chance that edges j and later all work. Sums of log1p,
        // undone by expm1, keep F exact for tiny q, where 1 - (1 - q) would give 0 and the
        // quotient below would be 0 / 0.
        suffix.assign(edges.size() + 1, 0.0L);
        for (std::size_t j = edges.size(); j-- > 0;)
            suffix[j] = suffix[j + 1] + std::log1p(-static_cast<long double>(graph.q(edges[j])));
        for (std::size_t j = 0; j < edges.size(); ++j) {
            const long double F = -std::expm1(suffix[j]);
            // For q = 0.1 and 0.2, F is 0.28 and the first edge fails with 0.1 / 0.28, about
            // 0.357. If it works, F is 0.2 and the second fails with 0.2 / 0.2 = 1, so the route
            // cannot end up whole. The min absorbs a quotient that rounds past 1.
            if (Bernoulli(rng, double(std::min(1.0L, graph.q(edges[j]) / F)))) {
                state[edges[j]] = EdgeState::Fails;
                return; // the rest stay open and are drawn freely
            }
            state[edges[j]] = EdgeState::Works;
        }
    }
};

} // namespace

Estimate EstimateQuery(const Graph& G, const std::vector<std::uint16_t>& terminals, std::uint16_t D,
                       const EstimateOptions& options) {
    using Clock = std::chrono::steady_clock;
    const auto start = Clock::now();
    // The negated comparison also turns away a NaN.
    if (options.samples == 0 && !(options.relativeError > 0.0))
        throw std::invalid_argument("give a number of samples or a relative error");
    if (!(options.confidence > 0.0 && options.confidence < 1.0))
        throw std::invalid_argument("the confidence must lie between 0 and 1");
    const auto deadline = Deadline(start, options.timeLimitSeconds);

    Estimate out;
    out.confidence = options.confidence;
    BoundSearch search(G, terminals, D, nullptr, options.memoryBytes);
    search.Refine(options.stop, options.searchSteps);
    // Bounds and open states are both read after Refine, so that they describe the same division
    // of the probability mass.
    out.bounds = search.Bounds();
    const std::vector<BoundSearch::Open> open = search.OpenStates();
    // Fills the result from a failure estimate and its interval. R comes from 1 - Q, so the
    // interval's ends swap: the upper end of Q gives the lower end of R. R is also clamped to its
    // own bounds, which may be tighter than what 1 - Q gives after rounding.
    auto finish = [&](double failure, double failLo, double failHi) {
        const ReliabilityBounds& b = out.bounds;
        out.unreliability = std::clamp(failure, b.failureLower, b.failureUpper);
        out.failureLower = std::clamp(failLo, b.failureLower, b.failureUpper);
        out.failureUpper = std::clamp(failHi, b.failureLower, b.failureUpper);
        out.reliability = std::clamp(1.0 - out.unreliability, b.lower, b.upper);
        out.lower = std::clamp(1.0 - out.failureUpper, b.lower, b.upper);
        out.upper = std::clamp(1.0 - out.failureLower, b.lower, b.upper);
        out.seconds = std::chrono::duration<double>(Clock::now() - start).count();
        return out;
    };
    if (open.empty()) // decided whole: the bounds meet
        return finish(0.5 * (out.bounds.failureLower + out.bounds.failureUpper),
                      out.bounds.failureLower, out.bounds.failureUpper);

    const bool condition = search.graph().terminals().size() == 2;
    std::vector<long double> cumulative;
    long double total = 0.0L;
    for (const BoundSearch::Open& s : open) {
        // The weight must match how Fails samples: with conditioned routes, a state of mass 0.01
        // and failUpper 0.001 weighs 0.00001; without conditioning its whole mass counts.
        total += s.mass * (condition ? s.failUpper : 1.0L);
        cumulative.push_back(total);
    }
    const long double decided = search.decidedFailing();
    const double z = NormalQuantile(options.confidence);

    const unsigned threads = WorkerCount(options.threads, RoundBlocks);
    std::vector<Sampler> samplers;
    // Each sampler gets a copy of the graph, as its searches write to scratch space inside it.
    for (unsigned i = 0; i < threads; ++i)
        samplers.push_back({search, search.graph(), open, cumulative, condition, {}, {}});

    const std::uint64_t wanted = options.samples;
    // Rounds up, with the last block cut short: 10000 samples make blocks of 4096, 4096 and 1808.
    // Without a sample count, the limit keeps blocks times BlockSamples within 64 bits.
    const std::uint64_t blockLimit =
        wanted ? (wanted + BlockSamples - 1) / BlockSamples : UINT64_MAX / BlockSamples;
    std::uint64_t blocks = 0, samples = 0, failures = 0;
    out.reachedTarget = false;
    while (blocks < blockLimit) {
        const std::uint64_t round = std::min(RoundBlocks, blockLimit - blocks);
        std::vector<std::uint64_t> counts(round, 0), sizes(round, 0);
        std::atomic<bool> halted{false};
        ForEachOnThreads(
            round, threads,
            [&](std::uint64_t b, unsigned worker) {
                // Checked before a block and not within it, so a block counts whole or not at all:
                // one that is not drawn leaves 0 in both counts and sizes.
                if (options.stop.stop_requested() || Clock::now() >= deadline) {
                    halted = true;
                    return false;
                }
                const std::uint64_t index = blocks + b;
                const std::uint64_t size =
                    wanted ? std::min(BlockSamples, wanted - index * BlockSamples) : BlockSamples;
                counts[b] = samplers[worker].Block(options.seed, index, size);
                sizes[b] = size;
                return true;
            },
            [] {});
        for (std::uint64_t b = 0; b < round; ++b) {
            samples += sizes[b];
            failures += counts[b];
        }
        blocks += round;
        // Comes before the target tests, so a run that was cut short leaves reachedTarget false.
        if (halted) break;
        if (wanted && blocks >= blockLimit) {
            out.reachedTarget = true;
            break;
        }
        if (!wanted && failures > 0) {
            const auto [lo, hi] = Wilson(failures, samples, z);
            const long double estimate = decided + total * (long double)(failures) / samples;
            // Compares the half-width on the scale of Q. With nothing decided as failing and a
            // failing fraction of 0.1, the first round of 65536 samples gives a relative
            // half-width near 0.023 at 95 percent: enough for a target of 0.03, but a target of
            // 0.01 takes about six rounds.
            if (total * (hi - lo) / 2 <= options.relativeError * estimate) {
                out.reachedTarget = true;
                break;
            }
        }
    }
    out.samples = samples;
    out.failures = failures;
    // Halted before any block was drawn: the guaranteed bounds stand in for the interval, and
    // Wilson is not asked to divide by 0.
    if (samples == 0)
        return finish(0.5 * (out.bounds.failureLower + out.bounds.failureUpper),
                      out.bounds.failureLower, out.bounds.failureUpper);
    const auto [lo, hi] = Wilson(failures, samples, z);
    return finish(double(decided + total * (long double)(failures) / samples),
                  double(decided + total * lo), double(decided + total * hi));
}

} // namespace rel
