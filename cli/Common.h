// What every command of the tool shares: exit codes, the refusals, the options of a query and
// how they become a graph, terminals and engine options.
#pragma once

#include "formats/GraphFiles.h"
#include "reliability/Anytime.h"
#include "reliability/CalcOptions.h"
#include "reliability/Errors.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <stop_token>
#include <string>
#include <utility>
#include <vector>

namespace cli {

// Exit codes that scripts can tell apart.
enum ExitCode {
    Success = 0,
    InputProblem = 2,  // usage or input: a message says which
    ResourceLimit = 3, // the memory budget, or the machine's memory, ran out
    InternalError = 4, // a fault of this program
    OutputFailed = 5,  // the result could not be written
    BoundsOnly = 6,    // stopped before the exact value: guaranteed bounds (or an estimate)
    Interrupted = 130, // Ctrl-C or SIGTERM
};

// An input problem: one line on standard error, exit code 2.
class Refusal : public rel::InputError {
public:
    using rel::InputError::InputError;
};

// A file that could not be written: exit code 5.
class WriteFailure : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The stop request of Ctrl-C and SIGTERM (see WatchSignals).
extern std::stop_source Interruption;

// A command without bounds to fall back on ran past --time-limit: its message on standard error,
// exit code 6.
class TimeLimitReached : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The options of a query, as the command line gives them.
struct CalculateOptions {
    std::string kao, fo, edges, graph, inputFormat, pAttribute = "p";
    std::string p, q, s, t, d, format = "shortest";
    std::string terminals;      // --terminals: a list in place of --s and --t
    bool allTerminal = false;   // --all-terminal: every vertex a terminal
    bool unreliability = false; // print Q = 1 - R rather than R
    std::uint32_t vertices = 0;
    bool json = false, plain = false;
    std::string method = "diagram", edgeOrder = "auto";
    std::size_t memoryMiB = 0; // 0: half of the physical memory
    double timeLimit = 0.0;    // --time-limit in seconds; 0: none
    bool estimate = false;     // --estimate: a sampled estimate instead of the exact value
    std::uint64_t samples = 0; // --samples
    double relativeError = 0;  // --rel-error
    double confidence = 0.95;  // --confidence
    std::string seed;          // --seed of the estimate
    bool strict = false, mergeParallel = false, asUndirected = false;
};

// How graph files are read: the attribute, --p, --vertices, --strict, --merge-parallel and
// --as-undirected.
rel::GraphReadOptions ReadOptions(const CalculateOptions& o);

std::uint16_t Read16(const std::string& text, const char* option);

// --seed: an integer from 0 to 2^64 - 1.
std::uint64_t ReadSeed(const std::string& text);

// A diameter bound: a number from 0 to 65535, or "none" for no bound (rel::NoBound).
std::uint16_t ReadBound(const std::string& text, const char* option);

// A bound as JSON shows it: null for no bound.
nlohmann::json BoundJson(std::uint16_t D);

// --q as the reliability text it stands for: 1 - q in decimal, exact, into o.p (so every reader
// of --p takes it, and the failure probability it gives back is q to the last digit).
void TakeFailureProbability(CalculateOptions& o);

// The common edge reliability of --p, checked.
std::optional<double> CommonReliability(const std::string& text);

// The format of a file: the one named, else its extension's, else the fallback.
rel::GraphFormat ChosenFormat(const std::string& path, const std::string& named,
                              rel::GraphFormat fallback);

// A graph file read whole, with --p for the edges the file gives no reliability; what the
// reader merged or dropped goes to standard error as "path: note".
rel::GraphFile ReadGraphFileAt(const std::string& path, const std::string& named,
                               const rel::GraphReadOptions& options);

// A refusal for a file whose edges carry no reliability (and none was given for them).
void RequireReliabilities(const rel::GraphFile& file, const std::string& path,
                          const std::string& attribute, const char* hint);

// The graph of the options, with its vertex names when a file gives them.
rel::GraphFile LoadGraph(const CalculateOptions& o);

// The vertex of --s or --t: a name of the file's vertices first, else a number from 1 to n.
std::uint16_t Terminal(const rel::GraphFile& file, const std::string& token, const char* option);

// The terminals of the options, checked against the graph.
std::pair<std::uint16_t, std::uint16_t> Terminals(const rel::GraphFile& file,
                                                  const CalculateOptions& o);

// The terminals of a query: --s and --t, or the list of --terminals or every vertex with
// --all-terminal (many is then set), checked against the graph. --terminals needs at least two
// different vertices.
struct QueryTerminals {
    std::vector<std::uint16_t> list; // s and t, or the list as given (repeats dropped)
    bool many = false;
};
QueryTerminals TerminalSet(const rel::GraphFile& file, const CalculateOptions& o);

// The terminals in a JSON result: "s" and "t" (with "s_name" and "t_name" where the file names
// them), or "terminals" (with "terminal_names") for a list.
void TerminalsJson(nlohmann::json& out, const rel::GraphFile& file, const QueryTerminals& K);

void CheckAttribute(const CalculateOptions& o);

// Where the graph came from, for JSON output.
std::string Source(const CalculateOptions& o);

// The graph, or a refusal naming what is wrong with it.
rel::Graph CheckedGraph(const rel::Graph& G);

// A stopped calculation's keys in a JSON result: "exact": false, "stopped" (why), "lower",
// "upper", "unreliability_lower" and "unreliability_upper".
void BoundsJson(nlohmann::json& out, const rel::AnytimeResult& run);

// The engine options of the command line, with the stop request of Ctrl-C.
rel::FactoringOptions EngineOptions(const CalculateOptions& o);

// The engine options of a command without bounds to fall back on (importance, profile,
// polynomial), whose stop request comes with Ctrl-C and, with --time-limit, once the limit has
// passed (a timer thread, stopped with the object).
class TimeLimitStop {
public:
    explicit TimeLimitStop(const CalculateOptions& o);
    ~TimeLimitStop();
    TimeLimitStop(const TimeLimitStop&) = delete;
    TimeLimitStop& operator=(const TimeLimitStop&) = delete;
    rel::FactoringOptions options;
    // Throws TimeLimitReached when the limit has passed; else nothing.
    void ThrowIfExpired() const;

private:
    struct State;
    std::unique_ptr<State> state_;
};

// calculate(options) under TimeLimitStop: a stop at the limit ends the command with
// "The time limit of N s ran out before the calculation finished." and exit code 6.
template <typename F> auto WithinTimeLimit(const CalculateOptions& o, F calculate) {
    TimeLimitStop limit(o);
    try {
        return calculate(limit.options);
    } catch (const rel::CalculationCancelled&) {
        limit.ThrowIfExpired();
        throw;
    }
}

} // namespace cli
