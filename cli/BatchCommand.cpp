#include "cli/Commands.h"

#include "cli/Common.h"
#include "cli/Io.h"
#include "cli/ThreadPool.h"
#include "formats/Terminals.h"
#include "reliability/Anytime.h"
#include "reliability/DiamConstrReliabCalculation.h"
#include "reliability/KTerminal.h"
#include "reliability/QueryOptions.h"
#include "textform/EdgeList.h"
#include "textform/GraphText.h"
#include "textform/Numbers.h"

#include <nlohmann/json.hpp>

#include <iostream>
#include <map>
#include <memory>
#include <sstream>
#include <tuple>

namespace cli {
namespace {

// One query of a batch, read from its JSON line.
struct BatchQuery {
    rel::Graph graph;
    std::uint16_t s = 0, t = 0, d = 0;
    std::vector<std::uint16_t> terminals; // "terminals" in place of "s" and "t"
    rel::FactoringOptions options;
    double timeLimit = 0.0; // "time_limit" in seconds, or the tool's --time-limit; 0: none
};

// "d": a bound from 0 to 65535, or null or "none" for no bound.
std::uint16_t BoundField(const nlohmann::json& line) {
    if (!line.contains("d")) throw Refusal{"no \"d\""};
    const auto& value = line["d"];
    if (value.is_null() || value == "none") return rel::NoBound;
    if (!value.is_number_integer() || value.get<std::int64_t>() < 0 ||
        value.get<std::int64_t>() > 65535)
        throw Refusal{"\"d\" must be an integer from 0 to 65535, or null"};
    return std::uint16_t(value.get<std::int64_t>());
}

// The graph files of a batch, each read once: many lines tend to name the same file. A file
// that cannot be read gives every line that names it the same error.
class GraphFileCache {
public:
    rel::GraphFile Get(const std::string& path, const rel::GraphReadOptions& options) {
        // The default's failure probability too: p = 1 may stand for q = 0 or q = 1e-300.
        const Key key{path, options.pAttribute, options.defaultP, options.defaultQ};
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
    using Key = std::tuple<std::string, std::string, std::optional<double>, std::optional<double>>;
    struct Entry {
        std::shared_ptr<const rel::GraphFile> file;
        std::exception_ptr error;
    };
    std::mutex guard_;
    std::map<Key, Entry> entries_;
};

// The keys a batch line may hold.
const char* const BatchKeys[] = {"edges", "graph",      "kao", "fo",          "s",
                                 "t",     "d",          "p",   "p_attribute", "method",
                                 "id",    "edge_order", "q",   "terminals",   "time_limit"};

// The deepest nesting of arrays and objects a line may have: a graph needs two levels, an "id"
// a few; deeper lines are refused before they are parsed.
constexpr int MaxBatchNesting = 64;

// Whether text nests arrays and objects deeper than the limit (strings are skipped).
bool TooDeep(const std::string& text) {
    int depth = 0;
    bool inString = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (inString) {
            if (c == '\\')
                ++i;
            else if (c == '"')
                inString = false;
        } else if (c == '"') {
            inString = true;
        } else if (c == '[' || c == '{') {
            if (++depth > MaxBatchNesting) return true;
        } else if (c == ']' || c == '}') {
            --depth;
        }
    }
    return false;
}

// What was wrong with a line the JSON parser refused, without the parser's own error codes.
std::string NotJson(const nlohmann::json::exception& e) {
    std::string what = e.what();
    if (const std::size_t end = what.find("] "); what.starts_with("[json.") && end != what.npos)
        what.erase(0, end + 2);
    constexpr std::string_view overflow = "number overflow parsing ";
    if (what.starts_with(overflow))
        return "not JSON: the number " + what.substr(overflow.size()) +
               " is beyond the range of a double";
    return "not JSON: " + what;
}

// A string value of the line, or a refusal naming the key and what it must be.
std::string StringField(const nlohmann::json& line, const char* key, const char* what) {
    if (!line[key].is_string()) throw Refusal{std::string("\"") + key + "\" must be " + what};
    return line[key].get<std::string>();
}

// A line of a batch: {"edges": [[u, v], [u, v, p], ...] or "graph": "edge-list file" or "kao"
// and "fo" texts, "s" and "t" or "terminals" (a list, or "all"), "d", and optionally "p",
// "p_attribute", "edge_order", "method", "time_limit", "id"}. Any other key is refused by name.
BatchQuery ReadBatchLine(const nlohmann::json& line, const rel::FactoringOptions& defaults,
                         double defaultTimeLimit, GraphFileCache& files) {
    if (!line.is_object()) throw Refusal{"a line must hold one JSON object"};
    for (const auto& [key, value] : line.items())
        if (std::find(std::begin(BatchKeys), std::end(BatchKeys), key) == std::end(BatchKeys))
            throw Refusal{
                "unknown key " +
                nlohmann::json(key).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace)};
    BatchQuery q;
    q.options = defaults;
    q.timeLimit = defaultTimeLimit;
    if (line.contains("time_limit")) {
        const auto& limit = line["time_limit"];
        if (!limit.is_number() || !(limit.get<double>() > 0.0) || limit.get<double>() > 1e9)
            throw Refusal{"\"time_limit\" must be a number of seconds above 0"};
        q.timeLimit = limit.get<double>();
    }
    rel::GraphFile file; // names, when the graph comes from a file that has them
    // p, or q for the failure probability: each as the decimal the line writes, so that the
    // other comes from it by decimal subtraction.
    std::optional<double> p, failure;
    std::string pText;
    if (line.contains("p") && line.contains("q")) throw Refusal{"give \"p\" or \"q\", not both"};
    if (line.contains("q")) {
        if (!line["q"].is_number()) throw Refusal{"\"q\" must be a number"};
        const std::optional<std::string> text = rel::ComplementText(line["q"].dump(), '.');
        if (!text)
            throw Refusal{"the failure probability " + line["q"].dump() + " is outside [0, 1]"};
        pText = *text;
    }
    if (line.contains("p")) {
        if (!line["p"].is_number()) throw Refusal{"\"p\" must be a number"};
        pText = line["p"].dump();
        const double value = line["p"].get<double>();
        if (!(value >= 0.0 && value <= 1.0))
            throw Refusal{"the edge reliability " + pText + " is outside [0, 1]"};
    }
    if (!pText.empty()) {
        p = rel::ParseFloat(pText, '.');
        failure = rel::ComplementOfDecimal(pText, '.');
    }
    if (line.contains("method")) {
        const auto method = rel::MethodFromName(
            StringField(line, "method", "\"diagram\", \"factoring\" or \"plain\""));
        if (!method) throw Refusal{"\"method\" must be \"diagram\", \"factoring\" or \"plain\""};
        q.options.method = *method;
    }
    if (line.contains("edge_order")) {
        const auto order =
            rel::EdgeOrderFromName(StringField(line, "edge_order", "\"auto\" or \"input\""));
        if (!order) throw Refusal{"\"edge_order\" must be \"auto\" or \"input\""};
        q.options.edgeOrder = *order;
    }
    if (line.contains("edges")) {
        if (!line["edges"].is_array()) throw Refusal{"\"edges\" must be a list of edges"};
        std::string list;
        for (const auto& edge : line["edges"]) {
            if (!edge.is_array() || edge.size() < 2 || edge.size() > 3)
                throw Refusal{"an edge is [u, v] or [u, v, p]"};
            for (const auto& number : edge) {
                if (!number.is_number()) throw Refusal{"an edge is [u, v] or [u, v, p]"};
                list += number.dump() + " ";
            }
            list += "\n";
        }
        std::istringstream in(list);
        q.graph = rel::ReadEdgeList(in, "edges", p, 0, failure);
    } else if (line.contains("graph")) {
        const std::string path = StringField(line, "graph", "a file name");
        rel::GraphReadOptions options;
        options.defaultP = p;
        options.defaultQ = failure;
        if (line.contains("p_attribute"))
            options.pAttribute = StringField(line, "p_attribute", "an attribute name");
        file = files.Get(path, options);
        RequireReliabilities(file, path, options.pAttribute, "give \"p\"");
        q.graph = file.graph;
    } else if (line.contains("kao") && line.contains("fo")) {
        if (!p) throw Refusal{"give the edge reliability as \"p\""};
        q.graph = rel::ReadGraphText(StringField(line, "kao", "a text"),
                                     StringField(line, "fo", "a text"), pText, '.');
    } else {
        throw Refusal{"give the graph as \"edges\", \"graph\" or \"kao\" and \"fo\""};
    }
    CheckedGraph(q.graph);
    // A terminal is a number, or a string as the command line takes it: a name, #number,
    // @name or the digits of a number.
    auto vertex = [&](const nlohmann::json& value, const char* key) -> std::uint16_t {
        if (value.is_string()) {
            const std::string token = value.get<std::string>();
            const rel::TerminalReading reading = rel::ReadTerminal(file, token);
            if (reading.refusal) throw Refusal{std::string("\"") + key + "\": " + *reading.refusal};
            if (reading.vertex) return *reading.vertex;
            try {
                return Read16(*reading.number, key);
            } catch (const rel::ConversionError&) {
                throw Refusal{std::string("\"") + key + "\": no vertex is called " +
                              value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace)};
            }
        }
        if (!value.is_number_integer() || value.get<std::int64_t>() < 0 ||
            value.get<std::int64_t>() > 65535)
            throw Refusal{std::string("\"") + key + "\" must be an integer from 0 to 65535"};
        return std::uint16_t(value.get<std::int64_t>());
    };
    auto terminal = [&](const char* key) {
        if (!line.contains(key)) throw Refusal{std::string("no \"") + key + "\""};
        return vertex(line[key], key);
    };
    const std::size_t n = q.graph.KAO.size() - 1;
    if (line.contains("terminals")) {
        if (line.contains("s") || line.contains("t"))
            throw Refusal{"give \"s\" and \"t\" or \"terminals\", not both"};
        const nlohmann::json& list = line["terminals"];
        if (list == "all") {
            q.terminals = rel::AllVertices(q.graph);
        } else {
            if (!list.is_array())
                throw Refusal{"\"terminals\" must be a list of vertices or \"all\""};
            for (const auto& value : list) {
                const std::uint16_t v = vertex(value, "terminals");
                if (v < 1 || v > n)
                    throw Refusal{"\"terminals\": the vertices must be from 1 to " +
                                  std::to_string(n)};
                if (std::find(q.terminals.begin(), q.terminals.end(), v) == q.terminals.end())
                    q.terminals.push_back(v);
            }
        }
        if (q.terminals.size() < 2)
            throw Refusal{"\"terminals\" must name at least two different vertices"};
        q.d = BoundField(line);
        return q;
    }
    q.s = terminal("s");
    q.t = terminal("t");
    q.d = BoundField(line);
    if (auto error = rel::TerminalsError(q.graph, q.s, q.t)) throw Refusal{*error};
    return q;
}

} // namespace

