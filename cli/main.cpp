// reliability-cli: the calculation and the graph generator for scripts and batch runs.
#include "graph/GenerateKGraphUnit.h"
#include "graph/GraphFiles.h"
#include "graph/GraphOperations.h"
#include "reliability/DiamConstrReliabCalculation.h"
#include "reliability/ReliabilityPolynomial.h"
#include "reliability/ReliabilityProfile.h"
#include "textform/EdgeList.h"
#include "textform/GraphText.h"

#include <CLI/CLI.hpp>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <iostream>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <pthread.h>
#include <sstream>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

#ifndef RELIABILITY_VERSION
#define RELIABILITY_VERSION "unknown"
#endif

namespace {

// Exit codes that scripts can tell apart.
enum ExitCode {
    Success = 0,
    InputProblem = 2,  // usage or input: a message says which
    ResourceLimit = 3, // the memory budget, or the machine's memory, ran out
    InternalError = 4, // a fault of this program
    OutputFailed = 5,  // the result could not be written
    Interrupted = 130, // Ctrl-C or SIGTERM
};

// An input problem: one line on standard error, exit code 2.
struct Refusal {
    std::string message;
};

// Stops the running calculation on SIGINT or SIGTERM. The signals are blocked in every thread
// and taken by one watcher thread, which asks the calculation to stop and, should the program
// be busy elsewhere (reading a slow pipe), ends it after two seconds.
std::stop_source Interruption;

void WatchSignals() {
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);
    std::thread([signals] {
        int signal = 0;
        if (sigwait(&signals, &signal) != 0) return;
        Interruption.request_stop();
        std::this_thread::sleep_for(std::chrono::seconds(2));
        std::fputs("Interrupted.\n", stderr);
        std::_Exit(Interrupted);
    }).detach();
}

// The whole of a file, or of standard input for "-", with the system's reason when it cannot
// be read. Lines are at most rel::MaxEdgeLineBytes long, files at most 256 MiB.
std::string ReadInput(const std::string& path) {
    const bool standardInput = path == "-";
    const int fd = standardInput ? 0 : ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    auto failure = [&](int error) {
        return Refusal{"cannot read " + path + ": " + std::strerror(error)};
    };
    if (fd < 0) throw failure(errno);
    struct FdCloser {
        int fd;
        bool own;
        ~FdCloser() {
            if (own) ::close(fd);
        }
    } closer{fd, !standardInput};
    struct stat info {};
    if (::fstat(fd, &info) != 0) throw failure(errno);
    if (S_ISDIR(info.st_mode)) throw failure(EISDIR);

    constexpr std::size_t MaxBytes = std::size_t(256) << 20;
    std::string text;
    std::size_t lineLength = 0, lines = 1;
    char buffer[65536];
    for (;;) {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got < 0) {
            if (errno == EINTR) continue;
            throw failure(errno);
        }
        if (got == 0) break;
        for (ssize_t i = 0; i < got; ++i) {
            if (buffer[i] == '\n') {
                lineLength = 0;
                ++lines;
            } else if (++lineLength > rel::MaxEdgeLineBytes) {
                throw Refusal{path + ":" + std::to_string(lines) + ": the line is longer than " +
                              std::to_string(rel::MaxEdgeLineBytes >> 20) + " MiB"};
            }
        }
        if (text.size() + std::size_t(got) > MaxBytes)
            throw Refusal{path + " is larger than " + std::to_string(MaxBytes >> 20) + " MiB"};
        text.append(buffer, std::size_t(got));
    }
    return text;
}

// A file that could not be written: exit code 5.
struct WriteFailure {
    std::string message;
};

// Writes a whole file, or standard output for "-". The text goes to a temporary file beside the
// target first and replaces it only once complete, so a failed write leaves the old file as it was.
void WriteOutput(const std::string& path, const std::string& text) {
    if (path == "-") {
        std::cout << text;
        return;
    }
    auto failure = [&](int error) {
        return WriteFailure{"cannot write " + path + ": " + std::strerror(error)};
    };
    std::string temporary = path + ".XXXXXX";
    int fd = ::mkstemp(temporary.data());
    if (fd < 0) throw failure(errno);
    auto fail = [&](int error) {
        if (fd >= 0) ::close(fd);
        ::unlink(temporary.c_str());
        throw failure(error);
    };
    for (std::size_t done = 0; done < text.size();) {
        const ssize_t wrote = ::write(fd, text.data() + done, text.size() - done);
        if (wrote < 0) {
            if (errno == EINTR) continue;
            fail(errno);
        }
        done += std::size_t(wrote);
    }
    // mkstemp makes the file private; a graph file is as readable as any other the user writes.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    if (::fchmod(fd, 0666 & ~mask) != 0 || ::fsync(fd) != 0) fail(errno);
    const int closed = ::close(fd);
    fd = -1;
    if (closed != 0 || ::rename(temporary.c_str(), path.c_str()) != 0) fail(errno);
}

