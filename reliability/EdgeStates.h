// A query's graph whose edges are each working, failed or still open: the picture that a partial
// factoring has of the network. The bound search and the estimator judge such states, bound the
// probability that the query fails given one, and sample the open edges.
#pragma once

#include "graph/TypesUnit.h"

#include <cstdint>
#include <random>
#include <vector>

namespace rel {

enum class EdgeState : std::uint8_t { Open = 0, Works = 1, Fails = 2 };
using EdgeStates = std::vector<EdgeState>; // one per edge of a StateGraph

// What the working and open edges of a state decide.
enum class Verdict {
    Holds, // the working edges alone join every pair of terminals within D
    Fails, // some pair is beyond D even with every open edge working
    Open,  // neither: the open edges decide
};

// Bounds on the conditional probabilities of a state: holdLower <= R <= holdUpper, summed from
// the reliabilities p, and failLower <= Q <= failUpper, summed from the failure probabilities q,
// each to its own full relative precision (where p and q do not add up to 1 as rationals, each
// side keeps what it was given). failUpper is the chance that each of the edge-disjoint routes
// (open edges disjoint; working edges shared) has a failed edge; with two terminals the query can
// fail only then, which the estimator conditions on. long double: products of many tiny
// probabilities.
struct Bracket {
    long double holdLower = 0.0L, holdUpper = 1.0L, failLower = 0.0L, failUpper = 1.0L;
    std::vector<std::vector<std::uint32_t>> routes; // two terminals: the routes of failUpper
};

// The edges of a graph with adjacency by edge index, the terminals and the bound, and scratch
// space for breadth-first searches. Not for two threads at once: each thread takes a copy.
//
// Edges of reliability 1 start working and those of reliability 0 failed (initial()); every other
// edge is open with 0 < p, q < 1. Terminals are the distinct ones given, in order of first
// appearance.
class StateGraph {
public:
    // Preconditions: G keeps the KAO,FO conventions; every terminal is from 1 to n.
    StateGraph(const Graph& G, const std::vector<std::uint16_t>& terminals, std::uint16_t D);

    std::size_t edges() const { return p_.size(); }
    const std::vector<std::uint16_t>& terminals() const { return terminals_; }
    double p(std::uint32_t e) const { return p_[e]; }
    double q(std::uint32_t e) const { return q_[e]; }
    const EdgeStates& initial() const { return initial_; }

    Verdict Judge(const EdgeStates& state);
    // True when the working edges of the state join every pair of terminals within D (open
    // edges count as failed).
    bool Holds(const EdgeStates& state);

    // A shortest route, over working and open edges, between a pair of terminals that the
    // working edges do not yet join within D; its edges in order from one terminal to the other.
    // Precondition: Judge(state) = Open.
    std::vector<std::uint32_t> Route(const EdgeStates& state);

    // Bounds on the probabilities that the query holds and fails given the state. holdUpper and
    // failLower come from edge-disjoint cuts of the routes within D (layers of distance from
    // either terminal of a pair); holdLower and failUpper, with two terminals, from edge-disjoint
    // routes within D, of which the first is Route(state); with more terminals the pairs' route
    // bounds combine by the positive dependence of the pairs' events (up to eight terminals;
    // beyond, holdLower = 0 and failUpper = 1). Precondition: Judge(state) = Open.
    Bracket Bounds(const EdgeStates& state);

    // Two terminals: the edge-disjoint routes of Bounds' holdLower and failUpper, the first of
    // them Route(state). Precondition: Judge(state) = Open.
    std::vector<std::vector<std::uint32_t>> Routes(const EdgeStates& state);

private:
    enum class Use { Optimistic, Working };
    // Distances in edges from v over the usable edges, capped: vertices farther than D stay at
    // Far. blocked edges (when given) are not used. Leaves the arrival edge of each vertex in
    // via_.
    void Distances(const EdgeStates& state, std::uint16_t v, Use use,
                   std::vector<std::uint32_t>& dist, const std::vector<char>* blocked = nullptr);
    std::vector<std::uint32_t> RouteTo(std::uint16_t to) const;
    // A pair's bounds: the cuts' (holdUpper, failLower) and the routes' (holdLower, failUpper).
    void PairCuts(const EdgeStates& state, std::uint16_t a, std::uint16_t b, Bracket& out);
    void PairRoutes(const EdgeStates& state, std::uint16_t a, std::uint16_t b, Bracket& out,
                    bool keepRoutes);

    static constexpr std::uint32_t Far = UINT32_MAX;
    std::uint16_t n_ = 0, D_ = 0;
    std::vector<std::uint16_t> terminals_;
    std::vector<std::uint16_t> u_, v_;
    std::vector<double> p_, q_;
    std::vector<std::uint32_t> adjStart_;
    std::vector<std::pair<std::uint16_t, std::uint32_t>> adj_; // (neighbour, edge)
    EdgeStates initial_;
    // scratch
    std::vector<std::uint32_t> distA_, distB_, via_;
    std::vector<std::uint16_t> queue_;
    std::vector<char> blocked_;
};

// A uniform double in [0, 1) with 53 random bits.
inline double Uniform53(std::mt19937_64& rng) {
    return double(rng() >> 11) * 0x1p-53;
}

// True with probability x exactly, even for x far below 2^-53 (a failure probability of 1e-300
// is not rounded to 2^-53 or to 0).
inline bool Bernoulli(std::mt19937_64& rng, double x) {
    while (x < 0x1p-32) {
        if ((rng() >> 32) != 0) return false;
        x *= 0x1p32;
    }
    return Uniform53(rng) < x;
}

} // namespace rel
