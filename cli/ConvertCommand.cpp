#include "cli/Commands.h"

#include "cli/Common.h"
#include "cli/Io.h"

namespace cli {

// Reads a graph file in one format and writes it in another.
int Convert(const CalculateOptions& o, const std::string& in, const std::string& out,
            const std::string& outputFormat) {
    rel::GraphReadOptions options;
    options.pAttribute = o.pAttribute;
    options.defaultP = CommonReliability(o.p);
    // What the reader gives keeps the conventions; without reliabilities it is written without.
    const rel::GraphFile file = ReadGraphFileAt(in, o.inputFormat, options);
    const rel::GraphFormat format = ChosenFormat(out, outputFormat, rel::GraphFormat::EdgeList);
    WriteOutput(out, rel::WriteGraphFile(file, format, o.pAttribute));
    return Success;
}

} // namespace cli