std::uint16_t Read16(const std::string& text, const char* option) {
    const std::int32_t value = rel::ParseInteger(text);
    if (value < 0 || value > 65535) throw Refusal{std::string(option) + " must be from 0 to 65535"};
    return std::uint16_t(value);
}

struct CalculateOptions {
    std::string kao, fo, edges, graph, inputFormat, pAttribute = "p";
    std::string p, s, t, d, format = "shortest";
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

// The common edge reliability of --p, checked.
std::optional<double> CommonReliability(const std::string& text) {
    if (text.empty()) return std::nullopt;
    const double p = rel::ParseFloat(text, '.');
    if (!(p >= 0.0 && p <= 1.0))
        throw Refusal{"the edge reliability " + rel::ShowToken(text) + " is outside [0, 1]"};
    return p;
}

// The format of a file: the one named, else its extension's, else the fallback.
rel::GraphFormat ChosenFormat(const std::string& path, const std::string& named,
                              rel::GraphFormat fallback) {
    if (!named.empty()) return *rel::FormatFromName(named);
    if (path != "-")
        if (auto format = rel::FormatFromPath(path)) return *format;
    return fallback;
}

// A graph file read whole, with --p for the edges the file gives no reliability.
rel::GraphFile ReadGraphFileAt(const std::string& path, const std::string& named,
                               const rel::GraphReadOptions& options) {
    const std::string text = ReadInput(path);
    return rel::ReadGraphFile(text, ChosenFormat(path, named, rel::SniffFormat(text)), path,
                              options);
}

// A refusal for a file whose edges carry no reliability (and none was given for them).
void RequireReliabilities(const rel::GraphFile& file, const std::string& path,
                          const std::string& attribute, const char* hint) {
    if (file.graph.P.empty() && !file.graph.FO.empty())
        throw Refusal{path + ": no edge has the attribute '" + rel::ShowToken(attribute) +
                      "': " + hint};
}

// The graph of the options, with its vertex names when a file gives them.
rel::GraphFile LoadGraph(const CalculateOptions& o) {
    const std::optional<double> p = CommonReliability(o.p);
    if (!o.edges.empty()) {
        std::istringstream text(ReadInput(o.edges));
        return {rel::ReadEdgeList(text, o.edges, p, o.vertices), {}, false};
    }
    if (!o.graph.empty()) {
        rel::GraphReadOptions options;
        options.pAttribute = o.pAttribute;
        options.defaultP = p;
        options.vertices = o.vertices;
        rel::GraphFile file = ReadGraphFileAt(o.graph, o.inputFormat, options);
        RequireReliabilities(file, o.graph, o.pAttribute,
                             "give the edge reliability with --p, or name the attribute with "
                             "--p-attribute");
        return file;
    }
    if (!o.fo.empty() && !p) throw Refusal{"Give the edge reliability with --p"};
    return {rel::ReadGraphText(o.kao, o.fo, o.p, '.'), {}, false};
}

// The vertex of --s or --t: a name of the file's vertices first, else a number from 1 to n.
std::uint16_t Terminal(const rel::GraphFile& file, const std::string& token, const char* option) {
    if (!file.names.empty())
        if (auto v = rel::FindVertex(file, token)) return *v;
    return Read16(token, option);
}

// The terminals of the options, checked against the graph.
std::pair<std::uint16_t, std::uint16_t> Terminals(const rel::GraphFile& file,
                                                  const CalculateOptions& o) {
    const std::uint16_t s = Terminal(file, o.s, "--s"), t = Terminal(file, o.t, "--t");
    if (auto error = rel::TerminalsError(file.graph, s, t)) throw Refusal{*error};
    return {s, t};
}

void CheckAttribute(const CalculateOptions& o) {
    if (!rel::IsAttributeName(o.pAttribute))
        throw Refusal{"--p-attribute: '" + rel::ShowToken(o.pAttribute) +
                      "' is not a letter followed by letters, digits or _ (nor name or id)"};
}

// Where the graph came from, for JSON output.
std::string Source(const CalculateOptions& o) {
    return !o.edges.empty() ? o.edges : !o.graph.empty() ? o.graph : "kao,fo";
}

// The checked graph of the options, or a refusal.
rel::Graph CheckedGraph(const rel::Graph& G) {
    switch (rel::CheckGraph(G)) {
    case rel::GraphVerdict::Empty:
        throw Refusal{"Empty Graph"};
    case rel::GraphVerdict::Rejected:
        throw Refusal{"Missing Graph: " + rel::ConventionError(G).value_or("")};
    case rel::GraphVerdict::Accepted:
        break;
    }
    return G;
}

rel::FactoringOptions EngineOptions(const CalculateOptions& o) {
    rel::FactoringOptions options;
    options.method = o.plain                   ? rel::Method::Plain
                     : o.method == "factoring" ? rel::Method::Factoring
                     : o.method == "plain"     ? rel::Method::Plain
                                               : rel::Method::Diagram;
    options.edgeOrder = o.edgeOrder == "input" ? rel::EdgeOrder::Input : rel::EdgeOrder::Auto;
    options.memoryBytes = o.memoryMiB << 20;
    options.stop = Interruption.get_token();
    return options;
}

// The reliability at every bound: a table, CSV or JSON.
int Profile(const CalculateOptions& o, const std::string& dmaxText, bool csv, bool json) {
    const rel::GraphFile file = LoadGraph(o);
    const rel::Graph& G = file.graph;
    std::optional<std::uint16_t> dmax;
    if (!dmaxText.empty()) dmax = Read16(dmaxText, "--dmax");
    CheckedGraph(G);
    const auto [s, t] = Terminals(file, o);
    const rel::FactoringOptions options = EngineOptions(o);
    const auto start = std::chrono::steady_clock::now();
    const rel::Profile profile = rel::ReliabilityProfile(G, s, t, dmax, options);
    const std::chrono::duration<double> seconds = std::chrono::steady_clock::now() - start;
    auto value = [&](std::size_t i) {
        return o.format == "general" ? rel::FormatGeneral(profile.values[i], '.')
                                     : rel::FormatShortest(profile.values[i]);
    };
    if (json) {
        nlohmann::json rows = nlohmann::json::array();
        for (std::size_t i = 0; i < profile.values.size(); ++i)
            rows.push_back({{"d", profile.from + i}, {"reliability", profile.values[i]}});
        nlohmann::json out = {
            {"s", s},
            {"t", t},
            {"dmax", dmax ? nlohmann::json(*dmax) : nlohmann::json(nullptr)},
            {"source", Source(o)},
            {"joined", profile.joined},
            {"from", profile.joined ? nlohmann::json(profile.from) : nlohmann::json(nullptr)},
            {"constant_from",
             profile.joined ? nlohmann::json(profile.constantFrom) : nlohmann::json(nullptr)},
            {"profile", rows},
            {"seconds", seconds.count()},
        };
        std::cout << out.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) << '\n';
        return Success;
    }
    std::cout << (csv ? "d,reliability\n" : "d reliability\n");
    for (std::size_t i = 0; i < profile.values.size(); ++i)
        std::cout << profile.from + i << (csv ? "," : " ") << value(i) << '\n';
    return Success;
}

