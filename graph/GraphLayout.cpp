/*
 * Computes drawing coordinates for a graph by handing it to igraph. The edge list from GraphEdges
 * is copied into an igraph graph, a layout algorithm picked by vertex count fills a matrix, and
 * its rows become the returned pairs. One IgraphSession spans the igraph work, so the lock is held
 * from building the graph until it is destroyed. Failures travel as return codes, with their text
 * left in a thread-local string, until Check turns them into exceptions.
 */
#include "graph/GraphLayout.h"

#include "graph/GraphOperations.h"

#include <igraph/igraph.h>

#include <cmath>
#include <mutex>
#include <stdexcept>
#include <string>

namespace rel {
namespace {

// igraph keeps its error handler in globals and is built without thread safety, so every call
// into it holds this lock. Its errors are caught here, not aborted on.
std::mutex IgraphLock;
thread_local std::string IgraphMessage;

// Returning lets the failing igraph call hand its code back to the caller. Only the first reason
// is kept, because igraph can invoke the handler again as the error passes up through its own
// calls; IGRAPH_FINALLY_FREE releases what those calls had registered for cleanup.
void CatchIgraphError(const char* reason, const char*, int, igraph_error_t) {
    if (IgraphMessage.empty()) IgraphMessage = reason ? reason : "unknown error";
    IGRAPH_FINALLY_FREE();
}
void CatchIgraphWarning(const char*, const char*, int) {}

class IgraphSession {
public:
    IgraphSession() : lock_(IgraphLock) {
        igraph_set_error_handler(CatchIgraphError);
        igraph_set_warning_handler(CatchIgraphWarning);
        IgraphMessage.clear();
    }
    void Check(igraph_error_t code) const {
        if (code == IGRAPH_SUCCESS) return;
        std::string message = IgraphMessage.empty() ? igraph_strerror(code) : IgraphMessage;
        IgraphMessage.clear();
        throw std::runtime_error("the layout: " + message);
    }

private:
    std::lock_guard<std::mutex> lock_;
};

struct IgraphGraph {
    igraph_t graph{};
    bool live = false;
    ~IgraphGraph() {
        if (live) igraph_destroy(&graph);
    }
    // The undirected graph of n vertices (numbered from 0) and these edges, in their order.
    igraph_error_t Create(const std::vector<WeightedEdge>& edges, std::size_t n) {
        igraph_vector_int_t ends;
        if (igraph_error_t code = igraph_vector_int_init(&ends, igraph_integer_t(2 * edges.size())))
            return code;
        for (std::size_t e = 0; e < edges.size(); ++e) {
            // Vertices go from 1-based to igraph's 0-based numbers: edge 1-3 is stored as the pair
            // 0, 2.
            VECTOR(ends)[2 * e] = edges[e].u - 1;
            VECTOR(ends)[2 * e + 1] = edges[e].v - 1;
        }
        const igraph_error_t made =
            igraph_create(&graph, &ends, igraph_integer_t(n), IGRAPH_UNDIRECTED);
        igraph_vector_int_destroy(&ends);
        // Keeps the destructor from destroying a graph that igraph_create failed to build.
        live = made == IGRAPH_SUCCESS;
        return made;
    }
};

} // namespace

std::vector<std::pair<double, double>> GraphLayout(const Graph& G) {
    const std::vector<WeightedEdge> edges = GraphEdges(G);
    const std::size_t n = G.KAO.empty() ? 0 : G.KAO.size() - 1;
    std::vector<std::pair<double, double>> positions(n);
    if (n == 0) return positions;
    IgraphSession session;
    // Declared after session, so it is destroyed first, while the lock is still held.
    IgraphGraph g;
    session.Check(g.Create(edges, n));
    igraph_rng_seed(igraph_rng_default(), 20261215);
    igraph_matrix_t layout;
    igraph_matrix_init(&layout, 0, 0);
    const igraph_error_t code =
        n <= 500
            ? igraph_layout_kamada_kawai(&g.graph, &layout, false, igraph_integer_t(50 * n), 0.0,
                                         double(n), nullptr, nullptr, nullptr, nullptr, nullptr)
            : igraph_layout_fruchterman_reingold(&g.graph, &layout, false, 500,
                                                 std::sqrt(double(n)), IGRAPH_LAYOUT_AUTOGRID,
                                                 nullptr, nullptr, nullptr, nullptr, nullptr);
    if (code == IGRAPH_SUCCESS)
        for (std::size_t v = 0; v < n; ++v)
            positions[v] = {MATRIX(layout, igraph_integer_t(v), 0),
                            MATRIX(layout, igraph_integer_t(v), 1)};
    igraph_matrix_destroy(&layout);
    // Checked only after the matrix is destroyed, since a throw before that would skip the
    // cleanup.
    session.Check(code);
    return positions;
}

} // namespace rel
