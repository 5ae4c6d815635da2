// reliability-cli: the calculation and the graph generator for scripts and batch runs. This file
// reads the command line and calls the command (Commands.h); each command has a file of its own.
#include "cli/Commands.h"
#include "cli/Io.h"
#include "reliability/Errors.h"
#include "textform/Numbers.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <iostream>

#ifndef RELIABILITY_VERSION
// Used when the build defines no version, so that --version still prints something.
#define RELIABILITY_VERSION "unknown"
#endif

using namespace cli;

namespace {

// The exit code once standard output is flushed: a result that did not reach its reader (a
// full disk, a closed pipe) is no success.
int FlushedExit(int code) {
    // The flush has to come first: text still in the buffer has not been written, so its failure
    // would not be known to StandardOutputError yet.
    std::cout.flush();
    if (const int error = StandardOutputError()) {
        std::cerr << "cannot write the output: " << std::strerror(error) << '\n';
        // Only a success is replaced. A run that already failed keeps its own code: with a full
        // disk, Success becomes OutputFailed but ResourceLimit stays ResourceLimit.
        if (code == Success) code = OutputFailed;
    }
    return code;
}

// A range of numbers that NaN is not in (CLI::Range alone lets it through: every comparison with
// NaN is false).
CLI::Validator NumberWithin(double least, double most) {
    const CLI::Range range(least, most);
    return CLI::Validator(
        [range](std::string& text) {
            // A text that is no number at all fails the cast and goes on to range, which words
            // that refusal. Only a text such as nan, which converts and would pass both
            // comparisons, is caught here.
            double value = 0.0;
            if (CLI::detail::lexical_cast(text, value) && std::isnan(value))
                return "Value " + text + " is not a number";
            // CLI11 takes an empty string as accepted and any other as the message of the refusal.
            return range(text);
        },
        range.get_description());
}

} // namespace

