#include "cli/Commands.h"

#include "cli/Common.h"
#include "reliability/DiamConstrReliabCalculation.h"
#include "reliability/KTerminal.h"
#include "reliability/QueryOptions.h"
#include "textform/Numbers.h"

#include <nlohmann/json.hpp>

#include <iostream>

namespace cli {

int Calculate(const CalculateOptions& o) {
    const rel::GraphFile file = LoadGraph(o);
    const rel::Graph& G = file.graph;
    const std::uint16_t D = ReadBound(o.d, "--d");
    CheckedGraph(G);
    const QueryTerminals K = TerminalSet(file, o);

    rel::FactoringOptions options = EngineOptions(o);
    // More than two terminals have one engine: the conjunction of the pairs' diagrams.
    if (K.list.size() > 2) options.method = rel::Method::Diagram;
    const rel::QueryResult query = K.many ? rel::RunQuery(G, K.list, D, options)
                                          : rel::RunQuery(G, K.list[0], K.list[1], D, options);
    const double R = query.reliability, Q = query.unreliability;

    if (o.json) {
        const rel::FactoringStats& stats = query.stats;
        nlohmann::json out = {
            {"d", BoundJson(D)},
            {"source", Source(o)},
            {"method", MethodName(options.method)},
            {"edge_order", options.edgeOrder == rel::EdgeOrder::Input ? "input" : "auto"},
            {"plain_factoring", options.method == rel::Method::Plain},
            {"vertices", G.KAO.size() - 1},
            {"edges", G.FO.size() / 2},
            {"chain_blocks",
             query.chainBlocks > 0 ? nlohmann::json(query.chainBlocks) : nlohmann::json(nullptr)},
            {"reliability", R},
            {"unreliability", Q},
            {"seconds", query.seconds},
            {"splits", stats.splits},
            {"diagram_nodes", stats.nodes},
            {"frontier_states", stats.states},
            {"peak_mib", double(stats.peakBytes) / double(1 << 20)},
        };
        if (!o.p.empty()) {
            out["p"] = rel::ParseFloat(o.p, '.');
            out["q"] = rel::ComplementOfDecimal(o.p, '.');
        }
        TerminalsJson(out, file, K);
        // A file name need not be UTF-8: bytes that are not are replaced, never refused.
        std::cout << out.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) << '\n';
    } else {
        const double shown = o.unreliability ? Q : R;
        std::cout << (o.format == "general" ? rel::FormatGeneral(shown, '.')
                                            : rel::FormatShortest(shown))
                  << '\n';
    }
    return 0;
}

} // namespace cli
