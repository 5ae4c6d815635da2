// How the tool's tables name a vertex: by its file's name where it has one of its own, else by
// its number; as a JSON value, as text and as a CSV field.
#pragma once

#include "formats/GraphFiles.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <string>

namespace cli {

inline nlohmann::json VertexValue(const rel::GraphFile& file, std::uint16_t v) {
    if (v > file.names.size() || file.names[v - 1].empty()) return v;
    return file.names[v - 1];
}

inline std::string VertexText(const rel::GraphFile& file, std::uint16_t v) {
    const nlohmann::json value = VertexValue(file, v);
    return value.is_number() ? value.dump() : value.get<std::string>();
}

// A field of a CSV line: quoted (with doubled quotes) where it holds a comma, a quote or a line
// break.
inline std::string CsvField(const std::string& text) {
    if (text.find_first_of(",\"\r\n") == std::string::npos) return text;
    std::string quoted = "\"";
    for (char c : text) quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
    return quoted + "\"";
}

} // namespace cli
