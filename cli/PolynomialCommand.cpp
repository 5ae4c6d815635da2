#include "cli/Commands.h"

#include "cli/Common.h"
#include "reliability/KTerminal.h"
#include "reliability/ReliabilityPolynomial.h"
#include "textform/Numbers.h"

#include <nlohmann/json.hpp>

#include <iostream>

namespace cli {

// The counts N_k of the reliability polynomial, one per line or as JSON, and R(p) with --p.
int PolynomialCounts(CalculateOptions o, bool json) {
    const bool withP = !o.p.empty();
    if (!withP) o.p = "0.5"; // the counts do not depend on the reliabilities
    const rel::GraphFile file = LoadGraph(o);
    const rel::Graph& G = file.graph;
    const std::uint16_t D = ReadBound(o.d, "--d");
    CheckedGraph(G);
    const QueryTerminals K = TerminalSet(file, o);
    const rel::Polynomial poly = WithinTimeLimit(o, [&](const rel::FactoringOptions& options) {
        return K.many ? rel::ReliabilityPolynomial(G, K.list, D, options, file.links)
                      : rel::ReliabilityPolynomial(G, K.list[0], K.list[1], D, options, file.links);
    });
    const double p = withP ? rel::ParseFloat(o.p, '.') : 0.0;
    // q from the same text: Q(q) keeps its precision where 1 - R(p) would not.
    const double q = withP ? rel::ComplementOfDecimal(o.p, '.') : 1.0;
    if (json) {
        nlohmann::json out = {{"d", BoundJson(D)}, {"edges", poly.edges}, {"counts", poly.counts}};
        if (withP) {
            out["p"] = p;
            out["q"] = q;
            out["reliability"] = poly.Value(p);
            out["unreliability"] = poly.Failure(q);
        }
        TerminalsJson(out, file, K);
        std::cout << out.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) << '\n';
        return Success;
    }
    for (const auto& count : poly.counts) std::cout << count << '\n';
    if (withP && o.unreliability)
        std::cout << "Q(" << rel::FormatShortest(q)
                  << ") = " << rel::FormatShortest(poly.Failure(q)) << '\n';
    else if (withP)
        std::cout << "R(" << rel::FormatShortest(p) << ") = " << rel::FormatShortest(poly.Value(p))
                  << '\n';
    return Success;
}

} // namespace cli
