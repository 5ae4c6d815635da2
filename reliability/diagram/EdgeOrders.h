// The edge orders of the decision-diagram engine: the factoring's input order, the edges near
// enough to matter, and the automatic orders that keep the frontier narrow.
#pragma once

#include "graph/TypesUnit.h"
#include "reliability/CalcOptions.h"
#include "reliability/diagram/DiagramCommon.h"

#include <cstddef>
#include <cstdint>
#include <stop_token>
#include <utility>
#include <vector>

namespace rel::diagram {

// The factoring's edge numbering: by smaller endpoint, then that endpoint's FO order; each edge
// with the reliability and failure probability of the entry EdgePosition finds.
std::vector<Edge> InputOrder(const Graph& G);

// The edges of G, in the input order, that can lie on an s-t walk of at most `bound` edges: the
// only ones a path within the bound can use.
std::vector<Edge> NearEdges(const Graph& G, std::uint16_t s, std::uint16_t t, std::uint16_t bound);

// The links of all of G's edges, from links: one count per FO entry of the number of parallel
// links its edge stands for, as the graph readers give them, or empty for one link each. Throws
// std::invalid_argument where links is neither empty nor one count per FO entry, holds a 0, or
// gives the two entries of an edge different counts, and where the links number more than
// MaxFOEntries / 2, the most edges a graph may have (the counts of a row grow with the links).
std::size_t LinkTotal(const Graph& G, const std::vector<std::uint32_t>& links);

// Gives each edge of seq (edges of G) its number of links. Precondition: LinkTotal(G, links)
// accepted links.
void AssignLinks(std::vector<Edge>& seq, const Graph& G, const std::vector<std::uint32_t>& links);

// Frontier profile of an edge sequence: the widest frontier and the sum of its width over the
// levels, the cost measure of an order. A vertex is on the frontier from the level of its first
// edge until that of its last; each terminal (each once) counts at every level.
std::pair<std::size_t, std::size_t> FrontierProfile(const std::vector<Edge>& seq, std::size_t n,
                                                    const std::vector<std::uint16_t>& terminals);
// The same with the terminals s and t.
std::pair<std::size_t, std::size_t> FrontierProfile(const std::vector<Edge>& seq, std::size_t n,
                                                    std::uint16_t s, std::uint16_t t);

// Whether a and b hold the same edges (by their endpoints) in the same order.
bool SameOrder(const std::vector<Edge>& a, const std::vector<Edge>& b);

// The edges in the order of their later endpoint in a vertex order, then of the earlier one.
std::vector<Edge> ByVertexOrder(const std::vector<Edge>& edges,
                                const std::vector<std::uint16_t>& order, std::size_t n);

// Edge orders that keep the frontier narrow, from vertex orders: breadth first from one terminal
// with the other placed second, a greedy order that adds the vertex that grows the frontier
// least, the spectral order (by the Laplacian's Fiedler vector) and its reverse, the vertex
// numbering, and the sweep from s to t by d(s, x) - d(x, t). With the given order, each distinct
// order once, by frontier profile (widest, then sum), the given order first among equals.
// Several terminals leave the sweep out: on the 7 x 7 grid with terminals 1, 49 and 43 at D = 14
// its order (the best profile) took 39 % more splits than the one before it.
enum class Sweep { Include, Leave };
std::vector<std::vector<Edge>> CandidateOrders(const std::vector<Edge>& edges, std::size_t n,
                                               std::uint16_t s, std::uint16_t t,
                                               Sweep sweep = Sweep::Include);

// The candidate with the best frontier profile (the orders of the classical engine and of
// several terminals, whose cost follows the frontier).
std::vector<Edge> AutoOrder(const std::vector<Edge>& edges, std::size_t n, std::uint16_t s,
                            std::uint16_t t, FactoringStats& stats, Sweep sweep = Sweep::Include);

// The order of the pairs' diagrams for several terminals: the best frontier profile, every
// terminal counted (FrontierProfile with the terminals), among the given order and these
// candidates, the earlier among equals: for every ordered pair of terminals its breadth-first and
// greedy orders (as CandidateOrders makes them); for every terminal the spectral order and its
// reverse, the iteration started from its breadth-first order (the first terminal's as
// CandidateOrders starts it for the first two); the numbering. The result is a permutation of
// edges whose profile is no worse than that of any of CandidateOrders(edges, n, terminals[0],
// terminals[1], Sweep::Leave). Records the widest frontier in stats.
// Its work grows with the square of the terminals (a greedy order per pair; 0.2 s for sixteen on
// a network of 754 vertices): the frontier search over many terminals takes AutoOrder instead.
// Fewer than two terminals keep the given order. Precondition: the terminals are distinct, and
// they and every edge's endpoints are vertices up to n.
std::vector<Edge> TerminalsOrder(const std::vector<Edge>& edges, std::size_t n,
                                 const std::vector<std::uint16_t>& terminals,
                                 FactoringStats& stats);

// The order of the bounded-path diagrams: among the first OrderTrials candidates whose widest
// frontier is the narrowest, the one whose diagram of the s-t paths within `bound` has the fewest
// nodes, each built on trial within TrialBytes and then within what the best so far needed (one
// that does not fit is passed over; none fitting, or no tie, gives the best profile's; trials
// end once one has fewer than SmallPathDiagram nodes). The
// closure's size, which is the calculation's cost, follows the path diagram's more closely than the
// frontier's sum does (on the 10 x 5 grid at D = 31 the best profile's paths take 10 071 nodes and
// its closure 2.9 million, the spectral order's 6 733 and 2.0 million); between frontiers of
// different widths it does not (a generated graph's order of width 14 has fewer path nodes than the
// width-13 one and a closure four times as large), hence the narrowest only. Honours options' stop
// token and pool.
std::vector<Edge> DiagramOrder(const std::vector<Edge>& edges, std::size_t n, std::uint16_t s,
                               std::uint16_t t, std::uint16_t bound,
                               const FactoringOptions& options, FactoringStats& stats);

inline constexpr std::size_t OrderTrials = 4;
inline constexpr std::size_t TrialBytes = std::size_t(64) << 20;
inline constexpr std::size_t SmallPathDiagram = 1000;

// A local search for a narrower frontier: simulated annealing over the vertex order of seq (the
// order in which its vertices first appear; the first stays first), each step moving one vertex
// to another place, the edges then by ByVertexOrder, scored by 50 x widest + sum / 10 of the
// frontier profile (FrontierProfile with s and t), the temperature falling from 2 to 0.01 over
// `steps` steps from a fixed seed. Returns the best order seen: a permutation of seq whose score
// is at most seq's own, the same for the same arguments; seq itself once stop is requested (the
// caller's next poll of the stop token ends the calculation). The rules above build orders that the
// search can narrow by three to five on the generated graphs and on real backbones (50/85: 13 to
// 9 once chains are single edges), but narrower does not always mean a cheaper closure (50/100:
// 15 to 12, and the calculation 1.6 times as long), so the caller weighs it (NarrowerOrder).
// Precondition: seq's endpoints are vertices up to n, and no edge joins a vertex to itself.
std::vector<Edge> SearchedOrder(const std::vector<Edge>& seq, std::size_t n, std::uint16_t s,
                                std::uint16_t t, std::uint32_t steps, std::stop_token stop = {});

// A broader search for the engines whose cost follows the frontier at every level, not only
// along the s-t routes (the classical engine's partitions): the breadth-first and greedy orders
// from BroadStarts vertices spread over the graph (evenly along the breadth-first order from s),
// ranked by frontier profile with s and t; then SearchedOrder from seq and from the best
// BroadSearches - 1 of them, on up to `threads` threads (0: one per core). The width such an
// order reaches depends on where its sweep starts far more than on the terminals: on a real
// backbone of 754 vertices, with t a pendant vertex in the middle, the search from the terminals'
// orders stayed at a frontier of 18 where other starts lead to 11.
// Returns the order of the lowest search score (SearchedOrder's) among seq and the searched ones,
// the earlier start among equals, so no worse than SearchedOrder(seq) alone; seq itself once stop
// is requested. A permutation of seq, the same for the same arguments on any number of threads.
// Precondition: as SearchedOrder's.
inline constexpr std::size_t BroadStarts = 32, BroadSearches = 3;
std::vector<Edge> BroadOrder(const std::vector<Edge>& seq, std::size_t n, std::uint16_t s,
                             std::uint16_t t, std::uint32_t steps, unsigned threads,
                             std::stop_token stop = {});

} // namespace rel::diagram