int Batch(const std::string& path, unsigned jobs, const CalculateOptions& o) {
    std::vector<std::string> lines;
    std::vector<std::size_t> numbers; // line numbers in the file, blank lines skipped
    {
        std::istringstream in(ReadInput(path));
        std::size_t number = 0;
        for (std::string line; std::getline(in, line);) {
            if (Interruption.stop_requested()) throw rel::CalculationCancelled();
            if (++number, line.find_first_not_of(" \t\r") != std::string::npos) {
                lines.push_back(line);
                numbers.push_back(number);
            }
        }
    }
    rel::FactoringOptions defaults = EngineOptions(o);
    GraphFileCache files;
    std::vector<std::string> results(lines.size());
    std::atomic<bool> failed{false}, bounded{false};
    // Every line's problem is its own: the work throws only for a stop request.
    ForEachOnThreads(lines.size(), jobs, defaults, [&](std::size_t i) {
        nlohmann::json result = {{"line", numbers[i]}};
        try {
            if (TooDeep(lines[i]))
                throw Refusal{"the line nests more than " + std::to_string(MaxBatchNesting) +
                              " levels of lists and objects"};
            const nlohmann::json line = nlohmann::json::parse(lines[i]);
            if (line.is_object() && line.contains("id")) result["id"] = line["id"];
            const BatchQuery q = ReadBatchLine(line, defaults, o.timeLimit, files);
            if (q.timeLimit > 0) {
                // With a time limit, a line that stops gives its guaranteed bounds.
                rel::AnytimeOptions anytime;
                anytime.timeLimitSeconds = q.timeLimit;
                const rel::AnytimeResult run = rel::RunQueryWithin(
                    q.graph,
                    q.terminals.empty() ? std::vector<std::uint16_t>{q.s, q.t} : q.terminals, q.d,
                    q.options, anytime);
                if (run.stop == rel::StopCause::Interrupted) throw rel::CalculationCancelled();
                if (run.exact()) {
                    result["reliability"] = run.query.reliability;
                    result["unreliability"] = run.query.unreliability;
                } else {
                    bounded = true;
                    BoundsJson(result, run);
                }
                result["seconds"] = run.seconds;
            } else {
                const rel::QueryResult r =
                    q.terminals.empty() ? rel::RunQuery(q.graph, q.s, q.t, q.d, q.options)
                                        : rel::RunQuery(q.graph, q.terminals, q.d, q.options);
                result["reliability"] = r.reliability;
                result["unreliability"] = r.unreliability;
                result["seconds"] = r.seconds;
            }
        } catch (const nlohmann::json::exception& e) {
            result["error"] = NotJson(e);
        } catch (...) {
            const rel::ErrorReport report = rel::ClassifyError(std::current_exception());
            if (report.kind == rel::ErrorKind::Cancelled) throw;
            result["error"] = report.message;
        }
        if (result.contains("error")) failed = true;
        results[i] = result.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    });
    for (const auto& result : results) std::cout << result << '\n';
    return failed ? InputProblem : bounded ? BoundsOnly : Success;
}

} // namespace cli
