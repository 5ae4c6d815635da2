#include "cli/Commands.h"

#include "cli/Common.h"
#include "cli/Io.h"

namespace cli {

// Reads a graph file in one format and writes it in another.
int Convert(const CalculateOptions& o, const std::string& in, const std::string& out,
            const std::string& outputFormat) {
    // What the reader gives keeps the conventions; without reliabilities it is written without.
    const rel::GraphFile file = ReadGraphFileAt(in, o.inputFormat, ReadOptions(o));
    // A merged edge without a reliability would lose how many links it stands for.
    if (file.graph.P.empty() && !file.links.empty())
        throw Refusal{in + ": parallel links were merged, but no reliability is known for them: "
                           "give --p, or the attribute with --p-attribute"};
    const rel::GraphFormat format = ChosenFormat(out, outputFormat, rel::GraphFormat::EdgeList);
    WriteOutput(out, rel::WriteGraphFile(file, format, o.pAttribute));
    return Success;
}

} // namespace cli
