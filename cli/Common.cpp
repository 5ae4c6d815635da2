/*
 * Turns the text of the command line into what the engine takes: numbers, a graph, its terminals
 * and the engine options. LoadGraph picks the source and reads it, CheckedGraph should pass the
 * graph before TerminalSet uses its vertex count, and TerminalsJson, BoundJson and BoundsJson put
 * the query and a stopped run into JSON. Input that does not fit ends in a Refusal. Stopping goes
 * through the shared Interruption source: EngineOptions hands out its token, and TimeLimitStop
 * puts a source of its own in between, so that a timer can stop the engine too.
 */
#include "cli/Common.h"

#include "cli/Io.h"
#include "formats/Terminals.h"
#include "graph/GraphOperations.h"
#include "reliability/DiamConstrReliabCalculation.h"
#include "reliability/QueryOptions.h"
#include "textform/EdgeList.h"
#include "textform/GraphText.h"
#include "textform/Numbers.h"

#include <algorithm>
#include <atomic>
#include <charconv>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <iostream>
#include <mutex>
#include <optional>
#include <sstream>
#include <thread>

namespace cli {

// A stop request on this source cannot be withdrawn, so a calculation started after it gets a
// token that is already stopped.
std::stop_source Interruption;

// The number is read as 32 bits and checked before it is narrowed: 70000 is refused, where a plain
// cast would turn it into 4464. A ConversionError from the parsing is let through; Terminal
// catches it to give its own message.
std::uint16_t Read16(const std::string& text, const char* option) {
    const std::int32_t value = rel::ParseInteger(text);
    if (value < 0 || value > 65535) throw Refusal{std::string(option) + " must be from 0 to 65535"};
    return std::uint16_t(value);
}

std::uint16_t ReadBound(const std::string& text, const char* option) {
    // The word is tested first, since it is no number. 0 is read as a bound like the others and
    // does not mean unbounded.
    if (text == "none") return rel::NoBound;
    const std::int32_t value = rel::ParseInteger(text);
    if (value < 0 || value > 65535)
        throw Refusal{std::string(option) + " must be from 0 to 65535, or none"};
    return std::uint16_t(value);
}

nlohmann::json BoundJson(std::uint16_t D) {
    return D == rel::NoBound ? nlohmann::json(nullptr) : nlohmann::json(D);
}

// Has to run before o.p is read, since it replaces it: a q of 0.1 stands for a p of 0.9. An empty
// q leaves --p as it was.
void TakeFailureProbability(CalculateOptions& o) {
    if (o.q.empty()) return;
    const std::optional<std::string> p = rel::ComplementText(o.q, '.');
    if (!p) throw Refusal{"the failure probability " + rel::ShowToken(o.q) + " is outside [0, 1]"};
    o.p = *p;
}

// The common edge reliability of --p, checked.
std::optional<double> CommonReliability(const std::string& text) {
    if (text.empty()) return std::nullopt;
    const double p = rel::ParseFloat(text, '.');
    // The range test is negated as a whole so that NaN, which fails both comparisons, is refused
    // too.
    if (!(p >= 0.0 && p <= 1.0))
        throw Refusal{"the edge reliability " + rel::ShowToken(text) + " is outside [0, 1]"};
    return p;
}

// The format of a file: the one named, else its extension's, else the fallback.
rel::GraphFormat ChosenFormat(const std::string& path, const std::string& named,
                              rel::GraphFormat fallback) {
    // The name must be one that FormatFromName knows, as the result is dereferenced without a
    // test.
    if (!named.empty()) return *rel::FormatFromName(named);
    if (path != "-")
        if (auto format = rel::FormatFromPath(path)) return *format;
    return fallback;
}

// A graph file read whole, with --p for the edges the file gives no reliability.
rel::GraphFile ReadGraphFileAt(const std::string& path, const std::string& named,
                               const rel::GraphReadOptions& options) {
    // The text is kept whole because guessing the format from its content and parsing it both need
    // it. The guess counts only when neither a name nor the extension settles the format.
    const std::string text = ReadInput(path);
    rel::GraphFile file =
        rel::ReadGraphFile(text, ChosenFormat(path, named, rel::SniffFormat(text)), path, options);
    // What the reader merged or dropped is said, once per file.
    if (!file.note.empty()) std::cerr << path << ": " << file.note << '\n';
    return file;
}

rel::GraphReadOptions ReadOptions(const CalculateOptions& o) {
    rel::GraphReadOptions options;
    options.pAttribute = o.pAttribute;
    options.defaultP = CommonReliability(o.p);
    // The complement is taken from the text, not from the double: with twenty nines after the
    // point p rounds to 1, and 1 - p would give 0.
    if (options.defaultP) options.defaultQ = rel::ComplementOfDecimal(o.p, '.');
    options.vertices = o.vertices;
    options.strict = o.strict;
    options.mergeParallel = o.mergeParallel;
    options.asUndirected = o.asUndirected;
    return options;
}

// A refusal for a file whose edges carry no reliability (and none was given for them).
void RequireReliabilities(const rel::GraphFile& file, const std::string& path,
                          const std::string& attribute, const char* hint) {
    // A graph without edges passes, since it has nothing that needs a reliability.
    if (file.graph.P.empty() && !file.graph.FO.empty())
        throw Refusal{path + ": no edge has the attribute '" + rel::ShowToken(attribute) +
                      "': " + hint};
}

// The graph of the options, with its vertex names when a file gives them.
rel::GraphFile LoadGraph(const CalculateOptions& o) {
    const std::optional<double> p = CommonReliability(o.p);
    // Merging is an option of the graph file reader, so with it an edge list goes that way too;
    // ReadEdgeList below is not told of it.
    if (!o.edges.empty() && o.mergeParallel)
        return ReadGraphFileAt(o.edges, "edges", ReadOptions(o));
    if (!o.edges.empty()) {
        std::istringstream text(ReadInput(o.edges));
        const std::optional<double> q =
            p ? std::optional(rel::ComplementOfDecimal(o.p, '.')) : std::nullopt;
        return {rel::ReadEdgeList(text, o.edges, p, o.vertices, q), {}, false, {}, {}, {}};
    }
    if (!o.graph.empty()) {
        const rel::GraphReadOptions options = ReadOptions(o);
        rel::GraphFile file = ReadGraphFileAt(o.graph, o.inputFormat, options);
        RequireReliabilities(file, o.graph, o.pAttribute,
                             "give the edge reliability with --p, or name the attribute with "
                             "--p-attribute");
        return file;
    }
    // FO text means there are edges, and in this form only --p can give their reliability.
    if (!o.fo.empty() && !p) throw Refusal{"Give the edge reliability with --p"};
    return {rel::ReadGraphText(o.kao, o.fo, o.p, '.'), {}, false, {}, {}, {}};
}

// The vertex of --s or --t (or one of --among): a name, a number, #number or @name.
std::uint16_t Terminal(const rel::GraphFile& file, const std::string& token, const char* option) {
    // The reading is a refusal, a vertex, or a number still to be parsed; number is dereferenced
    // only once the other two are ruled out.
    const rel::TerminalReading reading = rel::ReadTerminal(file, token);
    if (reading.refusal) throw Refusal{std::string(option) + ": " + *reading.refusal};
    if (reading.vertex) return *reading.vertex;
    try {
        // Only the 16-bit range is checked here. Whether the graph has such a vertex is left to
        // Terminals and TerminalSet.
        return Read16(*reading.number, option);
    } catch (const rel::ConversionError&) {
        // Not a number: say what the token was taken for.
        const bool named = std::any_of(file.names.begin(), file.names.end(),
                                       [](const std::string& name) { return !name.empty(); });
        throw Refusal{std::string(option) + ": " +
                      (!named ? "'" + rel::ShowToken(token) +
                                    "' is not a vertex number, and the graph has no "
                                    "vertex names"
                              : "no vertex is called '" + rel::ShowToken(token) +
                                    "', and it is not a vertex number")};
    }
}

// The terminals of the options, checked against the graph.
std::pair<std::uint16_t, std::uint16_t> Terminals(const rel::GraphFile& file,
                                                  const CalculateOptions& o) {
    const std::uint16_t s = Terminal(file, o.s, "--s"), t = Terminal(file, o.t, "--t");
    if (auto error = rel::TerminalsError(file.graph, s, t)) throw Refusal{*error};
    return {s, t};
}

// --all-terminal goes before --terminals, which goes before --s and --t. many tells which form was
// used, not how long the list is: two vertices given by --terminals still set it.
QueryTerminals TerminalSet(const rel::GraphFile& file, const CalculateOptions& o) {
    QueryTerminals K;
    if (o.allTerminal) {
        K.many = true;
        // KAO has one entry more than there are vertices, and vertices count from 1: with 4
        // entries the list becomes 1, 2, 3.
        for (std::size_t v = 1; v < file.graph.KAO.size(); ++v) K.list.push_back(std::uint16_t(v));
        if (K.list.size() < 2) throw Refusal{"--all-terminal: the graph has only one vertex"};
        return K;
    }
    if (o.terminals.empty()) {
        const auto [s, t] = Terminals(file, o);
        K.list = {s, t};
        return K;
    }
    K.many = true;
    std::vector<std::string> tokens;
    try {
        tokens = rel::SplitTerminalList(o.terminals);
    } catch (const rel::ConversionError& e) {
        throw Refusal{std::string("--terminals: ") + e.what()};
    }
    const std::size_t n = file.graph.KAO.size() - 1;
    for (const std::string& token : tokens) {
        const std::uint16_t v = Terminal(file, token, "--terminals");
        if (v < 1 || v > n)
            throw Refusal{"--terminals: the vertices must be from 1 to " + std::to_string(n)};
        // Repeats are found by vertex number, so a name and a number for the same vertex count
        // once: 3, 1, 3 gives 3, 1. That is why the size is checked after the loop.
        if (std::find(K.list.begin(), K.list.end(), v) == K.list.end()) K.list.push_back(v);
    }
    if (K.list.size() < 2) throw Refusal{"--terminals: give at least two different vertices"};
    return K;
}

void TerminalsJson(nlohmann::json& out, const rel::GraphFile& file, const QueryTerminals& K) {
    // names may be shorter than the vertex count or hold empty entries; both give an empty name. v
    // must be at least 1, since v - 1 is the index.
    auto name = [&](std::uint16_t v) {
        return v <= file.names.size() ? file.names[v - 1] : std::string();
    };
    if (!K.many) {
        out["s"] = K.list[0];
        out["t"] = K.list[1];
        if (!name(K.list[0]).empty()) out["s_name"] = name(K.list[0]);
        if (!name(K.list[1]).empty()) out["t_name"] = name(K.list[1]);
        return;
    }
    out["terminals"] = K.list;
    bool named = false;
    nlohmann::json names = nlohmann::json::array();
    // The names keep step with "terminals", with null for a nameless vertex, so that equal
    // positions belong together.
    for (std::uint16_t v : K.list) {
        named = named || !name(v).empty();
        names.push_back(name(v).empty() ? nlohmann::json(nullptr) : nlohmann::json(name(v)));
    }
    if (named) out["terminal_names"] = names;
}

void CheckAttribute(const CalculateOptions& o) {
    if (!rel::IsAttributeName(o.pAttribute))
        throw Refusal{"--p-attribute: '" + rel::ShowToken(o.pAttribute) +
                      "' is not a letter followed by letters, digits or _ (nor name or id)"};
}

// Where the graph came from, for JSON output.
std::string Source(const CalculateOptions& o) {
    // Tests the sources in the same order as LoadGraph, so that the one named is the one read.
    return !o.edges.empty() ? o.edges : !o.graph.empty() ? o.graph : "kao,fo";
}

// The graph comes back as a copy; a caller that only wants the check can ignore it.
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

// Meant for a run that did stop: a cause other than the time limit or memory is shown as
// "interrupted".
void BoundsJson(nlohmann::json& out, const rel::AnytimeResult& run) {
    out["exact"] = false;
    out["stopped"] = run.stop == rel::StopCause::TimeLimit ? "time limit"
                     : run.stop == rel::StopCause::Memory  ? "memory"
                                                           : "interrupted";
    out["lower"] = run.bounds.lower;
    out["upper"] = run.bounds.upper;
    out["unreliability_lower"] = run.bounds.failureLower;
    out["unreliability_upper"] = run.bounds.failureUpper;
}

std::uint64_t ReadSeed(const std::string& text) {
    std::uint64_t value = 0;
    const char* end = text.data() + text.size();
    const auto [ptr, ec] = std::from_chars(text.data(), end, value);
    // from_chars takes no leading space or sign and reports overflow in ec; the test of ptr
    // refuses a rest, as in "12x".
    if (ec != std::errc() || ptr != end)
        throw Refusal{"--seed must be an integer from 0 to 18446744073709551615, not '" +
                      rel::ShowToken(text) + "'"};
    return value;
}

rel::FactoringOptions EngineOptions(const CalculateOptions& o) {
    rel::FactoringOptions options;
    // The names are checked by the parser; the same names as Python and batch take. auto is the
    // diagram engine with the time limit's fallback.
    options.method = o.plain              ? rel::Method::Plain
                     : o.method == "auto" ? rel::Method::Diagram
                                          : *rel::MethodFromName(o.method);
    options.edgeOrder = *rel::EdgeOrderFromName(o.edgeOrder);
    // MiB to bytes: 512 becomes 536870912, and 0 stays 0, which keeps its meaning of the default
    // budget.
    options.memoryBytes = o.memoryMiB << 20;
    options.stop = Interruption.get_token();
    return options;
}

// The engine watches one token, so both causes of a stop meet in limit: forward passes on
// Interruption, and timer adds the time limit. expired tells the two apart afterwards.
struct TimeLimitStop::State {
    std::stop_source limit;
    std::optional<std::stop_callback<std::function<void()>>> forward;
    std::atomic<bool> expired{false};
    double limitSeconds = 0;
    std::mutex mutex;
    std::condition_variable_any wake;
    std::jthread timer; // last: stopped and joined before the rest goes
};

TimeLimitStop::TimeLimitStop(const CalculateOptions& o) : options(EngineOptions(o)) {
    // Without a limit state_ stays null, and options keeps the token of Interruption that
    // EngineOptions set.
    if (o.timeLimit <= 0) return;
    state_ = std::make_unique<State>();
    State& st = *state_;
    st.limitSeconds = o.timeLimit;
    // If the interruption has already come, the callback runs right here and the calculation
    // starts with a stopped token.
    st.forward.emplace(Interruption.get_token(),
                       std::function<void()>([&st] { st.limit.request_stop(); }));
    const auto limit = std::chrono::duration<double>(o.timeLimit);
    st.timer = std::jthread([&st, limit](std::stop_token done) {
        std::unique_lock lock(st.mutex);
        // The predicate is always false, so a spurious wake-up does not end the wait: it ends at
        // the limit, or early when the destructor of timer asks the thread to stop.
        st.wake.wait_for(lock, done, limit, [] { return false; });
        if (done.stop_requested()) return;
        // Set before the stop request, so that a calculation cancelled by it finds expired true in
        // ThrowIfExpired.
        st.expired = true;
        st.limit.request_stop();
    });
    options.stop = st.limit.get_token();
}

// Defined here because the unique_ptr needs the complete State to delete it.
TimeLimitStop::~TimeLimitStop() = default;

void TimeLimitStop::ThrowIfExpired() const {
    // After a plain interruption expired is normally still false, so nothing is thrown and
    // WithinTimeLimit rethrows the cancellation.
    if (state_ && state_->expired) {
        std::ostringstream text;
        text << "The time limit of " << rel::FormatShortest(state_->limitSeconds)
             << " s ran out before the calculation finished.";
        throw TimeLimitReached(text.str());
    }
}

} // namespace cli
