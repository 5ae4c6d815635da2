/*
 * Computes the reliability of every pair from a list of vertices at one bound and prints one row
 * per pair. The graph, bound and list are checked first; then result arrays with one slot per pair
 * are charged to the same memory pool that the engine's calculations use. Worker threads turn a
 * pair's index into its two vertices and write only that index's slots, so the arrays need no lock
 * and the row order does not depend on thread timing. Printing starts after the threads have
 * finished, and the exit code tells whether some pair ended with bounds only.
 */
#include "cli/Commands.h"

#include "cli/Common.h"
#include "cli/ThreadPool.h"
#include "cli/Vertices.h"
#include "formats/Terminals.h"
#include "reliability/Anytime.h"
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
    // With --time-limit each pair may stop with bounds instead: two more values and a flag.
    const bool limited = o.timeLimit > 0;
    // Charged before the vectors below are allocated. A pair costs 16 bytes, or 33 with a time
    // limit: 1000 vertices make 499,500 pairs and 7,992,000 bytes without one.
    valuesBudget.Charge((limited ? 4 : 2) * count * sizeof(double) + (limited ? count : 0));
    std::vector<double> values(count), failures(count), lowers(limited ? count : 0),
        uppers(limited ? count : 0);
    // char rather than bool, because vector<bool> packs its flags into shared words and threads
    // writing neighbouring pairs would race. Without a time limit it is empty, so the search for a
    // 0 below finds nothing.
    std::vector<char> exact(limited ? count : 0, 1);
    // For four vertices this becomes 0, 3, 5, 6, 6.
    std::vector<std::size_t> rowStart(vertices.size() + 1, 0); // first pair index of each a
    for (std::size_t a = 0; a < vertices.size(); ++a)
        rowStart[a + 1] = rowStart[a] + (vertices.size() - a - 1);
    // Needs i < count. The last row starting at or before i is a: with four vertices i = 4 lies in
    // the row starting at 3, so a = 1 and the partner is index 1 + 1 + (4 - 3) = 3. upper_bound
    // matters at a row's first pair, where lower_bound would give the row before.
    auto pairAt = [&](std::size_t i) {
        const std::size_t a =
            std::size_t(std::upper_bound(rowStart.begin(), rowStart.end(), i) - rowStart.begin()) -
            1;
        return std::pair{vertices[a], vertices[a + 1 + (i - rowStart[a])]};
    };
    ForEachOnThreads(count, jobs, options, [&](std::size_t i) {
        const auto [s, t] = pairAt(i);
        if (!limited) {
            const rel::QueryResult r = rel::RunQuery(G, s, t, D, options);
            values[i] = r.reliability;
            failures[i] = r.unreliability;
            return;
        }
        rel::AnytimeOptions anytime;
        anytime.timeLimitSeconds = o.timeLimit;
        const rel::AnytimeResult run = rel::RunQueryWithin(G, {s, t}, D, options, anytime);
        // A stop request ends the whole command, whereas a pair that merely ran out of time is
        // kept with its bounds.
        if (run.stop == rel::StopCause::Interrupted) throw rel::CalculationCancelled();
        exact[i] = run.exact();
        // The 0 and 1 of a stopped pair only fill the slots; both output forms check the flag
        // before printing them.
        values[i] = run.exact() ? run.query.reliability : 0.0;
        failures[i] = run.exact() ? run.query.unreliability : 1.0;
        // An exact pair gets its value as both bounds, so the lower and upper columns are filled
        // in every CSV row.
        lowers[i] = run.exact() ? run.query.reliability : run.bounds.lower;
        uppers[i] = run.exact() ? run.query.reliability : run.bounds.upper;
    });
    const bool anyBounds = std::find(exact.begin(), exact.end(), 0) != exact.end();
    // Invalid UTF-8 in a vertex name is replaced; the strict handler would throw halfway through
    // the printed list.
    auto dump = [](const nlohmann::json& value) {
        return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    };
    // Both forms are written row by row, never built whole in memory.
    // A pair that stopped has no value: its fields are empty, its bounds follow.
    if (csv || !o.json) {
        // CSV is the default and wins when both forms are asked for.
        std::cout << (limited ? "s,t,reliability,unreliability,lower,upper\n"
                              : "s,t,reliability,unreliability\n");
        for (std::size_t i = 0; i < count; ++i) {
            const auto [s, t] = pairAt(i);
            std::cout << CsvField(VertexText(file, s)) << ',' << CsvField(VertexText(file, t));
            // Two empty fields keep the row at six columns: s,t,,,lower,upper.
            if (limited && !exact[i])
                std::cout << ",,";
            else
                std::cout << ',' << rel::FormatShortest(values[i]) << ','
                          << rel::FormatShortest(failures[i]);
            if (limited)
                std::cout << ',' << rel::FormatShortest(lowers[i]) << ','
                          << rel::FormatShortest(uppers[i]);
            std::cout << '\n';
        }
        return anyBounds ? BoundsOnly : Success;
    }
    std::cout << "{\"d\":" << BoundJson(D).dump() << ",\"pairs\":[";
    for (std::size_t i = 0; i < count; ++i) {
        const auto [s, t] = pairAt(i);
        nlohmann::json row = {{"s", VertexValue(file, s)}, {"t", VertexValue(file, t)}};
        // Only a stopped pair carries "exact" and the bounds; a reader tells the two kinds of row
        // apart by that key.
        if (limited && !exact[i]) {
            row["exact"] = false;
            row["lower"] = lowers[i];
            row["upper"] = uppers[i];
        } else {
            row["reliability"] = values[i];
            row["unreliability"] = failures[i];
        }
        std::cout << (i ? "," : "") << dump(row);
    }
    std::cout << "]}\n";
    return anyBounds ? BoundsOnly : Success;
}

} // namespace cli