// The counts N_k of the reliability polynomial, one per line or as JSON, and R(p) with --p.
int PolynomialCounts(CalculateOptions o, bool json) {
    const bool withP = !o.p.empty();
    if (!withP) o.p = "0.5"; // the counts do not depend on the reliabilities
    const rel::GraphFile file = LoadGraph(o);
    const rel::Graph& G = file.graph;
    const std::uint16_t D = Read16(o.d, "--d");
    CheckedGraph(G);
    const auto [s, t] = Terminals(file, o);
    const rel::Polynomial poly = rel::ReliabilityPolynomial(G, s, t, D, EngineOptions(o));
    const double p = withP ? rel::ParseFloat(o.p, '.') : 0.0;
    if (json) {
        nlohmann::json out = {
            {"s", s}, {"t", t}, {"d", D}, {"edges", poly.edges}, {"counts", poly.counts}};
        if (withP) {
            out["p"] = p;
            out["reliability"] = poly.Value(p);
        }
        std::cout << out.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) << '\n';
        return Success;
    }
    for (const auto& count : poly.counts) std::cout << count << '\n';
    if (withP)
        std::cout << "R(" << rel::FormatShortest(p) << ") = " << rel::FormatShortest(poly.Value(p))
                  << '\n';
    return Success;
}

