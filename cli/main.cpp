// reliability-cli: the calculation and the graph generator for scripts and batch runs.
#include "graph/GenerateKGraphUnit.h"
#include "graph/GraphOperations.h"
#include "reliability/DiamConstrReliabCalculation.h"
#include "textform/EdgeList.h"
#include "textform/GraphText.h"

#include <CLI/CLI.hpp>
#include <nlohmann/json.hpp>

#include <charconv>
#include <chrono>
#include <fstream>
#include <iostream>
#include <optional>

#ifndef RELIABILITY_VERSION
#define RELIABILITY_VERSION "unknown"
#endif

namespace {

// An input problem: one line on standard error, exit code 2.
struct Refusal {
    std::string message;
};

std::string Shortest(double value) {
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    return std::string(buffer, result.ptr);
}

std::uint16_t Read16(const std::string& text, const char* option) {
    const std::int32_t value = rel::ParseInteger(text);
    if (value < 0 || value > 65535) throw Refusal{std::string(option) + " must be from 0 to 65535"};
    return std::uint16_t(value);
}

struct CalculateOptions {
    std::string kao, fo, edges, p, s, t, d, format = "shortest";
    std::uint32_t vertices = 0;
    bool json = false, plain = false;
    std::string method = "diagram", edgeOrder = "auto";
    std::size_t memoryMiB = 0; // 0: half of the physical memory
};

const char* MethodName(rel::Method method) {
    switch (method) {
    case rel::Method::Diagram:
        return "diagram";
    case rel::Method::Factoring:
        return "factoring";
    case rel::Method::Plain:
        return "plain";
    }
    return "?";
}

rel::Graph LoadGraph(const CalculateOptions& o) {
    if (!o.edges.empty()) {
        std::optional<double> p;
        if (!o.p.empty()) p = rel::ParseFloat(o.p, '.');
        if (o.edges == "-") return rel::ReadEdgeList(std::cin, "-", p, o.vertices);
        std::ifstream file(o.edges);
        if (!file) throw Refusal{"Cannot read the file " + o.edges};
        return rel::ReadEdgeList(file, o.edges, p, o.vertices);
    }
    if (!o.fo.empty() && o.p.empty()) throw Refusal{"Give the edge reliability with --p"};
    return rel::ReadGraphText(o.kao, o.fo, o.p, '.');
}

int Calculate(const CalculateOptions& o) {
    const rel::Graph G = LoadGraph(o);
    const std::uint16_t D = Read16(o.d, "--d");
    switch (rel::CheckGraph(G)) {
    case rel::GraphVerdict::Empty:
        throw Refusal{"Empty Graph"};
    case rel::GraphVerdict::Rejected:
        throw Refusal{"Missing Graph"};
    case rel::GraphVerdict::Accepted:
        break;
    }
    const std::uint16_t s = Read16(o.s, "--s"), t = Read16(o.t, "--t");
    if (auto error = rel::TerminalsError(G, s, t)) throw Refusal{*error};

    rel::FactoringOptions options;
    options.method = o.plain                   ? rel::Method::Plain
                     : o.method == "factoring" ? rel::Method::Factoring
                     : o.method == "plain"     ? rel::Method::Plain
                                               : rel::Method::Diagram;
    options.edgeOrder = o.edgeOrder == "input" ? rel::EdgeOrder::Input : rel::EdgeOrder::Auto;
    options.memoryBytes = o.memoryMiB << 20;
    const rel::QueryResult query = rel::RunQuery(G, s, t, D, options);
    const double R = query.reliability;

    if (o.json) {
        const rel::FactoringStats& stats = query.stats;
        nlohmann::json out = {
            {"s", s},
            {"t", t},
            {"d", D},
            {"source", o.edges.empty() ? "kao,fo" : o.edges},
            {"method", MethodName(options.method)},
            {"edge_order", options.edgeOrder == rel::EdgeOrder::Input ? "input" : "auto"},
            {"plain_factoring", options.method == rel::Method::Plain},
            {"vertices", G.KAO.size() - 1},
            {"edges", G.FO.size() / 2},
            {"chain_blocks",
             query.chainBlocks > 0 ? nlohmann::json(query.chainBlocks) : nlohmann::json(nullptr)},
            {"reliability", R},
            {"seconds", query.seconds},
            {"splits", stats.splits},
            {"diagram_nodes", stats.nodes},
            {"frontier_states", stats.states},
            {"peak_mib", double(stats.peakBytes) / double(1 << 20)},
        };
        if (!o.p.empty()) out["p"] = rel::ParseFloat(o.p, '.');
        std::cout << out.dump() << '\n';
    } else {
        std::cout << (o.format == "general" ? rel::FormatGeneral(R, '.') : Shortest(R)) << '\n';
    }
    return 0;
}

int Generate(std::uint32_t N, std::uint32_t M, std::optional<std::uint64_t> seed) {
    if (auto error = rel::NMGraphCountsError(N, M)) throw Refusal{*error};
    rel::Graph G;
    if (seed)
        rel::GenerateNMGraph(std::uint16_t(N), std::uint16_t(M), G, *seed);
    else
        rel::GenerateNMGraph(std::uint16_t(N), std::uint16_t(M), G);
    std::cout << "KAO=" << rel::ShowGraphText(G.KAO) << "\nFO=" << rel::ShowGraphText(G.FO) << '\n';
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    CLI::App app{
        "Exact two-terminal diameter-constrained reliability: the probability that s and t\n"
        "are joined by a path of at most D working edges, edges working independently.\n\n"
        "Examples:\n"
        "  reliability-cli --kao 0,2,3,4,8,10 --fo 4,5,4,4,1,2,3,5,1,4 --p 0.5 --s 1 --t 4 --d 4\n"
        "  reliability-cli --edges network.txt --p 0.9 --s 1 --t 20 --d 6 --json\n"
        "  reliability-cli generate --n 50 --m 70 --seed 7",
        "reliability-cli"};
    app.set_version_flag("--version", RELIABILITY_VERSION);
    CalculateOptions o;
    auto* kao =
        app.add_option("--kao", o.kao, "Offsets KAO, integers separated by commas (0,2,3,4,8,10)");
    auto* fo = app.add_option(
        "--fo", o.fo, "Neighbour lists FO, integers separated by commas (4,5,4,4,1,2,3,5,1,4)");
    auto* edges =
        app.add_option("--edges", o.edges,
                       "Edge list file, or - for standard input: 'u v' or 'u v p' per line, "
                       "vertices from 1, # starts a comment");
    app.add_option("--vertices", o.vertices,
                   "With --edges: at least this many vertices (isolated ones too)")
        ->check(CLI::Range(0, 65535));
    app.add_option(
        "--p", o.p,
        "Edge reliability for every edge (0.5), always with a decimal point whatever the "
        "system locale; with --edges, for the lines without their own p");
    auto* s = app.add_option("--s", o.s, "First terminal vertex (1)");
    auto* t = app.add_option("--t", o.t, "Second terminal vertex (4)");
    auto* d = app.add_option("--d", o.d, "Diameter bound: the most edges a path may have (4)");
    app.add_flag(
        "--json", o.json,
        "Print one JSON object: inputs, reliability, seconds, vertices, edges, chain blocks");
    app.add_option("--format", o.format,
                   "shortest: the shortest decimal that reads back to the same double (0.625); "
                   "general: 15 significant digits, as the window shows it")
        ->check(CLI::IsMember({"shortest", "general"}));
    app.add_option("--method", o.method,
                   "diagram: decision diagrams of the bounded paths, and a layer sum for small "
                   "dense blocks (the default); factoring: factoring over the listed paths with a "
                   "cache; plain: the plain factoring recursion (slow; the reference)")
        ->check(CLI::IsMember({"diagram", "factoring", "plain"}));
    app.add_option("--edge-order", o.edgeOrder,
                   "auto: the diagram engine picks an edge order with a narrow frontier (the "
                   "default); input: the factoring's order, which gives its double to the last bit")
        ->check(CLI::IsMember({"auto", "input"}));
    app.add_option("--memory-mib", o.memoryMiB,
                   "Memory the calculation may hold, in MiB (default: half of the physical "
                   "memory); beyond it the calculation stops with a message and exit code 3")
        ->check(CLI::Range(std::size_t(1), std::size_t(1) << 30));
    app.add_option("--cache-mib", o.memoryMiB, "Deprecated: the same as --memory-mib")
        ->check(CLI::Range(std::size_t(1), std::size_t(1) << 30));
    app.add_flag("--plain-factoring", o.plain, "The same as --method plain");
    kao->excludes(edges);
    fo->excludes(edges);

    auto* generate =
        app.add_subcommand("generate", "Print a random connected graph as KAO=... and FO=...");
    std::uint32_t N = 0, M = 0;
    std::optional<std::uint64_t> seed;
    generate->add_option("--n", N, "Number of vertices (50)")->required();
    generate->add_option("--m", M, "Number of edges (70)")->required();
    generate->add_option("--seed", seed,
                         "Seed of the generator; the same seed gives the same graph");

    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        const int code = app.exit(e);
        return code == 0 ? 0 : 2;
    }

    try {
        if (*generate) return Generate(N, M, seed);
        if (o.edges.empty() && o.kao.empty())
            throw Refusal{"Give the graph with --kao and --fo, or with --edges"};
        for (auto* option : {s, t, d})
            if (option->count() == 0) throw Refusal{"Give " + option->get_name() + " as well"};
        return Calculate(o);
    } catch (const Refusal& r) {
        std::cerr << r.message << '\n';
    } catch (const rel::ConversionError& e) {
        std::cerr << e.what() << ".\n";
    } catch (const rel::MemoryLimitExceeded& e) {
        std::cerr << e.what() << '\n';
        return 3;
    } catch (const std::bad_alloc&) {
        std::cerr << "Out of memory: the calculation was stopped.\n";
        return 3;
    } catch (const std::exception& e) {
        std::cerr << e.what() << '\n';
    }
    return 2;
}
