// The diagram engine over a list of edges: the chances of the bounded s-t paths' upward closure.
#pragma once

#include "reliability/CalcOptions.h"
#include "reliability/EngineCommon.h"
#include "reliability/Pinch.h"
#include "reliability/diagram/Conditioning.h"
#include "reliability/diagram/DiagramCommon.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace rel::diagram {

// The chance that s and t are joined within w over the working ones of edges, for the budgets
// lo..hi (ClosureRun: up to the longest path, with the lengths that some path has), by the diagram
// engine of DiagramReliab: under the automatic order, pieces drawn as bundles from runs of their
// own, the edges ordered, chains and parallel edges drawn as one, a large closure run as parts.
// With mayPinch, the look at a large closure throws PinchWanted where the chances at the bounds
// it probed approach their limit fast enough (PinchTarget).
// Preconditions: the endpoints lie in 1..n; s != t; lo <= hi.
ClosureRun DiagramRun(std::vector<Edge> edges, std::size_t n, std::uint16_t s, std::uint16_t t,
                      std::uint16_t lo, std::uint16_t hi, const FactoringOptions& options,
                      FactoringStats& stats, bool mayPinch = false);

// The look's question whether a closure over seq with budgets lo..hi should rather be pinched:
// where the budgets reach up to where the closure still grows with the bound (the smallest at
// most two thirds of the way up the vertices seq reaches) and the values `at` probed (with one
// probe more, of up to four times the probes' splits, where the differences cannot tell the
// rate: PinchWantsOneMore) approach their limit fast enough for the gap to shrink to `narrowing`
// times the tolerance at least three bounds below hi (PinchTarget), what to ask for: those
// values and the tolerance, PinchRelative of seq's levels (longest left 0). Probes honour the
// options' pool and stop token.
std::optional<PinchWanted> PinchAsked(const std::vector<Edge>& seq, std::size_t n, std::uint16_t s,
                                      std::uint16_t t, std::uint16_t lo, std::uint16_t hi,
                                      const Probe& at, double narrowing,
                                      const FactoringOptions& options);

// One piece of a drawing (DrawPieces): its ends, its edges (indices into the input), the chance
// that it is crossed within w for w = 1, 2, ... (the last entry holding from there on), and the
// bundle drawn for it, empty where the piece lies on no path between terminals within the bound.
struct DrawnPiece {
    std::uint16_t x = 0, y = 0;
    std::vector<std::size_t> edges;
    std::vector<Chance> within;
    std::vector<Edge> bundle;
};

// The edges with every piece FindPieces gives for the terminals drawn as its bundle (Bundle),
// where the piece's first edge was, the law of its shortest crossing within the room hi leaves
// (CrossingBound) from a DiagramRun over its edges. The other edges keep their tags; the bundles'
// edges are tagged edges.size(), edges.size() + 1, ... in the order of the pieces. One round: a
// drawing can leave new pieces. Preconditions: those of FindPieces.
struct DrawnEdges {
    std::vector<Edge> edges;
    std::vector<DrawnPiece> pieces;
};
DrawnEdges DrawPieces(const std::vector<Edge>& edges, std::size_t n,
                      const std::vector<std::uint16_t>& terminals, std::uint16_t hi,
                      const FactoringOptions& options, FactoringStats& stats);
inline DrawnEdges DrawPieces(const std::vector<Edge>& edges, std::size_t n, std::uint16_t s,
                             std::uint16_t t, std::uint16_t hi, const FactoringOptions& options,
                             FactoringStats& stats) {
    return DrawPieces(edges, n, std::vector<std::uint16_t>{s, t}, hi, options, stats);
}

// DrawPieces repeated until no piece is left (drawing one can leave another that was not one
// before): for every w up to hi, the chance that the terminals lie pairwise within total length
// w over the working ones of the result is that over edges, up to rounding.
std::vector<Edge> DrawAllPieces(std::vector<Edge> edges, std::size_t n,
                                const std::vector<std::uint16_t>& terminals, std::uint16_t hi,
                                const FactoringOptions& options, FactoringStats& stats);

} // namespace rel::diagram