// Runs work(i) for i = 0..count-1 on up to `jobs` threads (0: one per core), each calculation
// with its share of the memory budget in `options`. The first exception that leaves work stops
// the rest after their current item and is rethrown here.
template <typename Work>
void ForEachOnThreads(std::size_t count, unsigned jobs, rel::FactoringOptions& options, Work work) {
    if (jobs == 0) jobs = std::max(1u, std::thread::hardware_concurrency());
    jobs = unsigned(std::min<std::size_t>(jobs, std::max<std::size_t>(count, 1)));
    const std::size_t total = options.memoryBytes ? options.memoryBytes : rel::DefaultMemoryBytes();
    options.memoryBytes = std::max<std::size_t>(total / jobs, 1 << 20);

    std::atomic<std::size_t> next{0};
    std::exception_ptr error;
    std::mutex guard;
    auto worker = [&] {
        try {
            for (std::size_t i; (i = next.fetch_add(1)) < count;) work(i);
        } catch (...) {
            const std::lock_guard lock(guard);
            if (!error) error = std::current_exception();
            next = count;
        }
    };
    {
        std::vector<std::jthread> threads;
        for (unsigned j = 1; j < jobs; ++j) threads.emplace_back(worker);
        worker();
    }
    if (error) std::rethrow_exception(error);
}

// One query of a batch, read from its JSON line.
struct BatchQuery {
    rel::Graph graph;
    std::uint16_t s = 0, t = 0, d = 0;
    rel::FactoringOptions options;
};

std::uint16_t Field16(const nlohmann::json& line, const char* name) {
    if (!line.contains(name)) throw Refusal{std::string("no \"") + name + "\""};
    const auto& value = line[name];
    if (!value.is_number_integer() || value.get<std::int64_t>() < 0 ||
        value.get<std::int64_t>() > 65535)
        throw Refusal{std::string("\"") + name + "\" must be an integer from 0 to 65535"};
    return std::uint16_t(value.get<std::int64_t>());
}

// The graph files of a batch, each read once: many lines tend to name the same file. A file
// that cannot be read gives every line that names it the same error.
class GraphFileCache {
public:
    rel::GraphFile Get(const std::string& path, const rel::GraphReadOptions& options) {
        const Key key{path, options.pAttribute, options.defaultP};
        {
            const std::lock_guard lock(guard_);
            if (const auto found = entries_.find(key); found != entries_.end()) {
                if (found->second.error) std::rethrow_exception(found->second.error);
                return *found->second.file;
            }
        }
        Entry entry;
        try {
            entry.file = std::make_shared<const rel::GraphFile>(ReadGraphFileAt(path, "", options));
        } catch (...) {
            entry.error = std::current_exception();
        }
        const std::lock_guard lock(guard_);
        entries_.emplace(key, entry);
        if (entry.error) std::rethrow_exception(entry.error);
        return *entry.file;
    }

private:
    using Key = std::tuple<std::string, std::string, std::optional<double>>;
    struct Entry {
        std::shared_ptr<const rel::GraphFile> file;
        std::exception_ptr error;
    };
    std::mutex guard_;
    std::map<Key, Entry> entries_;
};

// A line of a batch: {"edges": [[u, v], [u, v, p], ...] or "graph": "edge-list file" or "kao"
// and "fo" texts, "s", "t", "d", and optionally "p", "edge_order", "method", "id"}.
BatchQuery ReadBatchLine(const std::string& text, const rel::FactoringOptions& defaults,
                         GraphFileCache& files) {
    const nlohmann::json line = nlohmann::json::parse(text);
    if (!line.is_object()) throw Refusal{"a line must hold one JSON object"};
    BatchQuery q;
    q.options = defaults;
    rel::GraphFile file; // names, when the graph comes from a file that has them
    std::optional<double> p;
    if (line.contains("p")) {
        if (!line["p"].is_number()) throw Refusal{"\"p\" must be a number"};
        p = line["p"].get<double>();
        if (!(*p >= 0.0 && *p <= 1.0))
            throw Refusal{"the edge reliability " + line["p"].dump() + " is outside [0, 1]"};
    }
    if (line.contains("edges")) {
        std::string list;
        for (const auto& edge : line["edges"]) {
            if (!edge.is_array() || edge.size() < 2 || edge.size() > 3)
                throw Refusal{"an edge is [u, v] or [u, v, p]"};
            for (const auto& number : edge) list += number.dump() + " ";
            list += "\n";
        }
        std::istringstream in(list);
        q.graph = rel::ReadEdgeList(in, "edges", p);
    } else if (line.contains("graph")) {
        if (!line["graph"].is_string()) throw Refusal{"\"graph\" must be a file name"};
        const std::string path = line["graph"].get<std::string>();
        rel::GraphReadOptions options;
        options.defaultP = p;
        if (line.contains("p_attribute")) {
            if (!line["p_attribute"].is_string())
                throw Refusal{"\"p_attribute\" must be an attribute name"};
            options.pAttribute = line["p_attribute"].get<std::string>();
        }
        file = files.Get(path, options);
        RequireReliabilities(file, path, options.pAttribute, "give \"p\"");
        q.graph = file.graph;
    } else if (line.contains("kao") && line.contains("fo")) {
        if (!p) throw Refusal{"give the edge reliability as \"p\""};
        q.graph = rel::ReadGraphText(line["kao"].get<std::string>(), line["fo"].get<std::string>(),
                                     line["p"].dump(), '.');
    } else {
        throw Refusal{"give the graph as \"edges\", \"graph\" or \"kao\" and \"fo\""};
    }
    CheckedGraph(q.graph);
    // A terminal is a number, or a name of the file's vertices.
    auto terminal = [&](const char* key) {
        if (line.contains(key) && line[key].is_string()) {
            if (auto v = rel::FindVertex(file, line[key].get<std::string>());
                v && !file.names.empty())
                return *v;
            throw Refusal{std::string("\"") + key + "\": no vertex is called " + line[key].dump()};
        }
        return Field16(line, key);
    };
    q.s = terminal("s");
    q.t = terminal("t");
    q.d = Field16(line, "d");
    if (auto error = rel::TerminalsError(q.graph, q.s, q.t)) throw Refusal{*error};
    if (line.contains("edge_order")) {
        const std::string order = line["edge_order"].get<std::string>();
        if (order != "auto" && order != "input")
            throw Refusal{"\"edge_order\" is \"auto\" or \"input\""};
        q.options.edgeOrder = order == "input" ? rel::EdgeOrder::Input : rel::EdgeOrder::Auto;
    }
    return q;
}

