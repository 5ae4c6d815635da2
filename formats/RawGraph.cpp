/*
 * Turns the vertices and links a reader has collected into a finished GraphFile, and converts link
 * chances to and from text for readers and writers. A reader fills a RawGraph, resolving endpoint
 * ids through ResolveLinks once its vertices are known, and BuildGraphFile does the rest. That
 * first settles the vertex names, since its error messages use them, then passes the links through
 * CheckedEdges, which merges or refuses them, and finally builds the arrays and the note. Vertices
 * count from 0 in the raw form and from 1 in the graph.
 */
#include "formats/RawGraph.h"

#include "graph/CheckedEdges.h"
#include "textform/Numbers.h"

#include <algorithm>
#include <map>
#include <set>

namespace rel {

// Picks the text that loses nothing. If the complement of the written p equals q, or q is negative
// and so not usable, p is enough. With q = 1e-20, p rounds to 1, whose complement is 0, so q is
// written instead.
WrittenChance WriteLinkChance(const WeightedEdge& e) {
    std::string p = FormatShortest(e.p);
    if (e.q < 0.0 || ComplementOfDecimal(p, '.') == e.q) return {false, std::move(p)};
    return {true, FormatShortest(e.q)};
}

// Sets both p and q of the link, or returns the fault as a phrase starting with a space, to follow
// the edge's name in the caller's message. On a fault the link is left unchanged.
std::optional<std::string> ReadLinkChance(std::string_view text, const std::string& attribute,
                                          bool failure, RawLink& link) {
    double x = 0;
    try {
        x = ParseFloat(text, '.');
    } catch (const ConversionError&) {
        return " has " + (failure ? std::string("unreliability") : attribute) + " '" +
               ShowToken(text) + "', which is not a number";
    }
    // Written as a negation so that NaN, for which both comparisons are false, is refused too.
    if (!(x >= 0.0 && x <= 1.0))
        return std::string(failure ? " has the failure probability " : " has the reliability ") +
               FormatShortest(x) + ", outside [0, 1]";
    // Taken from the decimal text rather than as 1 - x: for "0.9" the subtraction in doubles gives
    // 0.09999999999999998 instead of 0.1.
    const double other = ComplementOfDecimal(text, '.');
    link.p = failure ? other : x;
    link.q = failure ? x : other;
    return std::nullopt;
}
namespace {

// Names from one attribute, when it tells every vertex apart.
std::optional<std::vector<std::string>>
DistinctNames(const RawGraph& raw, const std::optional<std::string> RawVertex::*attribute) {
    // All or nothing: one missing, empty or repeated value gives up the whole attribute. A null
    // member pointer selects the id. A graph without vertices yields an empty list, not nullopt.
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
    // With prefix "n" and first 0 this accepts n0, n1, n2 but not n00. An empty list counts as
    // plain.
    for (std::size_t i = 0; i < names.size(); ++i)
        if (names[i] != prefix + std::to_string(i + first)) return false;
    return true;
}

// Where no attribute tells every vertex apart: the names of the attribute ("name", else "label")
// that tells more vertices apart, kept for those it does, "" for the others; the names several
// vertices share go to file.sharedNames. Returns the number of vertices left without a name.
std::size_t KeepUniqueNames(const RawGraph& raw, GraphFile& file) {
    using Attribute = std::optional<std::string> RawVertex::*;
    // For vertices named A, A, B and labelled x, y and nothing, "name" singles out one vertex and
    // "label" two. The labels are chosen, names becomes x, y, "", and the result is 1.
    std::map<std::string, std::vector<std::uint16_t>> best;
    std::size_t bestUnique = 0;
    Attribute chosen = nullptr;
    for (Attribute attribute : {&RawVertex::name, &RawVertex::label}) {
        std::map<std::string, std::vector<std::uint16_t>> carriers;
        // The numbers are stored from 1 and in ascending order. They fit 16 bits because
        // BuildGraphFile has already refused larger graphs.
        for (std::size_t v = 0; v < raw.vertices.size(); ++v)
            if (const auto& value = raw.vertices[v].*attribute; value && !value->empty())
                carriers[*value].push_back(std::uint16_t(v + 1));
        const auto unique = std::size_t(std::count_if(
            carriers.begin(), carriers.end(), [](const auto& c) { return c.second.size() == 1; }));
        // Strictly greater, so "name" wins a tie, and an attribute that singles out no vertex is
        // not chosen.
        if (unique > bestUnique) {
            bestUnique = unique;
            best = std::move(carriers);
            chosen = attribute;
        }
    }
    // No usable name anywhere: names stays empty, the vertices go by id or number, and the 0 keeps
    // the note silent.
    if (!chosen) return 0;
    file.names.assign(raw.vertices.size(), "");
    for (auto& [label, vertices] : best)
        if (vertices.size() == 1)
            file.names[vertices[0] - 1] = label;
        else
            file.sharedNames.emplace(label, std::move(vertices));
    return raw.vertices.size() - bestUnique;
}

std::string Where(const std::string& name, std::size_t line) {
    return line ? name + ":" + std::to_string(line) : name;
}

} // namespace

// Two zero counts give an empty note; (1, 0) gives "1 parallel link merged".
std::string MergeNote(std::size_t parallel, std::size_t loops) {
    std::string note;
    if (parallel > 0)
        note = std::to_string(parallel) + " parallel link" + (parallel > 1 ? "s" : "") + " merged";
    if (loops > 0)
        note += (note.empty() ? "" : ", ") + std::to_string(loops) + " self-loop" +
                (loops > 1 ? "s" : "") + " dropped";
    return note;
}

// Appends the links in file order, which later sets the order of neighbours. Call it once the
// index holds all the vertices, or an edge to a later node would be refused.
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
    // Must come before the casts to 16 bits further down, which would otherwise wrap.
    if (n > 65535)
        throw ConversionError(name + ": " + std::to_string(n) +
                              " vertices, more than the 65535 a graph may have");
    GraphFile file;
    std::size_t unnamed = 0;
    // Names are tried first, then labels, then ids. Ids that merely count from 0 carry no
    // information and are passed over, which leads to the partial names of KeepUniqueNames.
    if (auto names = DistinctNames(raw, &RawVertex::name))
        file.names = std::move(*names);
    else if (auto labels = DistinctNames(raw, &RawVertex::label))
        file.names = std::move(*labels);
    else if (auto ids = DistinctNames(raw, nullptr);
             ids && !PlainNumbering(*ids, raw.plainIdPrefix, 0) && !PlainNumbering(*ids, "", 0))
        file.names = std::move(*ids);
    else
        unnamed = KeepUniqueNames(raw, file);
    // Names that are exactly 1..n say no more than the numbers do.
    if (PlainNumbering(file.names, "", 1)) file.names.clear();

