// The readers of the formats that go through the checked-graph builder (RawGraph.h). Each takes
// the whole text of a file called `name` and refuses with ConversionError "name:line: message".
#pragma once

#include "formats/GraphFiles.h"

#include <string>
#include <string_view>

namespace rel {

GraphFile ReadGraphML(std::string_view text, const std::string& name,
                      const GraphReadOptions& options);
GraphFile ReadGml(std::string_view text, const std::string& name, const GraphReadOptions& options);
// Native ("?SNDlib native format ...") or XML (<network xmlns="http://sndlib.zib.de/network">).
GraphFile ReadSndlib(std::string_view text, const std::string& name,
                     const GraphReadOptions& options);

// The texts of GraphML, GML and DOT files (GraphWriters.cpp); see WriteGraphFile.
std::string WriteGraphML(const GraphFile& file, const std::string& pAttribute);
std::string WriteGml(const GraphFile& file, const std::string& pAttribute);
std::string WriteDot(const GraphFile& file, const std::string& pAttribute);

} // namespace rel
