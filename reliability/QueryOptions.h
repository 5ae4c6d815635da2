// The names of the engine options, as the command line, batch lines and Python take them: one
// place, so that a new option or value is added once.
#pragma once

#include "reliability/CalcOptions.h"

#include <optional>
#include <string_view>

namespace rel {

// "diagram", "factoring" or "plain".
std::optional<Method> MethodFromName(std::string_view name);
const char* MethodName(Method method);

// "auto" or "input".
std::optional<EdgeOrder> EdgeOrderFromName(std::string_view name);
const char* EdgeOrderName(EdgeOrder order);

} // namespace rel
