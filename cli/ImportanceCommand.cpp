/*
 * Computes the importance measures of the edges for one query and prints them as JSON, CSV or a
 * table. The graph is loaded and checked, then the terminals are resolved, then the engine runs
 * under WithinTimeLimit, and the sorted result feeds whichever output was chosen. If both json and
 * csv are set, JSON is printed.
 */
#include "cli/Commands.h"

#include "cli/Common.h"
#include "cli/Vertices.h"
#include "reliability/Importance.h"
#include "reliability/KTerminal.h"
#include "textform/Numbers.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <iomanip>
#include <iostream>
#include <sstream>

namespace cli {

int Importance(const CalculateOptions& o, bool csv, bool json) {
    const rel::GraphFile file = LoadGraph(o);
    const rel::Graph& G = file.graph;
    const std::uint16_t D = ReadBound(o.d, "--d");
    // Called for its refusal only. It comes before TerminalSet, which takes the vertex count from
    // KAO.
    CheckedGraph(G);
    const QueryTerminals K = TerminalSet(file, o);
    rel::ImportanceResult result = WithinTimeLimit(o, [&](const rel::FactoringOptions& options) {
        // Without many the list holds exactly s and t, so the two indexes are valid.
        return K.many ? rel::LinkImportance(G, K.list, D, options)
                      : rel::LinkImportance(G, K.list[0], K.list[1], D, options);
    });
    // Most critical first; ties by Birnbaum importance, then in the graph's order.
    std::stable_sort(result.edges.begin(), result.edges.end(),
                     [](const rel::EdgeImportance& a, const rel::EdgeImportance& b) {
                         // Criticality decides unless it is exactly equal: (0.5, 0.1) comes before
                         // (0.4, 0.9), and birnbaum counts only between equal criticalities. Full
                         // ties keep their order because the sort is stable.
                         if (a.criticality != b.criticality) return a.criticality > b.criticality;
                         return a.birnbaum > b.birnbaum;
                     });
    auto show = [&](double x) {
        return o.format == "general" ? rel::FormatGeneral(x, '.') : rel::FormatShortest(x);
    };
    if (json) {
        nlohmann::json rows = nlohmann::json::array();
        for (const rel::EdgeImportance& e : result.edges)
            rows.push_back({{"u", VertexValue(file, e.u)},
                            {"v", VertexValue(file, e.v)},
                            {"p", e.p},
                            {"q", e.q},
                            {"birnbaum", e.birnbaum},
                            {"criticality", e.criticality},
                            {"gain", e.gain}});
        nlohmann::json out = {{"d", BoundJson(D)},
                              {"source", Source(o)},
                              {"reliability", result.reliability},
                              {"unreliability", result.unreliability},
                              // The smaller bound whose measures stand for D's, if any.
                              {"pinched_at", result.pinchedAt > 0 ? nlohmann::json(result.pinchedAt)
                                                                  : nlohmann::json(nullptr)},
                              {"edges", rows}};
        TerminalsJson(out, file, K);
        // The replace handler puts a substitute character where a name is not valid UTF-8; the
        // default handler would throw. The indent of -1 keeps the object on one line.
        std::cout << out.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) << '\n';
        return Success;
    }
    if (csv) {
        std::cout << "u,v,p,q,birnbaum,criticality,gain\n";
        // Vertex names go through CsvField because they are free text, unlike the numbers after
        // them.
        for (const rel::EdgeImportance& e : result.edges)
            std::cout << CsvField(VertexText(file, e.u)) << ',' << CsvField(VertexText(file, e.v))
                      << ',' << show(e.p) << ',' << show(e.q) << ',' << show(e.birnbaum) << ','
                      << show(e.criticality) << ',' << show(e.gain) << '\n';
        return Success;
    }
    // A table for reading: the link, then the three measures in scientific form.
    std::cout << "R = " << show(result.reliability) << ", Q = " << show(result.unreliability);
    // The note is added only when there is one, so the usual first line ends after Q.
    if (const std::string note = rel::PinchedMeasuresNote(result); !note.empty())
        std::cout << " (" << note << ")";
    std::cout << '\n';
    // Built in a stream of its own, so that std::left, which stays set, does not carry over to
    // std::cout.
    std::ostringstream table;
    table << std::left << std::setw(24) << "edge" << std::setw(16) << "criticality" << std::setw(16)
          << "birnbaum"
          << "gain\n";
    // setw holds for one item only, so it is repeated per column, and the edge text is joined
    // first to be padded as a whole. An edge text longer than 24 characters is not cut; it shifts
    // the rest of its row.
    for (const rel::EdgeImportance& e : result.edges)
        table << std::setw(24) << VertexText(file, e.u) + "-" + VertexText(file, e.v)
              << std::setw(16) << rel::FormatScientific(e.criticality, '.') << std::setw(16)
              << rel::FormatScientific(e.birnbaum, '.') << rel::FormatScientific(e.gain, '.')
              << '\n';
    std::cout << table.str();
    return Success;
}

} // namespace cli