// Runs every line of a JSON-lines file on `jobs` threads and prints one JSON result per line,
// in the order of the lines. A bad line gets an error object; the others go on.
int Batch(const std::string& path, unsigned jobs, const CalculateOptions& o) {
    std::vector<std::string> lines;
    std::vector<std::size_t> numbers; // line numbers in the file, blank lines skipped
    {
        std::istringstream in(ReadInput(path));
        std::size_t number = 0;
        for (std::string line; std::getline(in, line);)
            if (++number, line.find_first_not_of(" \t\r") != std::string::npos) {
                lines.push_back(line);
                numbers.push_back(number);
            }
    }
    rel::FactoringOptions defaults = EngineOptions(o);
    GraphFileCache files;
    std::vector<nlohmann::json> results(lines.size());
    std::atomic<bool> failed{false};
    // Every line's problem is its own: the work never throws.
    ForEachOnThreads(lines.size(), jobs, defaults, [&](std::size_t i) {
        nlohmann::json result = {{"line", numbers[i]}};
        try {
            const auto parsed = nlohmann::json::parse(lines[i], nullptr, false);
            if (parsed.is_object() && parsed.contains("id")) result["id"] = parsed["id"];
            const BatchQuery q = ReadBatchLine(lines[i], defaults, files);
            const rel::QueryResult r = rel::RunQuery(q.graph, q.s, q.t, q.d, q.options);
            result["reliability"] = r.reliability;
            result["seconds"] = r.seconds;
        } catch (const Refusal& e) {
            result["error"] = e.message;
        } catch (const rel::ConversionError& e) {
            result["error"] = e.what();
        } catch (const nlohmann::json::exception& e) {
            result["error"] = std::string("not JSON: ") + e.what();
        } catch (const std::exception& e) {
            result["error"] = e.what();
        }
        if (result.contains("error")) failed = true;
        results[i] = std::move(result);
    });
    for (const auto& result : results)
        std::cout << result.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) << '\n';
    if (Interruption.stop_requested()) return Interrupted;
    return failed ? InputProblem : Success;
}

