/*
 * Converts between comma-separated text and the arrays of a Graph, and judges the result.
 * ReadGraphText only parses the fields, giving every FO entry the same reliability; whether the
 * arrays fit together is decided by CheckGraph. TerminalsError tests a query's ends against the
 * vertex count, and ShowGraphText writes an array in the form ReadIntegers reads.
 */
#include "textform/GraphText.h"

#include "graph/GraphOperations.h"

#include <cmath>

namespace rel {
namespace {

// Only a wholly empty text gives no values: "1,,2" or a trailing comma hands an empty token to
// ParseInteger16. The limit is tested before each conversion, so values never outgrows most.
massiv ReadIntegers(std::string_view text, std::size_t most, const char* field) {
    massiv values;
    if (text.empty()) return values;
    std::size_t start = 0;
    while (true) {
        const std::size_t comma = text.find(',', start);
        const std::string_view token = text.substr(
            start, comma == std::string_view::npos ? std::string_view::npos : comma - start);
        if (values.size() == most)
            throw ConversionError(std::string("The ") + field + " field holds more than " +
                                  std::to_string(most) + " numbers");
        values.push_back(ParseInteger16(token));
        if (comma == std::string_view::npos) break;
        start = comma + 1;
    }
    return values;
}

} // namespace

Graph ReadGraphText(std::string_view kao, std::string_view fo, std::string_view reliability,
                    char separator) {
    Graph G;
    G.KAO = ReadIntegers(kao, MaxFOEntries + 1, "KAO");
    G.FO = ReadIntegers(fo, MaxFOEntries, "FO");
    // Without FO entries the reliability text is not even parsed, and P stays empty, as CheckGraph
    // expects of an empty graph.
    if (!G.FO.empty()) {
        G.P.assign(G.FO.size(), ParseFloat(reliability, separator));
        // The failure probability from the same text: 1 - 0.99999999 is 1e-8 exactly.
        SetFailures(G, massiv2(G.FO.size(), ComplementOfDecimal(reliability, separator)));
    }
    return G;
}

GraphVerdict CheckGraph(const Graph& G) {
    if (G.KAO.size() == 1 && G.FO.empty() && G.P.empty()) return GraphVerdict::Empty;
    if (G.KAO.size() <= 1) return GraphVerdict::Rejected;
    // ConventionError returns a message when a convention is broken; only its presence counts
    // here.
    return ConventionError(G) ? GraphVerdict::Rejected : GraphVerdict::Accepted;
}

std::optional<std::string> TerminalsError(const Graph& G, std::uint32_t s, std::uint32_t t) {
    // KAO has one entry more than there are vertices. Without the guard an empty KAO would wrap to
    // a huge n and let nearly any terminals through.
    const std::size_t n = G.KAO.empty() ? 0 : G.KAO.size() - 1;
    if (s >= 1 && s <= n && t >= 1 && t <= n) return std::nullopt;
    return "The terminal vertices must be from 1 to " + std::to_string(n);
}

std::string ShowGraphText(const massiv& values) {
    std::string text;
    for (std::size_t i = 0; i < values.size(); ++i) {
        if (i > 0) text += ',';
        text += std::to_string(values[i]);
    }
    return text;
}

} // namespace rel
