// What a terminal the user writes stands for: the one rule of the command line, batch lines and
// the window (Python takes the graph's own vertex objects and needs none).
#pragma once

#include "formats/GraphFiles.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace rel {

// The reading of a terminal token against a graph file:
//   "#12"   is the vertex numbered 12, whatever the names;
//   "@Rome" is the vertex named Rome, whatever the numbers;
//   any other token is a name where one vertex has it, else a number. A token that is the name
//   of one vertex and the number of another is refused with both readings named, and so is a
//   name that several vertices share: a terminal never means one of two vertices silently.
// Exactly one of the fields is set: vertex (found by name), number (the digits to read as a
// vertex number, with the caller's own syntax and messages) or refusal (a message without the
// option's name, e.g. "'1' is the name of vertex #2 and the number of vertex #1: write @1 for
// the name, #1 for the number").
struct TerminalReading {
    std::optional<std::uint16_t> vertex;
    std::optional<std::string> number;
    std::optional<std::string> refusal;
};
TerminalReading ReadTerminal(const GraphFile& file, std::string_view token);
// The same against names and shared names kept apart from a file, for a graph of n vertices.
TerminalReading ReadTerminal(const std::vector<std::string>& names,
                             const std::map<std::string, std::vector<std::uint16_t>>& sharedNames,
                             std::size_t n, std::string_view token);

// Splits a list of terminals at commas; a field in double quotes may hold commas, and "" in it
// is one quote ("\"Westnet, Salt Lake City\",Denver"). Spaces around a field are dropped.
// Throws ConversionError for a quote left open or text after a closing quote.
std::vector<std::string> SplitTerminalList(std::string_view list);

} // namespace rel