// R for every pair of the listed vertices (all vertices without a list) at one bound, on
// `jobs` threads: CSV "s,t,reliability" or JSON.
int AllPairs(const CalculateOptions& o, const std::string& among, unsigned jobs, bool csv) {
    const rel::GraphFile file = LoadGraph(o);
    const rel::Graph& G = file.graph;
    const std::uint16_t D = Read16(o.d, "--d");
    CheckedGraph(G);
    const std::size_t n = G.KAO.size() - 1;
    std::vector<std::uint16_t> vertices;
    if (among.empty()) {
        for (std::size_t v = 1; v <= n; ++v) vertices.push_back(std::uint16_t(v));
    } else {
        std::istringstream list(among);
        for (std::string token; std::getline(list, token, ',');) {
            const std::uint16_t v = Terminal(file, token, "--among");
            if (v < 1 || v > n)
                throw Refusal{"--among: " + std::to_string(v) + " is not a vertex from 1 to " +
                              std::to_string(n)};
            vertices.push_back(v);
        }
    }
    std::vector<std::pair<std::uint16_t, std::uint16_t>> pairs;
    for (std::size_t i = 0; i < vertices.size(); ++i)
        for (std::size_t j = i + 1; j < vertices.size(); ++j)
            pairs.push_back({vertices[i], vertices[j]});
    rel::FactoringOptions options = EngineOptions(o);
    std::vector<double> values(pairs.size());
    ForEachOnThreads(pairs.size(), jobs, options, [&](std::size_t i) {
        values[i] = rel::CalcDiamConstrReliab(G, pairs[i].first, pairs[i].second, D, options);
    });
    // Vertices by their names where the file names them.
    auto vertex = [&](std::uint16_t v) -> nlohmann::json {
        if (file.names.empty()) return v;
        return file.names[v - 1];
    };
    auto csvField = [](const nlohmann::json& value) {
        if (value.is_number()) return value.dump();
        const std::string text = value.get<std::string>();
        if (text.find_first_of(",\"\r\n") == std::string::npos) return text;
        std::string quoted = "\"";
        for (char c : text) quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
        return quoted + "\"";
    };
    if (csv || !o.json) {
        std::cout << "s,t,reliability\n";
        for (std::size_t i = 0; i < pairs.size(); ++i)
            std::cout << csvField(vertex(pairs[i].first)) << ','
                      << csvField(vertex(pairs[i].second)) << ',' << rel::FormatShortest(values[i])
                      << '\n';
        return Success;
    }
    nlohmann::json rows = nlohmann::json::array();
    for (std::size_t i = 0; i < pairs.size(); ++i)
        rows.push_back({{"s", vertex(pairs[i].first)},
                        {"t", vertex(pairs[i].second)},
                        {"reliability", values[i]}});
    std::cout << nlohmann::json{{"d", D}, {"pairs", rows}}.dump(
                     -1, ' ', false, nlohmann::json::error_handler_t::replace)
              << '\n';
    return Success;
}

int Calculate(const CalculateOptions& o) {
    const rel::GraphFile file = LoadGraph(o);
    const rel::Graph& G = file.graph;
    const std::uint16_t D = Read16(o.d, "--d");
    CheckedGraph(G);
    const auto [s, t] = Terminals(file, o);

    const rel::FactoringOptions options = EngineOptions(o);
    const rel::QueryResult query = rel::RunQuery(G, s, t, D, options);
    const double R = query.reliability;

    if (o.json) {
        const rel::FactoringStats& stats = query.stats;
        nlohmann::json out = {
            {"s", s},
            {"t", t},
            {"d", D},
            {"source", Source(o)},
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
        if (!file.names.empty()) {
            out["s_name"] = file.names[s - 1];
            out["t_name"] = file.names[t - 1];
        }
        // A file name need not be UTF-8: bytes that are not are replaced, never refused.
        std::cout << out.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) << '\n';
    } else {
        std::cout << (o.format == "general" ? rel::FormatGeneral(R, '.') : rel::FormatShortest(R))
                  << '\n';
    }
    return 0;
}

// Reads a graph file in one format and writes it in another.
int Convert(const CalculateOptions& o, const std::string& in, const std::string& out,
            const std::string& outputFormat) {
    rel::GraphReadOptions options;
    options.pAttribute = o.pAttribute;
    options.defaultP = CommonReliability(o.p);
    // What the reader gives keeps the conventions; without reliabilities it is written without.
    const rel::GraphFile file = ReadGraphFileAt(in, o.inputFormat, options);
    const rel::GraphFormat format = ChosenFormat(out, outputFormat, rel::GraphFormat::EdgeList);
    WriteOutput(out, rel::WriteGraphFile(file, format, o.pAttribute));
    return Success;
}

