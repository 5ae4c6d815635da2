#include "formats/RawGraph.h"

#include "graph/GraphOperations.h"
#include "textform/Numbers.h"

#include <algorithm>
#include <map>
#include <set>

namespace rel {
namespace {

// Names from one attribute, when it tells every vertex apart.
std::optional<std::vector<std::string>>
DistinctNames(const RawGraph& raw, const std::optional<std::string> RawVertex::*attribute) {
    std::vector<std::string> names;
    std::set<std::string> seen;
    for (const RawVertex& v : raw.vertices) {
        const std::optional<std::string>& value = attribute ? v.*attribute : std::optional(v.id);
        if (!value || value->empty() || !seen.insert(*value).second) return std::nullopt;
        names.push_back(*value);
    }
    return names;
}

// Whether names[i] is prefix + (i + first) for every i.
bool PlainNumbering(const std::vector<std::string>& names, const std::string& prefix,
                    std::size_t first) {
    for (std::size_t i = 0; i < names.size(); ++i)
        if (names[i] != prefix + std::to_string(i + first)) return false;
    return true;
}

std::string Where(const std::string& name, std::size_t line) {
    return line ? name + ":" + std::to_string(line) : name;
}

} // namespace

void ResolveLinks(RawGraph& raw, std::vector<PendingLink> pending,
                  const std::map<std::string, std::size_t>& index, const std::string& name) {
    for (PendingLink& link : pending) {
        const auto u = index.find(link.source), v = index.find(link.target);
        if (u == index.end() || v == index.end())
            throw ConversionError(name + ":" + std::to_string(link.link.line) +
                                  ": an edge names the vertex '" +
                                  ShowToken(u == index.end() ? link.source : link.target) +
                                  "', which is not a node of the file");
        link.link.u = u->second;
        link.link.v = v->second;
        raw.links.push_back(link.link);
    }
}

GraphFile BuildGraphFile(const RawGraph& raw, const std::string& name,
                         const GraphReadOptions& options) {
    const std::size_t n = raw.vertices.size();
    if (n > 65535)
        throw ConversionError(name + ": " + std::to_string(n) +
                              " vertices, more than the 65535 a graph may have");
    GraphFile file;
    if (auto names = DistinctNames(raw, &RawVertex::name))
        file.names = std::move(*names);
    else if (auto labels = DistinctNames(raw, &RawVertex::label))
        file.names = std::move(*labels);
    else if (auto ids = DistinctNames(raw, nullptr);
             ids && !PlainNumbering(*ids, raw.plainIdPrefix, 0) && !PlainNumbering(*ids, "", 0))
        file.names = std::move(*ids);
    if (PlainNumbering(file.names, "", 1)) file.names.clear();

    auto vertexName = [&](std::size_t v) {
        return file.names.empty() ? std::to_string(v + 1) : ShowToken(file.names[v]);
    };
    auto linkName = [&](const RawLink& link) {
        return "the edge " + vertexName(std::min(link.u, link.v)) + "-" +
               vertexName(std::max(link.u, link.v));
    };

    // Edges in the order of their first link; each with its links' product of failure
    // probabilities, and, for arcs read as links, the arcs of each direction.
    struct Merged {
        RawLink first;
        std::size_t links = 0;
        bool missingP = false;
        double q = 1.0;
        double p = 0.0; // the reliability of the one link, kept exactly
        std::size_t forward = 0, backward = 0;
        std::optional<double> arcP;
    };
    std::vector<Merged> merged;
    std::map<std::pair<std::size_t, std::size_t>, std::size_t> edgeOf;
    std::size_t loops = 0, parallel = 0, given = 0;
    for (const RawLink& link : raw.links) {
        if (link.directed && !options.asUndirected)
            throw ConversionError(Where(name, link.line) + ": " + linkName(link) +
                                  " is an arc of a directed graph; read each arc as a link with "
                                  "--as-undirected");
        if (link.u == link.v) {
            if (options.strict)
                throw ConversionError(Where(name, link.line) + ": " + linkName(link) +
                                      " is a loop");
            ++loops;
            continue;
        }
        if (link.p) ++given;
        const std::pair key{std::min(link.u, link.v), std::max(link.u, link.v)};
        auto [it, inserted] = edgeOf.emplace(key, merged.size());
        if (inserted) merged.push_back({link, 0, false, 1.0, 0.0, 0, 0, std::nullopt});
        Merged& edge = merged[it->second];
        if (link.directed) {
            // A pair of opposite arcs is one link: only arcs beyond the pairs are more links.
            if (edge.arcP && link.p != edge.arcP)
                throw ConversionError(Where(name, link.line) + ": the arcs of " + linkName(link) +
                                      " in the two directions have different reliabilities");
            edge.arcP = link.p;
            const bool forward = link.u == key.first;
            std::size_t& same = forward ? edge.forward : edge.backward;
            const std::size_t other = forward ? edge.backward : edge.forward;
            if (++same <= other) continue; // the reverse of an arc already counted
        }
        if (!inserted || edge.links > 0) {
            if (options.strict)
                throw ConversionError(Where(name, link.line) + ": " + linkName(link) +
                                      " is listed twice");
            ++parallel;
        }
        ++edge.links;
        // A link without p takes the default, as a link of its own.
        if (link.p || options.defaultP) {
            edge.p = link.p ? *link.p : *options.defaultP;
            edge.q *= 1.0 - edge.p;
        } else {
            edge.missingP = true;
        }
        if (2 * merged.size() > MaxFOEntries)
            throw ConversionError(Where(name, link.line) + ": more than " +
                                  std::to_string(MaxFileLinks) +
                                  " edges, the most a graph may have");
    }
    if (given > 0 && !options.defaultP)
        for (const Merged& edge : merged)
            if (edge.missingP)
                throw ConversionError(Where(name, edge.first.line) + ": " + linkName(edge.first) +
                                      " has no attribute '" + ShowToken(options.pAttribute) + "'");
    file.perEdge = given > 0 || (parallel > 0 && options.defaultP);

    std::vector<WeightedEdge> edges;
    std::map<std::pair<std::uint16_t, std::uint16_t>, std::uint32_t> linksOf;
    for (const Merged& edge : merged) {
        const auto u = std::uint16_t(edge.first.u + 1), v = std::uint16_t(edge.first.v + 1);
        edges.push_back({u, v, edge.links == 1 ? edge.p : 1.0 - edge.q});
        linksOf[{std::min(u, v), std::max(u, v)}] = std::uint32_t(edge.links);
    }
    file.graph = GraphFromEdges(n, edges);
    if (parallel > 0) {
        file.links.resize(file.graph.FO.size());
        for (std::size_t x = 1; x <= n; ++x)
            for (std::uint32_t j = file.graph.KAO[x - 1]; j < file.graph.KAO[x]; ++j) {
                const auto y = file.graph.FO[j];
                file.links[j] = linksOf[{std::min<std::uint16_t>(std::uint16_t(x), y),
                                         std::max<std::uint16_t>(std::uint16_t(x), y)}];
            }
    }
    if (given == 0 && !options.defaultP) file.graph.P.clear();
    if (parallel > 0 || loops > 0) {
        std::string note;
        if (parallel > 0)
            note =
                std::to_string(parallel) + " parallel link" + (parallel > 1 ? "s" : "") + " merged";
        if (loops > 0)
            note += (note.empty() ? "" : ", ") + std::to_string(loops) + " self-loop" +
                    (loops > 1 ? "s" : "") + " dropped";
        file.note = note;
    }
    return file;
}

} // namespace rel
