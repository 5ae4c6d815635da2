/*
 * Runs a sampled estimate and prints it. RunEstimate turns the command's options into those of
 * rel::EstimateQuery, and PrintEstimate shows the result either as keys added to the caller's JSON
 * object or as one line of text. Both the estimate and its interval exist for R and for Q; the
 * text form picks one, the JSON form gives both.
 */
#include "cli/Commands.h"

#include "cli/Common.h"
#include "reliability/Estimate.h"
#include "textform/Numbers.h"

#include <iostream>
#include <sstream>

namespace cli {

namespace {

std::string Shown(const CalculateOptions& o, double x) {
    return o.format == "general" ? rel::FormatGeneral(x, '.') : rel::FormatShortest(x);
}

// 0.95 as "95%", 0.999 as "99.9%".
std::string Percent(double confidence) {
    // Six significant digits hide the rounding of the product: 0.57 * 100 is slightly below 57 as
    // a double, yet prints as 57%.
    std::ostringstream text;
    text.precision(6);
    text << confidence * 100 << '%';
    return text.str();
}

} // namespace

rel::Estimate RunEstimate(const CalculateOptions& o, const rel::Graph& G,
                          const std::vector<std::uint16_t>& terminals, std::uint16_t D) {
    rel::EstimateOptions options;
    // A sample count alone leaves relativeError at 0; the default of 0.01 applies only when both
    // are 0.
    options.samples = o.samples;
    // Without a target: Q to 1 % at the confidence asked.
    options.relativeError = o.samples == 0 && o.relativeError == 0 ? 0.01 : o.relativeError;
    options.confidence = o.confidence;
    // ReadSeed refuses empty text, so a missing --seed is handled first and becomes seed 0.
    options.seed = o.seed.empty() ? 0 : ReadSeed(o.seed);
    options.timeLimitSeconds = o.timeLimit;
    options.stop = Interruption.get_token();
    // --memory can only lower the estimator's own budget, never raise it.
    if (o.memoryMiB) options.memoryBytes = std::min(options.memoryBytes, o.memoryMiB << 20);
    return rel::EstimateQuery(G, terminals, D, options);
}

void PrintEstimate(const CalculateOptions& o, const rel::Estimate& e, nlohmann::json& out) {
    const rel::ReliabilityBounds& b = e.bounds;
    if (o.json) {
        out["exact"] = false;
        out["estimate"] = e.reliability;
        out["unreliability_estimate"] = e.unreliability;
        // The sampled interval at the given confidence; "lower" and "upper" further down come from
        // e.bounds instead.
        out["interval"] = {e.lower, e.upper};
        out["unreliability_interval"] = {e.failureLower, e.failureUpper};
        out["confidence"] = e.confidence;
        out["samples"] = e.samples;
        out["failed_samples"] = e.failures;
        out["reached_target"] = e.reachedTarget;
        out["lower"] = b.lower;
        out["upper"] = b.upper;
        out["unreliability_lower"] = b.failureLower;
        out["unreliability_upper"] = b.failureUpper;
        out["estimate_seconds"] = e.seconds;
        return;
    }
    const bool q = o.unreliability;
    std::cout << "about " << Shown(o, q ? e.unreliability : e.reliability) << " ("
              << Percent(e.confidence) << " interval " << Shown(o, q ? e.failureLower : e.lower)
              << " to " << Shown(o, q ? e.failureUpper : e.upper) << ", " << e.samples
              << (e.samples == 1 ? " sample)\n" : " samples)\n");
    // Goes to standard error so that the result line on standard output stays the same; JSON has
    // "reached_target" for this.
    if (!e.reachedTarget)
        std::cerr << "The estimate stopped before its target: its interval is wider.\n";
}

} // namespace cli
