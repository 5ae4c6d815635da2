// The compiled half of the Python package: graphs as vertex counts and (u, v, p) lists, numbered
// from 1. The package's __init__.py turns networkx graphs and named vertices into these.
#include "formats/GraphFiles.h"
#include "formats/SafeWrite.h"
#include "graph/CheckedEdges.h"
#include "graph/GenerateKGraphUnit.h"
#include "graph/GraphOperations.h"
#include "reliability/Anytime.h"
#include "reliability/DiamConstrReliabCalculation.h"
#include "reliability/Errors.h"
#include "reliability/Estimate.h"
#include "reliability/Importance.h"
#include "reliability/KTerminal.h"
#include "reliability/PathEnumeration.h"
#include "reliability/QueryOptions.h"
#include "reliability/ReliabilityPolynomial.h"
#include "reliability/ReliabilityProfile.h"
#include "textform/GraphText.h"
#include "textform/Numbers.h"

#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <chrono>
#include <cmath>
#include <future>
#include <optional>
#include <thread>

namespace py = pybind11;

namespace {

using EdgeTuple = std::tuple<long long, long long, std::optional<double>>;
// An edge of a calculation: its reliability p, or its failure probability q, or neither (None).
using LinkTuple = std::tuple<long long, long long, std::optional<double>, std::optional<double>>;

struct Options {
    std::string edgeOrder = "auto";
    std::optional<double> memoryMiB;
    std::string method = "diagram";
};

// The memory every calculation of this process charges, whatever thread runs it: half of the
// physical memory. A call's own memory_mib is a pool within it.
rel::MemoryPool& ProcessMemory() {
    static rel::MemoryPool pool;
    return pool;
}

rel::FactoringOptions EngineOptions(const Options& o) {
    rel::FactoringOptions options;
    // The same names as the command line and batch take.
    const auto order = rel::EdgeOrderFromName(o.edgeOrder);
    if (!order)
        throw std::invalid_argument("edge_order must be \"auto\" or \"input\", not \"" +
                                    rel::ShowToken(o.edgeOrder) + "\"");
    options.edgeOrder = *order;
    const auto method = rel::MethodFromName(o.method);
    if (!method)
        throw std::invalid_argument("method must be \"diagram\", \"factoring\" or \"plain\"");
    options.method = *method;
    if (o.memoryMiB) {
        if (!(*o.memoryMiB >= 1.0 && *o.memoryMiB <= double(std::size_t(1) << 30)))
            throw std::invalid_argument("memory_mib must be from 1 to 2^30");
        options.memoryBytes = std::size_t(*o.memoryMiB * double(1 << 20));
    }
    return options;
}

// The checked graph of n vertices and the given edges, each with its reliability p or its
// failure probability q (then p = 1 - q, and q keeps the precision p cannot show).
rel::Graph MakeGraph(long long n, const std::vector<LinkTuple>& edges) {
    if (n < 1 || n > 65535) throw std::invalid_argument("a graph has 1 to 65535 vertices");
    if (2 * edges.size() > rel::MaxFOEntries)
        throw std::invalid_argument("a graph has at most " + std::to_string(rel::MaxFOEntries / 2) +
                                    " edges");
    rel::CheckedEdges checked(false);
    for (const auto& [u, v, given, q] : edges) {
        const std::string edge = std::to_string(u) + "-" + std::to_string(v);
        // Both may come together (read_graph gives q beside p where a file says more than
        // 1 - p), as long as they describe one edge.
        if (given && q && !(std::fabs(1.0L - *given - *q) <= 0x1p-52L))
            throw std::invalid_argument("the edge " + edge +
                                        " has p and q that do not add up to 1");
        if (q && !(*q >= 0.0 && *q <= 1.0))
            throw std::invalid_argument("the edge " + edge + " has the failure probability " +
                                        py::repr(py::float_(*q)).cast<std::string>() +
                                        ", outside [0, 1]");
        const std::optional<double> p = given || !q ? given : std::optional(1.0 - *q);
        if (u < 1 || u > n || v < 1 || v > n)
            throw std::invalid_argument("the edge (" + std::to_string(u) + ", " +
                                        std::to_string(v) + ") has an end outside 1.." +
                                        std::to_string(n));
        const auto pair = std::to_string(std::min(u, v)) + "-" + std::to_string(std::max(u, v));
        switch (checked.Add(std::uint16_t(u), std::uint16_t(v), p, 0, q).fault) {
        case rel::LinkFault::Loop:
            throw std::invalid_argument("the edge " + pair + " is a loop");
        case rel::LinkFault::Repeated:
            throw std::invalid_argument("the edge " + pair + " is listed twice");
        default: // more edges than a graph may have were refused above
            break;
        }
        if (!p)
            throw std::invalid_argument(
                "the edge " + std::to_string(u) + "-" + std::to_string(v) +
                " has no reliability: give it an attribute p, or give p or q");
        if (!(*p >= 0.0 && *p <= 1.0))
            throw std::invalid_argument("the edge " + std::to_string(u) + "-" + std::to_string(v) +
                                        " has the reliability " +
                                        py::repr(py::float_(*p)).cast<std::string>() +
                                        ", outside [0, 1]");
    }
    return checked.Build(std::size_t(n), 0.0);
}

rel::Graph MakeGraph(long long n, const std::vector<EdgeTuple>& edges) {
    std::vector<LinkTuple> links;
    for (const auto& [u, v, p] : edges) links.emplace_back(u, v, p, std::nullopt);
    return MakeGraph(n, links);
}

std::uint16_t Bound(long long value, const char* name) {
    if (value < 0 || value > 65535)
        throw std::invalid_argument(std::string(name) + " must be from 0 to 65535");
    return std::uint16_t(value);
}

// Runs work(options) on a thread of its own with the GIL released, looking every 20 ms for
// Ctrl-C: a KeyboardInterrupt stops the calculation through its stop token and is raised here,
// once the worker has ended (waited for without the GIL, so other Python threads go on). The
// calculation charges the process's memory pool, within its own memory_mib when given.
template <typename Work> auto Interruptible(rel::FactoringOptions options, Work work) {
    using Result = decltype(work(options));
    std::optional<rel::MemoryPool> own;
    rel::ShareMemory(options, ProcessMemory(), own);
    std::stop_source stop;
    options.stop = stop.get_token();
    std::packaged_task<Result()> task([&] { return work(options); });
    std::future<Result> done = task.get_future();
    bool interrupted = false;
    {
        py::gil_scoped_release release;
        std::jthread worker(std::move(task));
        while (done.wait_for(std::chrono::milliseconds(20)) != std::future_status::ready) {
            bool signalled = false;
            {
                py::gil_scoped_acquire acquire;
                signalled = PyErr_CheckSignals() != 0;
            }
            if (signalled) {
                stop.request_stop();
                interrupted = true;
                break;
            }
        }
    } // the worker is joined here, without the GIL
    if (interrupted) throw py::error_already_set();
    return done.get();
}

// The terminals of a query: s and t, or several (two of them give the s-t query itself).
std::vector<std::uint16_t> Terminals(const rel::Graph& G, const std::vector<long long>& list) {
    const auto n = static_cast<long long>(G.KAO.size() - 1);
    std::vector<std::uint16_t> out;
    for (long long v : list) {
        if (v < 1 || v > n)
            throw std::invalid_argument("the terminals must be vertices of the graph");
        out.push_back(std::uint16_t(v));
    }
    return out;
}

// A query's graph, terminals and bound, checked.
struct CheckedQuery {
    rel::Graph G;
    std::vector<std::uint16_t> K;
    std::uint16_t D;
};
CheckedQuery Prepared(long long n, const std::vector<LinkTuple>& edges,
                      const std::vector<long long>& terminals, long long d) {
    rel::Graph G = MakeGraph(n, edges);
    const std::uint16_t D = Bound(d, "d");
    std::vector<std::uint16_t> K = Terminals(G, terminals);
    return {std::move(G), std::move(K), D};
}

// One calculation of the query's value, its time and counts.
rel::QueryResult Run(long long n, const std::vector<LinkTuple>& edges,
                     const std::vector<long long>& terminals, long long d, const Options& o) {
    const auto [G, K, D] = Prepared(n, edges, terminals, d);
    return Interruptible(EngineOptions(o), [&](const rel::FactoringOptions& options) {
        return rel::RunQuery(G, K, D, options);
    });
}

double Dcr(long long n, const std::vector<LinkTuple>& edges,
           const std::vector<long long>& terminals, long long d, const Options& o) {
    return Run(n, edges, terminals, d, o).reliability;
}

double Unreliability(long long n, const std::vector<LinkTuple>& edges,
                     const std::vector<long long>& terminals, long long d, const Options& o) {
    return Run(n, edges, terminals, d, o).unreliability;
}

// The value with what the calculation did, as the command-line tool's --json gives them.
void QueryKeys(py::dict& result, const rel::QueryResult& q) {
    result["reliability"] = q.reliability;
    result["unreliability"] = q.unreliability;
    result["seconds"] = q.seconds;
    result["chain_blocks"] = q.chainBlocks;
    result["splits"] = q.stats.splits;
    result["diagram_nodes"] = q.stats.nodes;
    result["frontier_states"] = q.stats.states;
    result["peak_mib"] = double(q.stats.peakBytes) / double(1 << 20);
    result["pinched_blocks"] = q.stats.pinchedBlocks;
}

py::dict Query(long long n, const std::vector<LinkTuple>& edges,
               const std::vector<long long>& terminals, long long d, const Options& o) {
    py::dict result;
    QueryKeys(result, Run(n, edges, terminals, d, o));
    return result;
}

// Guaranteed bounds on R and on Q, as the tool's JSON gives them.
void BoundKeys(py::dict& result, const rel::ReliabilityBounds& b) {
    result["lower"] = b.lower;
    result["upper"] = b.upper;
    result["unreliability_lower"] = b.failureLower;
    result["unreliability_upper"] = b.failureUpper;
}

// query with a time limit: the exact value when it comes in time, else the guaranteed bounds.
py::dict QueryWithin(long long n, const std::vector<LinkTuple>& edges,
                     const std::vector<long long>& terminals, long long d, const Options& o,
                     double timeLimit) {
    if (!(timeLimit > 0.0)) throw std::invalid_argument("time_limit must be above 0 seconds");
    const auto [G, K, D] = Prepared(n, edges, terminals, d);
    const rel::AnytimeResult run =
        Interruptible(EngineOptions(o), [&](const rel::FactoringOptions& options) {
            rel::AnytimeOptions anytime;
            anytime.timeLimitSeconds = timeLimit;
            return rel::RunQueryWithin(G, K, D, options, anytime);
        });
    py::dict result;
    result["exact"] = run.exact();
    if (run.exact()) {
        QueryKeys(result, run.query);
        return result;
    }
    result["seconds"] = run.seconds;
    result["stopped"] = run.stop == rel::StopCause::TimeLimit ? "time limit" : "memory";
    BoundKeys(result, run.bounds);
    return result;
}

// The sampled estimate with its interval and the guaranteed bounds.
py::dict Estimate(long long n, const std::vector<LinkTuple>& edges,
                  const std::vector<long long>& terminals, long long d, const Options& o,
                  std::uint64_t samples, double relativeError, double confidence,
                  std::uint64_t seed, double timeLimit) {
    const auto [G, K, D] = Prepared(n, edges, terminals, d);
    const rel::Estimate e =
        Interruptible(EngineOptions(o), [&](const rel::FactoringOptions& options) {
            rel::EstimateOptions settings;
            settings.samples = samples;
            settings.relativeError = relativeError;
            settings.confidence = confidence;
            settings.seed = seed;
            settings.timeLimitSeconds = timeLimit;
            settings.stop = options.stop;
            if (o.memoryMiB)
                settings.memoryBytes =
                    std::min(settings.memoryBytes, std::size_t(*o.memoryMiB * double(1 << 20)));
            return rel::EstimateQuery(G, K, D, settings);
        });
    py::dict result;
    result["estimate"] = e.reliability;
    result["unreliability_estimate"] = e.unreliability;
    result["interval"] = py::make_tuple(e.lower, e.upper);
    result["unreliability_interval"] = py::make_tuple(e.failureLower, e.failureUpper);
    result["confidence"] = e.confidence;
    result["samples"] = e.samples;
    result["failed_samples"] = e.failures;
    result["reached_target"] = e.reachedTarget;
    BoundKeys(result, e.bounds);
    result["seconds"] = e.seconds;
    return result;
}

// Every edge's importance, keyed by its (u, v) numbers as given (u < v), under "links", with R,
// Q and the bound whose measures stand for d's where the calculation was pinched (None where
// they are d's own).
py::dict Importance(long long n, const std::vector<LinkTuple>& edges,
                    const std::vector<long long>& terminals, long long d, const Options& o) {
    const auto [G, K, D] = Prepared(n, edges, terminals, d);
    const rel::ImportanceResult result =
        Interruptible(EngineOptions(o), [&](const rel::FactoringOptions& options) {
            return rel::LinkImportance(G, K, D, options);
        });
    py::dict links;
    for (const rel::EdgeImportance& e : result.edges) {
        py::dict measures;
        measures["birnbaum"] = e.birnbaum;
        measures["criticality"] = e.criticality;
        measures["gain"] = e.gain;
        links[py::make_tuple(e.u, e.v)] = measures;
    }
    py::dict out;
    out["links"] = links;
    out["reliability"] = result.reliability;
    out["unreliability"] = result.unreliability;
    out["pinched_at"] = result.pinchedAt == 0 ? py::object(py::none()) : py::int_(result.pinchedAt);
    return out;
}

// R(d), or Q(d) with failures, for every bound from the distance up.
py::dict Profile(long long n, const std::vector<LinkTuple>& edges,
                 const std::vector<long long>& terminals, std::optional<long long> dmax,
                 const Options& o, bool failures) {
    const rel::Graph G = MakeGraph(n, edges);
    std::optional<std::uint16_t> bound;
    if (dmax) bound = Bound(*dmax, "dmax");
    const std::vector<std::uint16_t> K = Terminals(G, terminals);
    const rel::Profile profile =
        Interruptible(EngineOptions(o), [&](const rel::FactoringOptions& options) {
            return rel::ReliabilityProfile(G, K, bound, options);
        });
    // Every bound up to dmax when it is given; otherwise up to where the value stops changing.
    py::dict values;
    if (profile.joined) {
        const std::uint32_t last = bound ? *bound : profile.from + profile.values.size() - 1;
        for (std::uint32_t d = profile.from; d <= last; ++d)
            values[py::int_(d)] = failures ? profile.failureAt(d) : profile.at(d);
    }
    return values;
}

std::vector<py::int_> Polynomial(long long n, const std::vector<EdgeTuple>& edges,
                                 const std::vector<long long>& terminals, long long d,
                                 const Options& o, const std::vector<std::uint32_t>& links) {
    std::vector<EdgeTuple> structure = edges;
    for (auto& edge : structure) std::get<2>(edge) = 0.5; // the counts ignore the reliabilities
    const rel::Graph G = MakeGraph(n, structure);
    if (links.size() != edges.size())
        throw std::invalid_argument("the link counts must be one per edge");
    // Per FO entry, the links of its edge (the edges are distinct: MakeGraph refuses repeats).
    std::vector<std::uint32_t> perEntry(G.FO.size(), 1);
    for (std::size_t e = 0; e < edges.size(); ++e) {
        const auto u = std::uint16_t(std::get<0>(edges[e])),
                   v = std::uint16_t(std::get<1>(edges[e]));
        perEntry[rel::EdgePosition(G, u, v)] = perEntry[rel::EdgePosition(G, v, u)] = links[e];
    }
    const std::uint16_t D = Bound(d, "d");
    const std::vector<std::uint16_t> K = Terminals(G, terminals);
    const rel::Polynomial poly =
        Interruptible(EngineOptions(o), [&](const rel::FactoringOptions& options) {
            return rel::ReliabilityPolynomial(G, K, D, options, perEntry);
        });
    std::vector<py::int_> counts;
    for (const std::string& count : poly.counts)
        counts.push_back(
            py::reinterpret_steal<py::int_>(PyLong_FromString(count.c_str(), nullptr, 10)));
    return counts;
}

std::vector<std::pair<int, int>> Generate(long long n, long long m,
                                          std::optional<unsigned long long> seed) {
    if (n < 0 || n > 65535 || m < 0 || m > 65535)
        throw std::invalid_argument("n and m must be from 0 to 65535");
    if (auto error = rel::NMGraphCountsError(std::uint32_t(n), std::uint32_t(m)))
        throw std::invalid_argument(*error);
    rel::Graph G;
    if (seed)
        rel::GenerateNMGraph(std::uint16_t(n), std::uint16_t(m), G, *seed);
    else
        rel::GenerateNMGraph(std::uint16_t(n), std::uint16_t(m), G);
    std::vector<std::pair<int, int>> edges;
    for (const rel::WeightedEdge& e : rel::GraphEdges(G)) edges.push_back({e.u, e.v});
    return edges;
}

rel::GraphFormat Format(const std::string& name) {
    if (auto format = rel::FormatFromName(name)) return *format;
    throw std::invalid_argument(
        "the format is \"edges\", \"kaofo\", \"graphml\", \"gml\", \"sndlib\" or \"dot\", not \"" +
        rel::ShowToken(name) + "\"");
}

// (vertex count, names or [], [(u, v, p or None, links, q or None)]) of a file's text; q where
// the file gives a failure probability other than 1 - p.
py::tuple ReadGraph(const py::bytes& text, const std::string& format, const std::string& name,
                    const std::string& pAttribute) {
    const std::string data = text;
    rel::GraphReadOptions options;
    options.pAttribute = pAttribute;
    const rel::GraphFormat chosen = Format(format);
    rel::GraphFile file;
    {
        // The readers are bounded by the graph's limits; other threads go on meanwhile.
        py::gil_scoped_release release;
        file = rel::ReadGraphFile(data, chosen, name, options);
    }
    // Links per edge, where parallel links were merged: the same order as GraphEdges.
    std::vector<std::uint32_t> links;
    for (std::size_t u = 1; u < file.graph.KAO.size(); ++u)
        for (std::uint32_t j = file.graph.KAO[u - 1]; j < file.graph.KAO[u]; ++j)
            if (file.graph.FO[j] > u) links.push_back(file.links.empty() ? 1 : file.links[j]);
    py::list edges;
    std::size_t i = 0;
    for (const rel::WeightedEdge& e : rel::GraphEdges(file.graph))
        edges.append(py::make_tuple(
            e.u, e.v, file.graph.P.empty() ? py::object(py::none()) : py::object(py::float_(e.p)),
            links[i++], e.q >= 0.0 && e.q != 1.0 - e.p ? py::object(py::float_(e.q)) : py::none()));
    return py::make_tuple(file.graph.KAO.size() - 1, file.names, edges, file.note);
}

py::bytes WriteGraph(long long n, const std::vector<std::string>& names,
                     const std::vector<LinkTuple>& edges, const std::string& format,
                     const std::string& pAttribute) {
    if (!rel::IsAttributeName(pAttribute))
        throw std::invalid_argument(
            "p_attribute must be a letter followed by letters, digits or _");
    // Edges without a reliability are written without one, when none has one.
    bool any = false, all = true;
    for (const auto& edge : edges) {
        if (std::get<2>(edge) || std::get<3>(edge))
            any = true;
        else
            all = false;
    }
    if (any && !all)
        throw std::invalid_argument("some edges have a reliability and some have none");
    std::vector<LinkTuple> filled = edges;
    if (!any)
        for (auto& edge : filled) std::get<2>(edge) = 0.5;
    rel::GraphFile file{MakeGraph(n, filled), {}, any, {}, {}, {}};
    if (!any) file.graph.P.clear();
    if (!names.empty()) {
        if (names.size() != std::size_t(n)) throw std::invalid_argument("one name per vertex");
        // A file writes an empty name as none, and Python's vertex "" would not come back.
        for (std::size_t v = 0; v < names.size(); ++v)
            if (names[v].empty())
                throw std::invalid_argument("vertex " + std::to_string(v + 1) +
                                            " has an empty name, which a file cannot keep");
        file.names = names;
    }
    return py::bytes(rel::WriteGraphFile(file, Format(format), pAttribute));
}

} // namespace

