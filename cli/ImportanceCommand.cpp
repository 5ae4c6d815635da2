#include "cli/Commands.h"

#include "cli/Common.h"
#include "reliability/Importance.h"
#include "textform/Numbers.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <iomanip>
#include <iostream>
#include <sstream>

namespace cli {

int Importance(const CalculateOptions& o, bool csv, bool json) {
    const rel::GraphFile file = LoadGraph(o);
    const rel::Graph& G = file.graph;
    const std::uint16_t D = Read16(o.d, "--d");
    CheckedGraph(G);
    const auto [s, t] = Terminals(file, o);
    rel::ImportanceResult result = rel::LinkImportance(G, s, t, D, EngineOptions(o));
    // Most critical first; ties by Birnbaum importance, then in the graph's order.
    std::stable_sort(result.edges.begin(), result.edges.end(),
                     [](const rel::EdgeImportance& a, const rel::EdgeImportance& b) {
                         if (a.criticality != b.criticality) return a.criticality > b.criticality;
                         return a.birnbaum > b.birnbaum;
                     });
    auto vertex = [&](std::uint16_t v) -> nlohmann::json {
        if (v > file.names.size() || file.names[v - 1].empty()) return v;
        return file.names[v - 1];
    };
    auto shown = [](const nlohmann::json& v) {
        return v.is_number() ? v.dump() : v.get<std::string>();
    };
    auto show = [&](double x) {
        return o.format == "general" ? rel::FormatGeneral(x, '.') : rel::FormatShortest(x);
    };
    if (json) {
        nlohmann::json rows = nlohmann::json::array();
        for (const rel::EdgeImportance& e : result.edges)
            rows.push_back({{"u", vertex(e.u)},
                            {"v", vertex(e.v)},
                            {"p", e.p},
                            {"q", e.q},
                            {"birnbaum", e.birnbaum},
                            {"criticality", e.criticality},
                            {"gain", e.gain}});
        const nlohmann::json out = {{"s", s},
                                    {"t", t},
                                    {"d", D},
                                    {"source", Source(o)},
                                    {"reliability", result.reliability},
                                    {"unreliability", result.unreliability},
                                    {"edges", rows}};
        std::cout << out.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) << '\n';
        return Success;
    }
    if (csv) {
        auto field = [&](const nlohmann::json& v) {
            const std::string text = shown(v);
            if (text.find_first_of(",\"\r\n") == std::string::npos) return text;
            std::string quoted = "\"";
            for (char c : text) quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
            return quoted + "\"";
        };
        std::cout << "u,v,p,q,birnbaum,criticality,gain\n";
        for (const rel::EdgeImportance& e : result.edges)
            std::cout << field(vertex(e.u)) << ',' << field(vertex(e.v)) << ',' << show(e.p) << ','
                      << show(e.q) << ',' << show(e.birnbaum) << ',' << show(e.criticality) << ','
                      << show(e.gain) << '\n';
        return Success;
    }
    // A table for reading: the link, then the three measures in scientific form.
    std::cout << "R = " << show(result.reliability) << ", Q = " << show(result.unreliability)
              << '\n';
    std::ostringstream table;
    table << std::left << std::setw(24) << "edge" << std::setw(16) << "criticality" << std::setw(16)
          << "birnbaum"
          << "gain\n";
    for (const rel::EdgeImportance& e : result.edges)
        table << std::setw(24) << shown(vertex(e.u)) + "-" + shown(vertex(e.v)) << std::setw(16)
              << rel::FormatScientific(e.criticality, '.') << std::setw(16)
              << rel::FormatScientific(e.birnbaum, '.') << rel::FormatScientific(e.gain, '.')
              << '\n';
    std::cout << table.str();
    return Success;
}

} // namespace cli
