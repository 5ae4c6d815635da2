// Graph files: any text, read as any format, gives a graph that keeps every convention and
// writes and reads back to the same edges, or is refused with a message.
#include "formats/GraphFiles.h"
#include "graph/GraphOperations.h"
#include "textform/Numbers.h"

#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    // The first byte picks the format and whether a default reliability is given.
    const rel::GraphFormat formats[] = {rel::GraphFormat::EdgeList, rel::GraphFormat::KaoFo,
                                        rel::GraphFormat::GraphML, rel::GraphFormat::GML,
                                        rel::GraphFormat::SNDlib};
    const rel::GraphFormat format = formats[data[0] % 5];
    rel::GraphReadOptions options;
    if (data[0] & 8) options.defaultP = 0.5;
    options.asUndirected = data[0] & 16;
    options.strict = data[0] & 32;
    options.mergeParallel = data[0] & 64;
    const std::string text(reinterpret_cast<const char*>(data) + 1, size - 1);
    rel::GraphFile file;
    try {
        file = rel::ReadGraphFile(text, format, "fuzz", options);
    } catch (const rel::ConversionError& e) {
        if (std::string(e.what()).empty()) std::abort();
        return 0;
    }
    rel::Graph G = file.graph;
    const bool hasP = !G.P.empty();
    if (!hasP) G.P.assign(G.FO.size(), 0.5);
    if (G.KAO.empty() || rel::ConventionError(G)) std::abort();
    if (!file.names.empty() && file.names.size() != G.KAO.size() - 1) std::abort();
    // What was read writes and reads back to the same edges, unless the writer refuses names
    // that the format cannot keep.
    if (format == rel::GraphFormat::GraphML || format == rel::GraphFormat::GML) {
        std::string written;
        try {
            written = rel::WriteGraphFile(file, format);
        } catch (const std::invalid_argument& e) {
            if (std::string(e.what()).find("name") == std::string::npos) std::abort();
            return 0;
        }
        const rel::GraphFile back = rel::ReadGraphFile(written, format, "again");
        if (rel::GraphEdges(back.graph).size() != rel::GraphEdges(G).size() ||
            back.names != file.names || back.graph.P.empty() == hasP)
            std::abort();
    }
    return 0;
}
