#include "cli/Commands.h"

#include "cli/Common.h"
#include "cli/Io.h"
#include "graph/GenerateKGraphUnit.h"
#include "textform/GraphText.h"
#include "textform/Numbers.h"

#include <charconv>
#include <iostream>

namespace cli {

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
        WriteOutput(output, rel::WriteGraphFile(
                                {G, {}, false, {}, {}, {}},
                                ChosenFormat(output, outputFormat, rel::GraphFormat::KaoFo)));
        return Success;
    }
    std::cout << "KAO=" << rel::ShowGraphText(G.KAO) << "\nFO=" << rel::ShowGraphText(G.FO) << '\n';
    return 0;
}

} // namespace cli