// Works in four stages: declare the options, refuse empty --name= arguments, parse, then run one
// command inside a try block whose handlers turn a failure into a message on standard error and an
// exit code. The option variables are locals bound by reference, so they must live until parse has
// filled them. Once parsing has begun, each way out goes through FlushedExit or returns
// InputProblem.
int main(int argc, char** argv) {
    CLI::App app{
        "Exact two-terminal diameter-constrained reliability: the probability that s and t\n"
        "are joined by a path of at most D working edges, edges working independently\n"
        "(with --terminals or --all-terminal: that every pair of the terminals is).\n\n"
        "Examples:\n"
        "  reliability-cli --kao 0,2,3,4,8,10 --fo 4,5,4,4,1,2,3,5,1,4 --p 0.5 --s 1 --t 4 --d 4\n"
        "  reliability-cli --edges network.txt --p 0.9 --s 1 --t 20 --d 6 --json\n"
        "  reliability-cli --graph network.graphml --s London --t Paris --d 6\n"
        "  reliability-cli generate --n 50 --m 70 --seed 7 --output net.graphml\n"
        "  reliability-cli convert net.txt net.graphml --p 0.9",
        "reliability-cli"};
    app.footer("Exit codes: 0 success; 2 a usage or input problem (the message says which); 3 the\n"
               "memory budget or the machine's memory ran out; 4 an internal error; 5 the output\n"
               "could not be written; 6 the calculation stopped (--time-limit, the memory budget\n"
               "or Ctrl-C) and printed guaranteed bounds, not the exact value (importance,\n"
               "profile and polynomial: stopped at --time-limit, nothing printed);\n"
               "130 interrupted (Ctrl-C).");
    app.set_version_flag("--version", RELIABILITY_VERSION);
    CalculateOptions o;
    // The option pointers are kept where a rule needs them later: excludes below, and count() to
    // tell an option that was given from one left at its default.
    auto* kao =
        app.add_option("--kao", o.kao, "Offsets KAO, integers separated by commas (0,2,3,4,8,10)");
    auto* fo = app.add_option(
        "--fo", o.fo, "Neighbour lists FO, integers separated by commas (4,5,4,4,1,2,3,5,1,4)");
    auto* edges =
        app.add_option("--edges", o.edges,
                       "Edge list file, or - for standard input: 'u v', 'u v p' or 'u v q=X' (X "
                       "the failure probability) per line, vertices from 1, # starts a comment");
    auto* graph = app.add_option(
        "--graph", o.graph,
        "Graph file, or - for standard input: an edge list (.txt), the KAO/FO text of generate "
        "(.kao), GraphML (.graphml), GML (.gml) or SNDlib (native, or XML .xml); --s and --t may "
        "name its vertices");
    // The formats that can be read. dot is missing because ReadGraphFile refuses it; the list for
    // writing further down has dot and lacks sndlib, which WriteGraphFile refuses.
    auto formatNames =
        CLI::IsMember({"edges", "kaofo", "graphml", "gml", "sndlib"}, CLI::ignore_case);
    app.add_option("--input-format", o.inputFormat,
                   "The format of --graph and of convert's input when the extension does not "
                   "say it: edges, kaofo, graphml, gml or sndlib")
        ->check(formatNames);
    app.add_option("--p-attribute", o.pAttribute,
                   "The edge attribute of GraphML and GML files that holds the reliability "
                   "(default p); an edge without it may give its failure probability as "
                   "'unreliability'");
    // Vertex numbers are 16-bit, so 65535 is the largest count that can be asked for.
    app.add_option("--vertices", o.vertices,
                   "With --edges or --graph: at least this many vertices (isolated ones too)")
        ->check(CLI::Range(0, 65535));
    app.add_option(
        "--p", o.p,
        "Edge reliability for every edge (0.5), always with a decimal point whatever the "
        "system locale; with --edges, for the lines without their own p");
    auto* q = app.add_option(
        "--q", o.q,
        "Edge failure probability for every edge, instead of --p (1e-8 for p = 0.99999999); "
        "the unreliability keeps its full precision either way");
    app.add_flag("--unreliability", o.unreliability,
                 "Print the unreliability Q = 1 - R instead of R, in the same form (profile: "
                 "the table of Q)");
    auto* s = app.add_option("--s", o.s, "First terminal vertex (1)");
    auto* t = app.add_option("--t", o.t, "Second terminal vertex (4)");
    auto* terminals = app.add_option(
        "--terminals", o.terminals,
        "Several terminals in place of --s and --t, separated by commas (names allowed where the "
        "file names its vertices): the probability that every pair of them is joined by a path "
        "of at most --d working edges");
    auto* allTerminal = app.add_flag("--all-terminal", o.allTerminal,
                                     "Every vertex a terminal: the probability that the working "
                                     "edges join every pair of vertices within --d");
    // A list of terminals replaces the pair, so the parser refuses the two together; --s 1
    // --terminals 2,3 never reaches a command. The same holds for --all-terminal, which also
    // excludes the list.
    terminals->excludes(s);
    terminals->excludes(t);
    allTerminal->excludes(s);
    allTerminal->excludes(t);
    allTerminal->excludes(terminals);
    auto* d = app.add_option("--d", o.d,
                             "Diameter bound: the most edges a path may have (4), or none for no "
                             "bound (the classical s-t reliability)");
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
                   "cache; plain: the plain factoring recursion (slow; the reference); auto: the "
                   "diagram engine within --time-limit (default 60 s), else guaranteed bounds "
                   "(and, with --estimate, an estimate) with exit code 6")
        ->check(CLI::IsMember({"diagram", "factoring", "plain", "auto"}));
    app.add_option("--edge-order", o.edgeOrder,
                   "auto: the diagram engine picks an edge order with a narrow frontier (the "
                   "default); input: the factoring's order, which gives its double to the last bit")
        ->check(CLI::IsMember({"auto", "input"}));
    // The upper limit is 2^30 MiB, which is 2^50 bytes, so the byte count still fits a 64-bit
    // integer.
    app.add_option("--memory-mib", o.memoryMiB,
                   "Memory the calculation may hold, in MiB (default: half of the physical "
                   "memory); beyond it the calculation stops with a message, and prints "
                   "guaranteed bounds with exit code 6 (other commands: exit code 3)")
        ->check(CLI::Range(std::size_t(1), std::size_t(1) << 30));
    app.add_option("--time-limit", o.timeLimit,
                   "Seconds the calculation may take; then it stops and prints guaranteed bounds, "
                   "'between L and U', with exit code 6 (as the memory budget and Ctrl-C do); "
                   "importance, profile and polynomial stop with a message and exit code 6")
        ->check(NumberWithin(0.001, 1e9));
    app.add_flag("--estimate", o.estimate,
                 "Estimate the value by sampling instead of calculating it: prints 'about R (95% "
                 "interval L to U, N samples)'; with --method auto, only when the exact "
                 "calculation stops");
    app.add_option("--samples", o.samples, "With --estimate: this many samples")
        ->check(CLI::Range(std::uint64_t(1), std::uint64_t(1) << 50));
    app.add_option("--rel-error", o.relativeError,
                   "With --estimate: sample until the interval's half-width is at most this part "
                   "of the unreliability Q (default 0.01 when --samples is not given)")
        ->check(NumberWithin(1e-9, 1.0));
    app.add_option("--confidence", o.confidence,
                   "With --estimate: the confidence of the interval (default 0.95)")
        ->check(NumberWithin(1e-6, 1.0 - 1e-12));
    app.add_option("--seed", o.seed,
                   "With --estimate: the seed of the samples, 0 to 2^64 - 1 (default 0); the same "
                   "seed gives the same estimate on any number of cores");
    // Writes the same variable as --memory-mib and has the same range, so no command needs to know
    // the second name.
    app.add_option("--cache-mib", o.memoryMiB, "Deprecated: the same as --memory-mib")
        ->check(CLI::Range(std::size_t(1), std::size_t(1) << 30));
    app.add_flag("--plain-factoring", o.plain, "The same as --method plain");
    app.add_flag("--strict", o.strict,
                 "GraphML, GML and SNDlib files: refuse parallel links and self-loops (by "
                 "default parallel links are merged into one edge, q = q1 q2 ..., and self-loops "
                 "dropped, with a note on standard error)");
    app.add_flag("--merge-parallel", o.mergeParallel,
                 "Edge lists: merge an edge listed again as a parallel link rather than refuse it");
    app.add_flag("--as-undirected", o.asUndirected,
                 "Directed files: read each arc as a link, a pair of opposite arcs as one");
    // --csv and --jobs are declared again by subcommands below, each with variables of its own;
    // these belong to --all-pairs.
    bool allPairs = false, allPairsCsv = false;
    std::string among;
    unsigned pairJobs = 0;
    app.add_flag("--all-pairs", allPairs,
                 "R for every pair of vertices at the bound --d (no --s and --t): CSV "
                 "s,t,reliability, or one JSON object with --json; with --time-limit (per pair), "
                 "two more columns lower,upper, and a pair that stops has no value");
    app.add_option("--among", among,
                   "With --all-pairs: only the pairs of these vertices, separated by commas");
    // 0, the starting value, stands for one job per core. The range applies only to a typed value,
    // so --jobs 0 is refused.
    app.add_option("--jobs", pairJobs,
                   "With --all-pairs: pairs run at once (default: the number "
                   "of cores); the memory budget is shared among them")
        ->check(CLI::Range(1u, 1024u));
    app.add_flag("--csv", allPairsCsv, "With --all-pairs: CSV (the default)");
    q->excludes("--p");
    // One source for the graph: --edges, --graph, or the pair --kao and --fo, which are the only
    // two that may appear together.
    kao->excludes(edges);
    fo->excludes(edges);
    graph->excludes(edges);
    graph->excludes(kao);
    graph->excludes(fo);
    auto writeFormats =
        CLI::IsMember({"edges", "kaofo", "graphml", "gml", "dot"}, CLI::ignore_case);

    // No subcommand is required: with none, the options above describe a plain calculation or
    // --all-pairs. The two required options of generate are demanded only when the word generate
    // is used.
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
    // Lets options of the main command follow the word convert: in convert net.txt net.graphml --p
    // 0.9, the subcommand does not know --p and hands it up to app. Without it that line would be
    // a parse error.
    convert->fallthrough();

    auto* profile = app.add_subcommand(
        "profile", "Print the reliability at every bound from the s-t distance up: give the graph, "
                   "--p, --s and --t as for a calculation (before or after the word profile)");
    std::string dmax;
    // The subcommand has its own --json, which takes the flag when it follows the word profile;
    // before that word the flag sets o.json. Both are joined by || at the call.
    bool csv = false, profileJson = false;
    profile->add_option("--dmax", dmax,
                        "The largest bound, which --d may give instead (default: the longest s-t "
                        "path, beyond which the reliability no longer changes)");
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
                     "\"kao\"/\"fo\", \"s\" and \"t\" or \"terminals\" (a list, or \"all\"), "
                     "\"d\", optional \"p\", \"edge_order\", \"time_limit\" (seconds; a line that "
                     "stops gives guaranteed bounds, and the exit code is 6), "
                     "\"id\"}")
        ->required();
    batch
        ->add_option("--jobs", jobs,
                     "Queries run at once (default: the number of cores); the "
                     "memory budget is shared among them")
        ->check(CLI::Range(1u, 1024u));
    batch->fallthrough();

    auto* importance = app.add_subcommand(
        "importance", "Print the importance of every edge for the query, most critical first: "
                      "criticality (the chance that the edge is down when the query fails, and "
                      "would not have failed with it up), Birnbaum importance R(p_e = 1) - "
                      "R(p_e = 0) and the gain R(p_e = 1) - R; graph, --p or --q, --s, --t and --d "
                      "as for a calculation");
    bool importanceCsv = false, importanceJson = false;
    importance->add_flag("--csv", importanceCsv, "Print u,v,p,q,birnbaum,criticality,gain lines");
    importance->add_flag("--json", importanceJson, "Print one JSON object with every edge");
    importance->fallthrough();

    auto* polynomial = app.add_subcommand(
        "polynomial", "Print the counts N_k of working edge sets of each size k that join s and t "
                      "within --d, one per line (R(p) = sum N_k p^k (1 - p)^(m - k)); with --p, "
                      "also R(p). Parallel links a file's edge stands for count one by one, m "
                      "being the links");
    bool polynomialJson = false;
    polynomial->add_flag("--json", polynomialJson, "Print one JSON object, the counts as strings");
    polynomial->fallthrough();

    // "--kao=" would let the parser take the next argument as the value.
    for (int i = 1; i < argc; ++i) {
        // Refuses an argument whose first = is also its last character: --kao= is refused, while
        // --kao=0,2 and --output=a= go to the parser. Done before parsing, because afterwards it
        // could not be told from --kao followed by a value.
        const std::string_view arg = argv[i];
        if (arg.starts_with("--") && arg.ends_with('=') && arg.find('=') == arg.size() - 1) {
            std::cerr << "the option " << rel::ShowToken(arg.substr(0, arg.size() - 1))
                      << " has an empty value\n";
            return InputProblem;
        }
    }
    WatchSignals();
    // Comes before parse, so that the help and version texts too are written through the buffer
    // whose first error FlushedExit reads.
    WriteStandardOutputDirectly();
    try {
        // Help and version are thrown as exceptions too, and their types derive from ParseError,
        // so their handlers must stand before that one or asking for help would end as an input
        // problem.
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp& e) {
        // app.exit prints the help text and returns 0; the flush then checks that it was really
        // written.
        return FlushedExit(app.exit(e));
    } catch (const CLI::CallForVersion& e) {
        return FlushedExit(app.exit(e));
    } catch (const CLI::ParseError& e) {
        // One line, and not an echo of a whole argument.
        std::string message = e.what();
        // Line breaks become spaces first; then a message of, say, 500 bytes is cut to its first
        // 200 and three dots, 203 in all.
        std::replace(message.begin(), message.end(), '\n', ' ');
        if (message.size() > 200) message = message.substr(0, 200) + "...";
        std::cerr << message << " (see --help)\n";
        return InputProblem;
    }

    // The graph, and the options a command cannot do without.
    auto require = [&](std::initializer_list<CLI::Option*> options) {
        // Runs inside the try block below, whose handlers report the Refusal. The graph is asked
        // for before single options, so a bare call is told about the graph first.
        if (o.edges.empty() && o.kao.empty() && o.graph.empty())
            throw Refusal{"Give the graph with --graph, with --edges, or with --kao and --fo"};
        CheckAttribute(o);
        // With --terminals or --all-terminal the missing --s and --t are excused, and nothing else
        // is: --terminals 1,3 without --d is still refused where the command needs a bound.
        const bool listed = terminals->count() > 0 || o.allTerminal;
        for (auto* option : options)
            if (option->count() == 0 && !(listed && (option == s || option == t)))
                throw Refusal{"Give " + option->get_name() + " as well"};
    };
    // Commands that take one pair only.
    auto onePair = [&](const char* what) {
        if (terminals->count() > 0 || o.allTerminal)
            throw Refusal{std::string(what) +
                          " takes --s and --t, not --terminals or --all-terminal"};
    };

    // The starting value is also the result for ConversionError, whose handler prints the message
    // and leaves code alone.
    int code = InputProblem;
    try {
        // Comes before the choice of a command, so each of them gets the options with --q already
        // taken into account, and inside the try, so that a bad value is reported like other
        // input.
        TakeFailureProbability(o);
        if (*generate) {
            code = Generate(N, M, seed, generateOutput, generateFormat);
        } else if (*convert) {
            // Convert takes its input as a positional argument, so it cannot go through require,
            // which would ask for --graph; the attribute check that require makes is therefore
            // called here.
            CheckAttribute(o);
            code = Convert(o, convertIn, convertOut, convertFormat);
        } else if (*batch) {
            code = Batch(batchFile, jobs, o);
        } else if (*polynomial) {
            require({s, t, d});
            code = PolynomialCounts(o, polynomialJson || o.json);
        } else if (*importance) {
            require({s, t, d});
            code = Importance(o, importanceCsv, importanceJson || o.json);
        } else if (*profile) {
            // The bound is not required here, since a profile without one goes on to the longest
            // path.
            require({s, t});
            // A calculation's --d is the profile's largest bound too, rather than a bound
            // silently ignored; --d none leaves it to the longest path.
            if (d->count() > 0) {
                // --d 6 sets dmax to 6 and --d none leaves it empty, which Profile reads as no
                // largest bound. Giving both --dmax and --d is refused even when they agree.
                if (!dmax.empty())
                    throw Refusal{"Give the profile's largest bound once: --dmax or --d"};
                if (o.d != "none") dmax = o.d;
            }
            code = Profile(o, dmax, csv, profileJson || o.json);
        } else if (allPairs) {
            // Reached only when no subcommand was given. Only the bound is required, because the
            // pairs come from the graph itself or from --among.
            require({d});
            onePair("--all-pairs");
            code = AllPairs(o, among, pairJobs, allPairsCsv);
        } else {
            require({s, t, d});
            code = Calculate(o);
        }
    } catch (const WriteFailure& w) {
        // The specific handlers come before the catch-all, which would otherwise classify these
        // exceptions by its own kinds. A failed output file gives exit code 5, as a failed
        // standard output does in FlushedExit.
        std::cerr << w.what() << '\n';
        code = OutputFailed;

    } catch (const TimeLimitReached& e) {
        // The commands without bounds to fall back on, such as profile, end here when their time
        // runs out: a message on standard error, nothing on standard output, and the exit code of
        // a stopped calculation.
        std::cerr << e.what() << '\n';
        code = BoundsOnly;
    } catch (const rel::ConversionError& e) {
        // A conversion message carries no full stop of its own.
        std::cerr << e.what() << ".\n";
    } catch (...) {
        // Must be called while the exception is being handled, since std::current_exception is
        // null elsewhere. The kind alone decides the exit code; a kind without a case here would
        // leave InputProblem.
        const rel::ErrorReport report = rel::ClassifyError(std::current_exception());
        switch (report.kind) {
        case rel::ErrorKind::Input:
            std::cerr << report.message << '\n';
            code = InputProblem;
            break;
        case rel::ErrorKind::Resource:
            std::cerr << report.message << '\n';
            code = ResourceLimit;
            break;
        case rel::ErrorKind::Cancelled:
            std::cerr << "Interrupted.\n";
            code = Interrupted;
            break;
        case rel::ErrorKind::Internal:
            std::cerr << "internal error: " << report.message << '\n';
            code = InternalError;
            break;
        }
    }
    // After a failure too, results already printed are flushed here, and a failed flush is
    // reported without changing the code.
    return FlushedExit(code);
}
