/*
 * Prints how the reliability of one query changes with the diameter bound, as a table, CSV or one
 * JSON object. The graph is loaded and checked before the terminals are read from it, and the
 * calculation then runs under the time limit. Its values and failures run in parallel: entry i of
 * both belongs to the bound profile.from + i, which all three output forms rely on.
 */
#include "cli/Commands.h"

#include "cli/Common.h"
#include "reliability/KTerminal.h"
#include "reliability/ReliabilityProfile.h"
#include "textform/Numbers.h"

#include <nlohmann/json.hpp>

#include <chrono>
#include <iostream>

namespace cli {

// The reliability at every bound: a table, CSV or JSON.
int Profile(const CalculateOptions& o, const std::string& dmaxText, bool csv, bool json) {
    const rel::GraphFile file = LoadGraph(o);
    const rel::Graph& G = file.graph;
    std::optional<std::uint16_t> dmax;
    // Left empty when no bound is given, which lets the profile run to the longest path.
    if (!dmaxText.empty()) dmax = Read16(dmaxText, "--dmax");
    CheckedGraph(G);
    const QueryTerminals K = TerminalSet(file, o);
    const auto start = std::chrono::steady_clock::now();
    const rel::Profile profile = WithinTimeLimit(o, [&](const rel::FactoringOptions& options) {
        return K.many ? rel::ReliabilityProfile(G, K.list, dmax, options)
                      : rel::ReliabilityProfile(G, K.list[0], K.list[1], dmax, options);
    });
    // Covers the calculation alone, not the reading and checking of the graph.
    const std::chrono::duration<double> seconds = std::chrono::steady_clock::now() - start;
    auto show = [&](double x) {
        return o.format == "general" ? rel::FormatGeneral(x, '.') : rel::FormatShortest(x);
    };
    if (json) {
        nlohmann::json rows = nlohmann::json::array();
        for (std::size_t i = 0; i < profile.values.size(); ++i)
            rows.push_back({{"d", profile.from + i},
                            {"reliability", profile.values[i]},
                            {"unreliability", profile.failures[i]}});
        // When the terminals are not joined there is no first bound to report, so from and
        // constant_from are null rather than a number.
        nlohmann::json out = {
            {"dmax", dmax ? nlohmann::json(*dmax) : nlohmann::json(nullptr)},
            {"source", Source(o)},
            {"joined", profile.joined},
            {"from", profile.joined ? nlohmann::json(profile.from) : nlohmann::json(nullptr)},
            {"constant_from",
             profile.joined ? nlohmann::json(profile.constantFrom) : nlohmann::json(nullptr)},
            {"profile", rows},
            {"seconds", seconds.count()},
        };
        TerminalsJson(out, file, K);
        // A vertex name from the file may hold bytes that are not UTF-8; replace substitutes them,
        // where dump's default would throw after the whole calculation.
        std::cout << out.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) << '\n';
        return Success;
    }
    // CSV carries both; the table shows R, or Q with --unreliability.
    if (csv) {
        std::cout << "d,reliability,unreliability\n";
        for (std::size_t i = 0; i < profile.values.size(); ++i)
            std::cout << profile.from + i << ',' << show(profile.values[i]) << ','
                      << show(profile.failures[i]) << '\n';
        return Success;
    }
    std::cout << (o.unreliability ? "d unreliability\n" : "d reliability\n");
    for (std::size_t i = 0; i < profile.values.size(); ++i)
        std::cout << profile.from + i << ' '
                  << show(o.unreliability ? profile.failures[i] : profile.values[i]) << '\n';
    return Success;
}

} // namespace cli
