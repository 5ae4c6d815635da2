// The edge-list reader: any input reads to a graph that keeps every convention, or is refused
// with a message.
#include "graph/GraphOperations.h"
#include "textform/EdgeList.h"
#include "textform/Numbers.h"

#include <cstdlib>
#include <sstream>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::istringstream in(std::string(reinterpret_cast<const char*>(data), size));
    try {
        const rel::Graph g = rel::ReadEdgeList(in, "fuzz", 0.5, size % 7);
        if (rel::ConventionError(g)) std::abort();
    } catch (const rel::ConversionError& e) {
        if (std::string(e.what()).empty()) std::abort();
    }
    return 0;
}