int Generate(std::uint32_t N, std::uint32_t M, const std::string& seedText,
             const std::string& output, const std::string& outputFormat) {
    if (auto error = rel::NMGraphCountsError(N, M)) throw Refusal{*error};
    std::optional<std::uint64_t> seed;
    if (!seedText.empty()) {
        std::uint64_t value = 0;
        const char* end = seedText.data() + seedText.size();
        const auto [ptr, ec] = std::from_chars(seedText.data(), end, value);
        if (ec != std::errc() || ptr != end)
            throw Refusal{"--seed must be an integer from 0 to 18446744073709551615, not '" +
                          rel::ShowToken(seedText) + "'"};
        seed = value;
    }
    rel::Graph G;
    if (seed)
        rel::GenerateNMGraph(std::uint16_t(N), std::uint16_t(M), G, *seed);
    else
        rel::GenerateNMGraph(std::uint16_t(N), std::uint16_t(M), G);
    if (!output.empty()) {
        // As on standard output, the file holds the structure only: reliabilities come with --p.
        G.P.clear();
        WriteOutput(output,
                    rel::WriteGraphFile({G, {}, false}, ChosenFormat(output, outputFormat,
                                                                     rel::GraphFormat::KaoFo)));
        return Success;
    }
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
        "  reliability-cli --graph network.graphml --s London --t Paris --d 6\n"
        "  reliability-cli generate --n 50 --m 70 --seed 7 --output net.graphml\n"
        "  reliability-cli convert net.txt net.graphml --p 0.9",
        "reliability-cli"};
    app.footer("Exit codes: 0 success; 2 a usage or input problem (the message says which); 3 the\n"
               "memory budget or the machine's memory ran out; 4 an internal error; 5 the output\n"
               "could not be written; 130 interrupted (Ctrl-C).");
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
    auto* graph = app.add_option(
        "--graph", o.graph,
        "Graph file, or - for standard input: an edge list (.txt), the KAO/FO text of generate "
        "(.kao), GraphML (.graphml) or GML (.gml); --s and --t may name its vertices");
    auto formatNames = CLI::IsMember({"edges", "kaofo", "graphml", "gml"}, CLI::ignore_case);
    app.add_option("--input-format", o.inputFormat,
                   "The format of --graph and of convert's input when the extension does not "
                   "say it: edges, kaofo, graphml or gml")
        ->check(formatNames);
    app.add_option("--p-attribute", o.pAttribute,
                   "The edge attribute of GraphML and GML files that holds the reliability "
                   "(default p)");
    app.add_option("--vertices", o.vertices,
                   "With --edges or --graph: at least this many vertices (isolated ones too)")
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
    bool allPairs = false, allPairsCsv = false;
    std::string among;
    unsigned pairJobs = 0;
    app.add_flag("--all-pairs", allPairs,
                 "R for every pair of vertices at the bound --d (no --s and --t): CSV "
                 "s,t,reliability, or one JSON object with --json");
    app.add_option("--among", among,
                   "With --all-pairs: only the pairs of these vertices, separated by commas");
    app.add_option("--jobs", pairJobs,
                   "With --all-pairs: pairs run at once (default: the number "
                   "of cores); the memory budget is shared among them")
        ->check(CLI::Range(1u, 1024u));
    app.add_flag("--csv", allPairsCsv, "With --all-pairs: CSV (the default)");
    kao->excludes(edges);
    fo->excludes(edges);
    graph->excludes(edges);
    graph->excludes(kao);
    graph->excludes(fo);
    auto writeFormats =
        CLI::IsMember({"edges", "kaofo", "graphml", "gml", "dot"}, CLI::ignore_case);

    auto* generate =
        app.add_subcommand("generate", "Print a random connected graph as KAO=... and FO=...");
    std::uint32_t N = 0, M = 0;
    std::string seed;
    generate->add_option("--n", N, "Number of vertices (50)")->required();
    generate->add_option("--m", M, "Number of edges (70)")->required();
    generate->add_option("--seed", seed,
                         "Seed of the generator, 0 to 2^64 - 1; the same seed gives the same "
                         "graph");
    std::string generateOutput, generateFormat;
    generate->add_option("--output", generateOutput,
                         "Write the graph to this file (- for standard output) instead of "
                         "printing KAO= and FO= lines");
    generate
        ->add_option("--output-format", generateFormat,
                     "edges, kaofo, graphml, gml or dot (default: from the extension, else kaofo)")
        ->check(writeFormats);

    auto* convert = app.add_subcommand(
        "convert", "Read a graph file and write it in another format: edges, kaofo, graphml, gml "
                   "or dot, from the extensions or --input-format and --output-format");
    std::string convertIn, convertOut, convertFormat;
    convert->add_option("in", convertIn, "The graph file to read, or - for standard input")
        ->required();
    convert->add_option("out", convertOut, "The file to write, or - for standard output")
        ->required();
    convert
        ->add_option("--output-format", convertFormat,
                     "edges, kaofo, graphml, gml or dot (default: from the extension, else edges)")
        ->check(writeFormats);
    convert->fallthrough();

    auto* profile = app.add_subcommand(
        "profile", "Print the reliability at every bound from the s-t distance up: give the graph, "
                   "--p, --s and --t as for a calculation (before or after the word profile)");
    std::string dmax;
    bool csv = false, profileJson = false;
    profile->add_option("--dmax", dmax,
                        "The largest bound (default: the longest s-t path, beyond which the "
                        "reliability no longer changes)");
    profile->add_flag("--csv", csv, "Print d,reliability lines after a header");
    profile->add_flag("--json", profileJson,
                      "Print one JSON object: the terminals, the first bound, where the value "
                      "stops changing, and the values");
    profile->fallthrough();

    auto* batch = app.add_subcommand(
        "batch", "Run one query per line of a JSON-lines file (or - for standard input) and print "
                 "one JSON result per line, in the same order");
    std::string batchFile;
    unsigned jobs = 0;
    batch
        ->add_option("file", batchFile,
                     "Each line: {\"edges\": [[1, 2], [2, 3, 0.9]] or \"graph\": \"file\" or "
                     "\"kao\"/\"fo\", \"s\", \"t\", \"d\", optional \"p\", \"edge_order\", "
                     "\"id\"}")
        ->required();
    batch
        ->add_option("--jobs", jobs,
                     "Queries run at once (default: the number of cores); the "
                     "memory budget is shared among them")
        ->check(CLI::Range(1u, 1024u));
    batch->fallthrough();

    auto* polynomial = app.add_subcommand(
        "polynomial", "Print the counts N_k of working edge sets of each size k that join s and t "
                      "within --d, one per line (R(p) = sum N_k p^k (1 - p)^(m - k)); with --p, "
                      "also R(p)");
    bool polynomialJson = false;
    polynomial->add_flag("--json", polynomialJson, "Print one JSON object, the counts as strings");
    polynomial->fallthrough();

    // "--kao=" would let the parser take the next argument as the value.
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg.starts_with("--") && arg.ends_with('=') && arg.find('=') == arg.size() - 1) {
            std::cerr << "the option " << rel::ShowToken(arg.substr(0, arg.size() - 1))
                      << " has an empty value\n";
            return InputProblem;
        }
    }
    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp& e) {
        return app.exit(e);
    } catch (const CLI::CallForVersion& e) {
        return app.exit(e);
    } catch (const CLI::ParseError& e) {
        // One line, and not an echo of a whole argument.
        std::string message = e.what();
        std::replace(message.begin(), message.end(), '\n', ' ');
        if (message.size() > 200) message = message.substr(0, 200) + "...";
        std::cerr << message << " (see --help)\n";
        return InputProblem;
    }

    // The graph, and the options a command cannot do without.
    auto require = [&](std::initializer_list<CLI::Option*> options) {
        if (o.edges.empty() && o.kao.empty() && o.graph.empty())
            throw Refusal{"Give the graph with --graph, with --edges, or with --kao and --fo"};
        CheckAttribute(o);
        for (auto* option : options)
            if (option->count() == 0) throw Refusal{"Give " + option->get_name() + " as well"};
    };

    WatchSignals();
    int code = InputProblem;
    try {
        if (*generate) {
            code = Generate(N, M, seed, generateOutput, generateFormat);
        } else if (*convert) {
            CheckAttribute(o);
            code = Convert(o, convertIn, convertOut, convertFormat);
        } else if (*batch) {
            code = Batch(batchFile, jobs, o);
        } else if (*polynomial) {
            require({s, t, d});
            code = PolynomialCounts(o, polynomialJson || o.json);
        } else if (*profile) {
            require({s, t});
            code = Profile(o, dmax, csv, profileJson || o.json);
        } else if (allPairs) {
            require({d});
            code = AllPairs(o, among, pairJobs, allPairsCsv);
        } else {
            require({s, t, d});
            code = Calculate(o);
        }
    } catch (const Refusal& r) {
        std::cerr << r.message << '\n';
    } catch (const WriteFailure& w) {
        std::cerr << w.message << '\n';
        code = OutputFailed;
    } catch (const rel::ConversionError& e) {
        std::cerr << e.what() << ".\n";
    } catch (const std::invalid_argument& e) {
        std::cerr << e.what() << '\n';
    } catch (const rel::MemoryLimitExceeded& e) {
        std::cerr << e.what() << '\n';
        code = ResourceLimit;
    } catch (const std::bad_alloc&) {
        std::cerr << "Out of memory: the calculation was stopped.\n";
        code = ResourceLimit;
    } catch (const rel::CalculationCancelled&) {
        std::cerr << "Interrupted.\n";
        code = Interrupted;
    } catch (const std::exception& e) {
        std::cerr << "internal error: " << e.what() << '\n';
        code = InternalError;
    }
    // A result that did not reach its reader is no success.
    errno = 0;
    std::cout.flush();
    int error = errno;
    if (std::fflush(stdout) != 0 && error == 0) error = errno;
    if (std::ferror(stdout) || !std::cout) {
        std::cerr << "cannot write the output: " << std::strerror(error ? error : EIO) << '\n';
        if (code == Success) code = OutputFailed;
    }
    return code;
}
