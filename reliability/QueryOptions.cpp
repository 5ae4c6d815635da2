/*
 * Converts option values to text and back; parsing compares against the printed names, so each
 * spelling is written once.
 */
#include "reliability/QueryOptions.h"

namespace rel {

std::optional<Method> MethodFromName(std::string_view name) {
    // A method missing from this list still prints but is not recognised by name.
    for (Method m : {Method::Diagram, Method::Factoring, Method::Plain})
        if (name == MethodName(m)) return m;
    return std::nullopt;
}

const char* MethodName(Method method) {
    switch (method) {
    case Method::Diagram:
        return "diagram";
    case Method::Factoring:
        return "factoring";
    case Method::Plain:
        return "plain";
    }
    return "?";
}

std::optional<EdgeOrder> EdgeOrderFromName(std::string_view name) {
    for (EdgeOrder o : {EdgeOrder::Auto, EdgeOrder::Input})
        if (name == EdgeOrderName(o)) return o;
    return std::nullopt;
}

const char* EdgeOrderName(EdgeOrder order) {
    // Any value other than Input prints as "auto".
    return order == EdgeOrder::Input ? "input" : "auto";
}

} // namespace rel
