// The text layer: a graph read from three texts shows and reads back the same; a number that
// reads formats to 15 digits and reads back to that rounding.
#include "textform/GraphText.h"
#include "textform/Numbers.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    // KAO, FO and the reliability, separated by newlines; the first byte picks the separator.
    if (input.empty()) return 0;
    const char separator = input[0] & 1 ? ',' : '.';
    std::string_view rest = input.substr(1);
    std::string_view parts[3];
    for (auto& part : parts) {
        const auto cut = rest.find('\n');
        part = rest.substr(0, cut);
        rest = cut == std::string_view::npos ? std::string_view() : rest.substr(cut + 1);
    }
    try {
        const rel::Graph g = rel::ReadGraphText(parts[0], parts[1], parts[2], separator);
        const rel::Graph again = rel::ReadGraphText(rel::ShowGraphText(g.KAO),
                                                    rel::ShowGraphText(g.FO), parts[2], separator);
        if (!(again == g)) std::abort();
        (void)rel::CheckGraph(g);
    } catch (const rel::ConversionError&) {}
    try {
        const double value = rel::ParseFloat(parts[2], separator);
        const std::string shown = rel::FormatGeneral(value, separator);
        const double back = rel::ParseFloat(shown, separator);
        char rounded[64];
        std::snprintf(rounded, sizeof rounded, "%.15g", value);
        if (back != std::strtod(rounded, nullptr)) std::abort();
    } catch (const rel::ConversionError&) {}
    return 0;
}
