#include "cli/Commands.h"

#include "cli/Common.h"
#include "reliability/Anytime.h"
#include "reliability/DiamConstrReliabCalculation.h"
#include "reliability/KTerminal.h"
#include "reliability/QueryOptions.h"
#include "textform/Numbers.h"

#include <nlohmann/json.hpp>

#include <iostream>

namespace cli {

namespace {

std::string Shown(const CalculateOptions& o, double x) {
    return o.format == "general" ? rel::FormatGeneral(x, '.') : rel::FormatShortest(x);
}

// What every JSON result of the calculation starts with: the query.
nlohmann::json QueryJson(const CalculateOptions& o, const rel::GraphFile& file,
                         const QueryTerminals& K, std::uint16_t D) {
    // KAO has one entry more than there are vertices and FO lists each edge from both ends, so
    // sizes 5 and 10 mean 4 vertices and 5 edges.
    nlohmann::json out = {
        {"d", BoundJson(D)},
        {"source", Source(o)},
        {"vertices", file.graph.KAO.size() - 1},
        {"edges", file.graph.FO.size() / 2},
    };
    // q comes from the decimal text, not from 1 - p in binary, which for 0.9 would give
    // 0.09999999999999998.
    if (!o.p.empty()) {
        out["p"] = rel::ParseFloat(o.p, '.');
        out["q"] = rel::ComplementOfDecimal(o.p, '.');
    }
    TerminalsJson(out, file, K);
    return out;
}

void PrintJson(const nlohmann::json& out) {
    // A file name need not be UTF-8: bytes that are not are replaced, never refused.
    std::cout << out.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) << '\n';
}

// A calculation that stopped before its exact value: the guaranteed bounds, why, and with
// --estimate (under --method auto) an estimate too.
int PrintBounds(const CalculateOptions& o, const rel::GraphFile& file, const QueryTerminals& K,
                std::uint16_t D, const rel::AnytimeResult& run) {
    const rel::ReliabilityBounds& b = run.bounds;
    std::string why;
    switch (run.stop) {
    case rel::StopCause::TimeLimit:
        why = "The time limit ran out";
        break;
    case rel::StopCause::Memory:
        // Drops trailing full stops, because the sentence goes on with a colon. A message of
        // nothing but stops becomes empty, since npos + 1 is 0.
        why = run.message.substr(0, run.message.find_last_not_of('.') + 1);
        break;
    case rel::StopCause::Interrupted:
    case rel::StopCause::None:
        why = "Interrupted";
        break;
    }
    std::cerr << why << ": these are bounds" << (o.estimate ? " and an estimate" : "")
              << ", not the exact value.\n";
    nlohmann::json out = QueryJson(o, file, K, D);
    // After an interrupt the user is waiting for the program to end, so no sampling is started.
    if (o.estimate && run.stop != rel::StopCause::Interrupted) {
        const rel::Estimate e = RunEstimate(o, file.graph, K.list, D);
        PrintEstimate(o, e, out);
    }
    if (o.json) {
        // The calculation's own bounds, which may be tighter than the estimate's search gave.
        BoundsJson(out, run);
        out["seconds"] = run.seconds;
        out["search_steps"] = run.searchSteps;
        PrintJson(out);
    } else if (o.unreliability) {
        std::cout << "between " << Shown(o, b.failureLower) << " and " << Shown(o, b.failureUpper)
                  << '\n';
    } else {
        std::cout << "between " << Shown(o, b.lower) << " and " << Shown(o, b.upper) << '\n';
    }
    return BoundsOnly;
}

} // namespace

int Calculate(const CalculateOptions& o) {
    const rel::GraphFile file = LoadGraph(o);
    const rel::Graph& G = file.graph;
    const std::uint16_t D = ReadBound(o.d, "--d");
    CheckedGraph(G);
    const QueryTerminals K = TerminalSet(file, o);
    const bool automatic = o.method == "auto";

    if (o.estimate && !automatic) {
        const rel::Estimate e = RunEstimate(o, G, K.list, D);
        nlohmann::json out = QueryJson(o, file, K, D);
        PrintEstimate(o, e, out);
        if (o.json) PrintJson(out);
        return Success;
    }

    rel::FactoringOptions options = EngineOptions(o);
    // More than two terminals have one engine: the conjunction of the pairs' diagrams.
    if (K.list.size() > 2) options.method = rel::Method::Diagram;
    rel::AnytimeOptions anytime;
    // auto: a minute unless the user says otherwise.
    anytime.timeLimitSeconds = o.timeLimit > 0 ? o.timeLimit : automatic ? 60.0 : 0.0;
    const rel::AnytimeResult run = rel::RunQueryWithin(G, K.list, D, options, anytime);
    if (!run.exact()) return PrintBounds(o, file, K, D, run);
    const rel::QueryResult& query = run.query;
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
            // Blocks whose value came from a smaller bound that no larger one changes.
            {"pinched_blocks", stats.pinchedBlocks},
        };
        if (!o.p.empty()) {
            out["p"] = rel::ParseFloat(o.p, '.');
            out["q"] = rel::ComplementOfDecimal(o.p, '.');
        }
        TerminalsJson(out, file, K);
        PrintJson(out);
    } else {
        std::cout << Shown(o, o.unreliability ? Q : R) << '\n';
    }
    return 0;
}

} // namespace cli