    // Vertices as the file calls them: by name, else by the file's own id.
    auto vertexName = [&](std::size_t v) {
        if (v < file.names.size() && !file.names[v].empty()) return ShowToken(file.names[v]);
        return file.names.empty() && raw.vertices[v].id.empty() ? std::to_string(v + 1)
                                                                : ShowToken(raw.vertices[v].id);
    };
    // The smaller position comes first, so both directions of a link read the same in messages.
    auto linkName = [&](const RawLink& link) {
        return "the edge " + vertexName(std::min(link.u, link.v)) + "-" +
               vertexName(std::max(link.u, link.v));
    };

    // Arcs read as links: the arcs of each direction, and their reliability, per pair.
    struct Arcs {
        std::size_t forward = 0, backward = 0;
        std::optional<double> p;
    };
    std::map<std::pair<std::size_t, std::size_t>, Arcs> arcsOf;
    CheckedEdges edges(!options.strict);
    // given counts links with a reliability from the file, leaving out loops; a loop may be
    // dropped, and its value should not force one on the real edges.
    std::size_t loops = 0, given = 0;
    for (const RawLink& link : raw.links) {
        if (link.directed && !options.asUndirected)
            throw ConversionError(Where(name, link.line) + ": " + linkName(link) +
                                  " is an arc of a directed graph; read each arc as a link with "
                                  "--as-undirected");
        if (link.p && link.u != link.v) ++given;
        const std::pair key{std::min(link.u, link.v), std::max(link.u, link.v)};
        if (link.directed && link.u != link.v) {
            // A pair of opposite arcs is one link: only arcs beyond the pairs are more links.
            Arcs& arcs = arcsOf[key];
            // The optionals are compared whole, so an arc with a reliability and one without also
            // differ. The count is tested first because a new entry has no reliability to compare
            // with.
            if (arcs.forward + arcs.backward > 0 && link.p != arcs.p)
                throw ConversionError(Where(name, link.line) + ": the arcs of " + linkName(link) +
                                      " in the two directions have different reliabilities");
            arcs.p = link.p;
            const bool forward = link.u == key.first;
            std::size_t& same = forward ? arcs.forward : arcs.backward;
            const std::size_t other = forward ? arcs.backward : arcs.forward;
            // For the arcs u-v, v-u, u-v the first counts 1 against 0 and is added, the second 1
            // against 1 and is skipped, the third 2 against 1 and is added as a parallel link.
            if (++same <= other) continue; // the reverse of an arc already counted
        }
        // A link without p takes the default, as a link of its own.
        const LinkOutcome added = edges.Add(std::uint16_t(link.u + 1), std::uint16_t(link.v + 1),
                                            link.p ? link.p : options.defaultP, link.line,
                                            link.p ? link.q : options.defaultQ);
        switch (added.fault) {
        case LinkFault::None:
        case LinkFault::Merged:
            break;
        case LinkFault::Loop:
            if (options.strict)
                throw ConversionError(Where(name, link.line) + ": " + linkName(link) +
                                      " is a loop");
            ++loops;
            break;
        case LinkFault::Repeated:
            throw ConversionError(Where(name, link.line) + ": " + linkName(link) +
                                  " is listed twice");
        case LinkFault::TooMany:
            throw ConversionError(Where(name, link.line) + ": more than " +
                                  std::to_string(MaxFileLinks) +
                                  " edges, the most a graph may have");
        }
    }
    const std::size_t parallel = edges.Parallel();
    // Some links have a reliability and this edge has none, with no default to fill it. When no
    // link has one, that is accepted and handled below. The tag is the line given to Add.
    if (const CollectedEdge* missing = edges.FirstWithoutP(); missing && given > 0)
        throw ConversionError(
            Where(name, missing->tag) + ": " +
            linkName(RawLink{
                std::size_t(missing->u - 1), std::size_t(missing->v - 1), {}, {}, 0, false}) +
            " has no attribute '" + ShowToken(options.pAttribute) + "'");
    // A default applied to merged links gives unequal edges: at 0.9 a double link gets 1 - 0.1 *
    // 0.1 = 0.99, so the values count as per edge.
    file.perEdge = given > 0 || (parallel > 0 && options.defaultP);
    file.graph = edges.Build(n, 0.0, &file.links);
    // Without a reliability from the file or a default, P is emptied, which is the state
    // WithReliability requires.
    if (given == 0 && !options.defaultP) file.graph.P.clear();
    file.note = MergeNote(parallel, loops);
    // Joined to the merge note with a comma, or standing alone when nothing was merged or dropped.
    if (unnamed > 0)
        file.note += (file.note.empty() ? "" : ", ") + std::to_string(unnamed) +
                     (unnamed > 1 ? " vertices without a name of their own go by number"
                                  : " vertex without a name of its own goes by number");
    return file;
}

} // namespace rel
