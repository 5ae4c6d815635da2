#include "cli/Commands.h"

#include "cli/Common.h"
#include "cli/ThreadPool.h"
#include "cli/Vertices.h"
#include "formats/Terminals.h"
#include "reliability/DiamConstrReliabCalculation.h"
#include "textform/Numbers.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <iostream>
#include <sstream>

namespace cli {

// R for every pair of the listed vertices (all vertices without a list) at one bound, on
// `jobs` threads: CSV "s,t,reliability,unreliability" or JSON.
int AllPairs(const CalculateOptions& o, const std::string& among, unsigned jobs, bool csv) {
    const rel::GraphFile file = LoadGraph(o);
    const rel::Graph& G = file.graph;
    const std::uint16_t D = ReadBound(o.d, "--d");
    CheckedGraph(G);
    const std::size_t n = G.KAO.size() - 1;
    std::vector<std::uint16_t> vertices;
    if (among.empty()) {
        for (std::size_t v = 1; v <= n; ++v) vertices.push_back(std::uint16_t(v));
    } else {
        std::vector<std::string> list;
        try {
            list = rel::SplitTerminalList(among);
        } catch (const rel::ConversionError& e) {
            throw Refusal{std::string("--among: ") + e.what()};
        }
        for (const std::string& token : list) {
            const std::uint16_t v = Terminal(file, token, "--among");
            if (v < 1 || v > n)
                throw Refusal{"--among: " + std::to_string(v) + " is not a vertex from 1 to " +
                              std::to_string(n)};
            vertices.push_back(v);
        }
    }
    // Pair i is (vertices[a], vertices[b]) for the i-th a < b, found again when printed rather
    // than stored; the values are charged to the run's memory pool.
    const std::size_t k = vertices.size(), count = k < 2 ? 0 : k * (k - 1) / 2;
    rel::FactoringOptions options = EngineOptions(o);
    rel::MemoryPool pool(options.memoryBytes);
    options.pool = &pool;
    rel::Budget valuesBudget(0, {}, nullptr, &pool);
    valuesBudget.Charge(2 * count * sizeof(double));
    std::vector<double> values(count), failures(count);
    std::vector<std::size_t> rowStart(vertices.size() + 1, 0); // first pair index of each a
    for (std::size_t a = 0; a < vertices.size(); ++a)
        rowStart[a + 1] = rowStart[a] + (vertices.size() - a - 1);
    auto pairAt = [&](std::size_t i) {
        const std::size_t a =
            std::size_t(std::upper_bound(rowStart.begin(), rowStart.end(), i) - rowStart.begin()) -
            1;
        return std::pair{vertices[a], vertices[a + 1 + (i - rowStart[a])]};
    };
    ForEachOnThreads(count, jobs, options, [&](std::size_t i) {
        const auto [s, t] = pairAt(i);
        const rel::QueryResult r = rel::RunQuery(G, s, t, D, options);
        values[i] = r.reliability;
        failures[i] = r.unreliability;
    });
    auto dump = [](const nlohmann::json& value) {
        return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    };
    // Both forms are written row by row, never built whole in memory.
    if (csv || !o.json) {
        std::cout << "s,t,reliability,unreliability\n";
        for (std::size_t i = 0; i < count; ++i) {
            const auto [s, t] = pairAt(i);
            std::cout << CsvField(VertexText(file, s)) << ',' << CsvField(VertexText(file, t))
                      << ',' << rel::FormatShortest(values[i]) << ','
                      << rel::FormatShortest(failures[i]) << '\n';
        }
        return Success;
    }
    std::cout << "{\"d\":" << BoundJson(D).dump() << ",\"pairs\":[";
    for (std::size_t i = 0; i < count; ++i) {
        const auto [s, t] = pairAt(i);
        std::cout << (i ? "," : "")
                  << dump({{"reliability", values[i]},
                           {"unreliability", failures[i]},
                           {"s", VertexValue(file, s)},
                           {"t", VertexValue(file, t)}});
    }
    std::cout << "]}\n";
    return Success;
}

} // namespace cli
