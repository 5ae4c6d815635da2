// The tool's commands, one file each; main.cpp reads the command line and calls one of them.
#pragma once

#include "cli/Common.h"
#include "reliability/Estimate.h"

#include <cstdint>
#include <string>
#include <vector>

namespace cli {

// The reliability at one bound: the value, or one JSON object with --json.
int Calculate(const CalculateOptions& o);

// The sampled estimate of the options' query (--samples, --rel-error, --confidence, --seed,
// --time-limit).
rel::Estimate RunEstimate(const CalculateOptions& o, const rel::Graph& G,
                          const std::vector<std::uint16_t>& terminals, std::uint16_t D);

// An estimate as the tool prints it: "about R (95% interval L to U, N samples)", or its keys in
// out with --json (out is printed by the caller).
void PrintEstimate(const CalculateOptions& o, const rel::Estimate& e, nlohmann::json& out);

// The reliability at every bound: a table, CSV or JSON.
int Profile(const CalculateOptions& o, const std::string& dmaxText, bool csv, bool json);

// The importance of every edge for the query, most critical first: a table, CSV or JSON.
int Importance(const CalculateOptions& o, bool csv, bool json);

// The counts N_k of the reliability polynomial, one per line or as JSON, and R(p) with --p.
int PolynomialCounts(CalculateOptions o, bool json);

// Runs every line of a JSON-lines file on `jobs` threads and prints one JSON result per line,
// in the order of the lines. A bad line gets an error object; the others go on.
int Batch(const std::string& path, unsigned jobs, const CalculateOptions& o);

// R for every pair of the listed vertices (all vertices without a list) at one bound, on
// `jobs` threads: CSV "s,t,reliability,unreliability" or JSON.
int AllPairs(const CalculateOptions& o, const std::string& among, unsigned jobs, bool csv);

// Reads a graph file in one format and writes it in another.
int Convert(const CalculateOptions& o, const std::string& in, const std::string& out,
            const std::string& outputFormat);

// A random connected graph of N vertices and M edges, printed or written to a file.
int Generate(std::uint32_t N, std::uint32_t M, const std::string& seedText,
             const std::string& output, const std::string& outputFormat);

} // namespace cli
