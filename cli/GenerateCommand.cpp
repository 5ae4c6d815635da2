/*
 * Makes a random graph and puts it out as text: through the graph file writer when an output is
 * named, otherwise as KAO= and FO= lines on standard output.
 */
#include "cli/Commands.h"

#include "cli/Common.h"
#include "cli/Io.h"
#include "graph/GenerateKGraphUnit.h"
#include "textform/GraphText.h"
#include "textform/Numbers.h"

#include <iostream>

namespace cli {

int Generate(std::uint32_t N, std::uint32_t M, const std::string& seedText,
             const std::string& output, const std::string& outputFormat) {
    // Checked while the counts are still 32 bits wide, since the casts below would turn 65537 into
    // 1.
    if (auto error = rel::NMGraphCountsError(N, M)) throw Refusal{*error};
    // Left unset without --seed, so that a seed of 0 is still a seed.
    std::optional<std::uint64_t> seed;
    if (!seedText.empty()) seed = ReadSeed(seedText);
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
