// Reading graph files: GraphML and GML of a generated graph of 30,000 edges (and the edge list for
// comparison), from the text in memory to the checked graph.
#include "formats/GraphFiles.h"
#include "graph/GenerateKGraphUnit.h"

#include <benchmark/benchmark.h>

namespace {

void ReadFile(benchmark::State& state, rel::GraphFormat format) {
    rel::Graph g;
    rel::GenerateNMGraph(20000, 30000, g, 1);
    std::vector<std::string> names;
    for (std::size_t v = 1; v < g.KAO.size(); ++v) names.push_back("site " + std::to_string(v));
    const std::string text = rel::WriteGraphFile({g, names, true, {}, {}, {}}, format);
    std::size_t edges = 0;
    for (auto _ : state) {
        const rel::GraphFile file = rel::ReadGraphFile(text, format, "bench");
        edges = file.graph.FO.size() / 2;
        benchmark::DoNotOptimize(file.graph.FO.data());
    }
    state.counters["edges"] = double(edges);
    state.counters["file_MiB"] = double(text.size()) / double(1 << 20);
}
BENCHMARK_CAPTURE(ReadFile, graphml, rel::GraphFormat::GraphML)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(ReadFile, gml, rel::GraphFormat::GML)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(ReadFile, edges, rel::GraphFormat::EdgeList)->Unit(benchmark::kMillisecond);

} // namespace
