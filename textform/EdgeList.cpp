#include "textform/EdgeList.h"

#include "graph/GraphOperations.h"
#include "textform/Numbers.h"

#include <algorithm>
#include <map>
#include <sstream>
#include <vector>

namespace rel {

Graph ReadEdgeList(std::istream& in, const std::string& name, std::optional<double> defaultP,
                   std::size_t vertices, std::vector<std::uint32_t>* merge) {
    std::vector<WeightedEdge> edges;
    std::map<std::pair<int, int>, std::size_t> firstLine;
    std::map<std::pair<int, int>, std::size_t> edgeOf; // with merge: the edge of each pair
    std::string line;
    std::size_t number = 0;
    std::size_t n = vertices;

    // One line, at most MaxEdgeLineBytes long; false at the end of the input.
    auto nextLine = [&]() {
        line.clear();
        std::streambuf* buffer = in.rdbuf();
        if (!in.good() || !buffer) return false;
        for (;;) {
            const auto c = buffer->sbumpc();
            if (c == std::char_traits<char>::eof()) {
                in.setstate(std::ios::eofbit);
                return !line.empty();
            }
            if (c == '\n') return true;
            if (line.size() == MaxEdgeLineBytes)
                throw ConversionError(name + ":" + std::to_string(number + 1) +
                                      ": the line is longer than " +
                                      std::to_string(MaxEdgeLineBytes >> 20) + " MiB");
            line.push_back(char(c));
        }
    };

    while (nextLine()) {
        ++number;
        auto fail = [&](const std::string& message) -> void {
            throw ConversionError(name + ":" + std::to_string(number) + ": " + message);
        };
        if (number == 1 && line.starts_with("\xEF\xBB\xBF")) line.erase(0, 3);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (const auto hash = line.find('#'); hash != std::string::npos) line.erase(hash);
        std::istringstream fields(line);
        std::vector<std::string> tokens;
        for (std::string token; fields >> token;) tokens.push_back(token);
        if (tokens.empty()) continue;
        if (tokens.size() < 2 || tokens.size() > 3) fail("expected 'u v' or 'u v p'");

        std::uint16_t ends[2];
        for (int i = 0; i < 2; ++i) {
            const std::string& token = tokens[std::size_t(i)];
            const std::size_t digits = token.find_first_not_of('0');
            const std::string_view value = digits == std::string::npos
                                               ? std::string_view("0")
                                               : std::string_view(token).substr(digits);
            if (token.empty() || value.size() > 5 ||
                token.find_first_not_of("0123456789") != std::string::npos ||
                std::stoul(std::string(value)) > 65535)
                fail("'" + ShowToken(token) + "' is not a vertex number from 1 to 65535");
            ends[i] = std::uint16_t(std::stoul(std::string(value)));
            if (ends[i] == 0) fail("vertices are numbered from 1");
        }
        if (ends[0] == ends[1])
            fail("the edge " + std::to_string(ends[0]) + "-" + std::to_string(ends[1]) +
                 " is a loop");
        double p = 0.0;
        if (tokens.size() == 3) {
            try {
                p = ParseFloat(tokens[2], '.');
            } catch (const ConversionError& e) {
                fail(e.what());
            }
            if (!(p >= 0.0 && p <= 1.0))
                fail("the reliability " + ShowToken(tokens[2]) + " is outside [0, 1]");
        } else if (defaultP) {
            p = *defaultP;
        } else {
            fail("no reliability: give one on the line or with --p");
        }
        const std::pair<int, int> key{std::min(ends[0], ends[1]), std::max(ends[0], ends[1])};
        if (auto [it, inserted] = firstLine.emplace(key, number); !inserted && merge) {
            // A parallel link: one edge that works when either does.
            const std::size_t e = edgeOf[key];
            double& merged = edges[e].p;
            // A marker stays a marker, so that the caller still sees the line without p.
            merged =
                merged < 0.0 || p < 0.0 ? std::min(merged, p) : 1.0 - (1.0 - merged) * (1.0 - p);
            ++(*merge)[e];
            continue;
        } else if (!inserted) {
            fail("the edge " + std::to_string(key.first) + "-" + std::to_string(key.second) +
                 " is listed twice (first on line " + std::to_string(it->second) + ")");
        }
        if (2 * (edges.size() + 1) > MaxFOEntries)
            fail("too many edges: at most " + std::to_string(MaxFOEntries / 2));
        if (merge) {
            edgeOf[key] = edges.size();
            merge->push_back(1);
        }
        edges.push_back({ends[0], ends[1], p});
        n = std::max<std::size_t>({n, ends[0], ends[1]});
    }

    if (in.bad()) throw ConversionError("cannot read " + name);
    Graph G = GraphFromEdges(n, edges);
    if (merge) {
        // From links per edge (in line order) to links per FO entry.
        std::map<std::pair<int, int>, std::uint32_t> linksOf;
        for (std::size_t e = 0; e < edges.size(); ++e)
            linksOf[{std::min(edges[e].u, edges[e].v), std::max(edges[e].u, edges[e].v)}] =
                (*merge)[e];
        merge->assign(G.FO.size(), 1);
        for (std::size_t x = 1; x < G.KAO.size(); ++x)
            for (std::uint32_t j = G.KAO[x - 1]; j < G.KAO[x]; ++j)
                (*merge)[j] =
                    linksOf[{std::min<int>(int(x), G.FO[j]), std::max<int>(int(x), G.FO[j])}];
    }
    return G;
}

} // namespace rel
