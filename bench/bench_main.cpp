// The benchmark suite: the diagram engine's cases, the earlier suite with every engine (the
// diagram engine under both edge orders, the memoised and the plain factoring), the
// decomposition of long chains, and the graph generator at its limits.
#include "cases.h"
#include "graph/GenerateKGraphUnit.h"
#include "graph/GraphOperations.h"
#include "reliability/DiamConstrReliabCalculation.h"
#include "reliability/Importance.h"
#include "reliability/KTerminal.h"
#include "reliability/ReliabilityProfile.h"
#include "support.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>

namespace {

// Runs one query under the engine that options choose, so the diagram, memoised and plain cases
// all share this body and differ only in how they are registered.
void Factoring(benchmark::State& state, const relbench::Case& c, rel::FactoringOptions options) {
    rel::FactoringStats stats;
    double result = 0;
    for (auto _ : state) {
        // Cleared on each pass, so the counters set after the loop describe the last calculation
        // alone, whatever number of iterations the library picks.
        stats = {};
        result = rel::CalcDiamConstrReliab(c.graph, c.s, c.t, c.D, options, &stats);
        benchmark::DoNotOptimize(result);
    }
    state.counters["splits"] = double(stats.splits);
    state.counters["result"] = result;
    state.counters["peak_MiB"] = double(stats.peakBytes) / double(1 << 20);
    // Set only when at least one block went to the diagram engine, so the other engines' rows
    // carry no diagram counters. The max with 1 turns a ratio without lookups into 0 / 1 = 0
    // instead of 0 / 0.
    if (stats.diagramBlocks > 0) {
        state.counters["path_nodes"] = double(stats.nodes);
        state.counters["closure_nodes"] = double(stats.closureNodes);
        state.counters["cache_hit"] =
            double(stats.cacheFound) / double(std::max<std::uint64_t>(stats.cacheLookups, 1));
        state.counters["unique_hit"] =
            double(stats.uniqueFound) / double(std::max<std::uint64_t>(stats.uniqueLookups, 1));
    }
}

// The importance of every edge, against one calculation (diagram/<name>) of the same query.
void AllImportances(benchmark::State& state, const relbench::Case& c) {
    rel::ImportanceResult result;
    for (auto _ : state) {
        result = rel::LinkImportance(c.graph, c.s, c.t, c.D);
        benchmark::DoNotOptimize(result);
    }
    state.counters["result"] = result.reliability;
    state.counters["edges"] = double(result.edges.size());
}

// Every bound at once against one calculation per bound, on the same query.
void ProfileAllBounds(benchmark::State& state, const relbench::Case& c, bool onePass) {
    std::size_t bounds = 0;
    for (auto _ : state) {
        // Both branches are timed whole. The per-bound branch includes the breadth-first search
        // for its first bound, because no bound below the distance can join s and t.
        if (onePass) {
            const rel::Profile profile = rel::ReliabilityProfile(c.graph, c.s, c.t, c.D);
            bounds = profile.values.size();
            benchmark::DoNotOptimize(profile.values.data());
        } else {
            const auto from = relbench::Distance(c.graph, c.s, c.t);
            bounds = 0;
            // Counts as it goes: corner to corner on the 10 x 5 grid the distance is 9 + 4 = 13,
            // so D = 21 gives nine calculations. c.D has to stay below 65535, since the 16-bit d
            // would wrap to 0 instead of passing it.
            for (std::uint16_t d = from; d <= c.D; ++d, ++bounds)
                benchmark::DoNotOptimize(rel::CalcDiamConstrReliab(c.graph, c.s, c.t, d));
        }
    }
    state.counters["bounds"] = double(bounds);
}

// Every pair of several terminals joined within the bound.
void ManyTerminals(benchmark::State& state, const relbench::TerminalCase& c) {
    // An empty list stands for every vertex. It is expanded before the loop, so that the timing
    // covers the query alone.
    const auto K = c.terminals.empty() ? rel::AllVertices(c.graph) : c.terminals;
    rel::QueryResult result;
    for (auto _ : state) {
        result = rel::RunQuery(c.graph, K, c.D);
        benchmark::DoNotOptimize(result);
    }
    state.counters["result"] = result.reliability;
    state.counters["splits"] = double(result.stats.splits);
    state.counters["path_nodes"] = double(result.stats.nodes);
    state.counters["peak_MiB"] = double(result.stats.peakBytes) / double(1 << 20);
}

// The seed moves on with each iteration, so the reported time is a mean over different graphs of
// the same size. The graph object is reused from one iteration to the next.
void Generate(benchmark::State& state) {
    const auto N = std::uint16_t(state.range(0)), M = std::uint16_t(state.range(1));
    rel::Graph g;
    std::uint64_t seed = 1;
    for (auto _ : state) {
        rel::GenerateNMGraph(N, M, g, seed++);
        benchmark::DoNotOptimize(g.FO.data());
    }
}
// 256 vertices with 32640 = 256 * 255 / 2 edges is the complete graph. FO holds two entries per
// edge, so 32767 edges make 65534 of them, just within 16 bits.
BENCHMARK(Generate)
    ->Args({256, 32640})
    ->Args({20000, 32767})
    ->Args({50, 70})
    ->Unit(benchmark::kMillisecond);

// Each block adds five vertices, the last two being its pendant path, so the far joint is vertex n
// - 2, which is KAO.size() - 3. For 1000 blocks n = 5001 and t = 4999; the distance is two edges
// per block, 2000, and D = 2050. A change to the shape of ChainOfCycles has to be matched here.
void LongChain(benchmark::State& state) {
    const rel::Graph g = relbench::ChainOfCycles(int(state.range(0)), 0.9);
    const auto t = std::uint16_t(g.KAO.size() - 3);
    const auto D = std::uint16_t(relbench::Distance(g, 1, t) + 50);
    for (auto _ : state) benchmark::DoNotOptimize(rel::CalcDiamConstrReliab(g, 1, t, D));
    state.counters["vertices"] = double(g.KAO.size() - 1);
}
BENCHMARK(LongChain)->Arg(1000)->Arg(2000)->Arg(5000)->Unit(benchmark::kMillisecond);

// The profile of a chain of K four-cycles, each joined at two adjacent corners: every bound from
// K to 3K, combined in one backward pass.
void ProfileOfAChain(benchmark::State& state) {
    // Each cycle adds three vertices to the corner it shares, hence 3K + 1 in all, with the last
    // one as the target: 9001 for K = 3000. K may not exceed 21844, or 3K + 1 no longer fits the
    // 16-bit vertex number.
    const int K = int(state.range(0));
    const rel::Graph g =
        reltest::MakeGraph(std::size_t(3 * K + 1), reltest::ChainOfFourCycles(K, 0.9));
    std::size_t bounds = 0;
    for (auto _ : state) {
        const rel::Profile profile = rel::ReliabilityProfile(g, 1, std::uint16_t(3 * K + 1));
        bounds = profile.values.size();
        benchmark::DoNotOptimize(profile.values.data());
    }
    state.counters["bounds"] = double(bounds);
}
BENCHMARK(ProfileOfAChain)->Arg(3000)->Unit(benchmark::kMillisecond);

// The names and graphs are made at run time, so these cases are registered by a lambda that runs
// while the program's statics are initialised, before main starts the library. The bool exists
// only to make it run. RegisterBenchmark keeps copies of the arguments, so the cases outlive the
// local lists.
const bool registered = [] {
    rel::Graph gen;
    rel::GenerateNMGraph(50, 70, gen, 1);
    std::fill(gen.P.begin(), gen.P.end(), 0.9);
    const relbench::Case profiles[] = {
        {"grid10x5_to_D21", relbench::Grid(10, 5, 0.9), 1, 50, 21, false},
        {"gen50x70_to_D30", gen, 1, 50, 30, false},
        {"dodecahedron_to_D19", relbench::Dodecahedron(0.9), 1, 20, 19, false},
    };
    // Registers each query twice, under profile/ and per-bound/, so that the two ways can be
    // compared by the rest of the name.
    for (const auto& c : profiles)
        for (bool onePass : {true, false})
            benchmark::RegisterBenchmark(((onePass ? "profile/" : "per-bound/") + c.name).c_str(),
                                         ProfileAllBounds, c, onePass)
                ->Unit(benchmark::kMillisecond);
    for (const auto& c : relbench::DiagramSuite())
        benchmark::RegisterBenchmark(("diagram/" + c.name).c_str(), Factoring, c,
                                     rel::FactoringOptions{})
            ->Unit(benchmark::kMillisecond);
    // Chosen by name prefix, which leaves out the complete graphs and the dodecahedron. Renaming a
    // case in DiagramSuite can therefore drop it from here.
    for (const auto& c : relbench::DiagramSuite())
        if (c.name.starts_with("grid") || c.name.starts_with("gen"))
            benchmark::RegisterBenchmark(("importance/" + c.name).c_str(), AllImportances, c)
                ->Unit(benchmark::kMillisecond);
    for (const auto& c : relbench::TerminalSuite())
        benchmark::RegisterBenchmark(("terminals/" + c.name).c_str(), ManyTerminals, c)
            ->Unit(benchmark::kMillisecond);
    for (const auto& c : relbench::ClassicalSuite()) {
        benchmark::RegisterBenchmark(("classical/" + c.name).c_str(), Factoring, c,
                                     rel::FactoringOptions{})
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("classical-input/" + c.name).c_str(), Factoring, c,
                                     rel::FactoringOptions{.edgeOrder = rel::EdgeOrder::Input})
            ->Unit(benchmark::kMillisecond);
    }
    // These share the diagram/ prefix with DiagramSuite above, so the case names of the two suites
    // must differ: the dodecahedron has bounds 5 to 9 here and 10 to 19 there.
    for (const auto& c : relbench::Suite()) {
        benchmark::RegisterBenchmark(("diagram/" + c.name).c_str(), Factoring, c,
                                     rel::FactoringOptions{})
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("diagram-input/" + c.name).c_str(), Factoring, c,
                                     rel::FactoringOptions{.edgeOrder = rel::EdgeOrder::Input})
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("memo/" + c.name).c_str(), Factoring, c,
                                     rel::FactoringOptions{.method = rel::Method::Factoring})
            ->Unit(benchmark::kMillisecond);
        // Only the variable's presence counts, so setting it to any value, even an empty one, adds
        // the plain runs of the cases not marked for it.
        if (c.plain || std::getenv("RELIABILITY_BENCH_ALL_PLAIN"))
            benchmark::RegisterBenchmark(("plain/" + c.name).c_str(), Factoring, c,
                                         rel::FactoringOptions{.method = rel::Method::Plain})
                ->Unit(benchmark::kMillisecond);
    }
    return true;
}();

} // namespace

BENCHMARK_MAIN();