PYBIND11_MODULE(_core, m) {
    m.doc() = "The calculation behind the reliability package (use the package's functions).";
    // Failures as the core classifies them: input, resources, a stop, or a fault of ours.
    py::register_exception_translator([](std::exception_ptr error) {
        try {
            if (error) std::rethrow_exception(error);
        } catch (const py::error_already_set&) {
            throw;
        } catch (const py::builtin_exception&) {
            throw;
        } catch (...) {
            const rel::ErrorReport report = rel::ClassifyError(std::current_exception());
            switch (report.kind) {
            case rel::ErrorKind::Input:
                PyErr_SetString(PyExc_ValueError, report.message.c_str());
                break;
            case rel::ErrorKind::Resource:
                PyErr_SetString(PyExc_MemoryError, report.message.c_str());
                break;
            case rel::ErrorKind::Cancelled:
                PyErr_SetNone(PyExc_KeyboardInterrupt);
                break;
            case rel::ErrorKind::Internal:
                PyErr_SetString(PyExc_RuntimeError, report.message.c_str());
                break;
            }
        }
    });
    py::class_<Options>(m, "Options")
        .def(py::init<>())
        .def_readwrite("edge_order", &Options::edgeOrder)
        .def_readwrite("memory_mib", &Options::memoryMiB)
        .def_readwrite("method", &Options::method);
    m.attr("NO_BOUND") = rel::NoBound;
    m.def("dcr", &Dcr);
    m.def("unreliability", &Unreliability);
    m.def("importance", &Importance);
    m.def("query", &Query);
    m.def("query_within", &QueryWithin);
    m.def("estimate", &Estimate);
    m.def("profile", &Profile);
    m.def("polynomial", &Polynomial);
    m.def("generate", &Generate);
    m.def("read_graph", &ReadGraph);
    m.def("parallel_links", [](double p, double q, std::uint32_t links) {
        const rel::LinkChances c = rel::ParallelLinks(p, q, links);
        return std::pair(c.p, c.q);
    });
    m.def("format_from_path", [](const std::string& path) -> std::optional<std::string> {
        if (auto format = rel::FormatFromPath(path)) return rel::FormatName(*format);
        return std::nullopt;
    });
    m.def("write_graph", &WriteGraph);
    m.def("write_file", [](const std::string& path, const py::bytes& text) {
        const std::string data = text;
        std::optional<std::string> failure;
        {
            py::gil_scoped_release release;
            failure = rel::WriteFileSafely(path, data);
        }
        if (failure) {
            PyErr_SetString(PyExc_OSError, ("cannot write " + path + ": " + *failure).c_str());
            throw py::error_already_set();
        }
    });
}
