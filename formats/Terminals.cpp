/*
 * Turns the terminals a user typed into vertices, and splits a typed list into such tokens. A
 * token's prefix is looked at first, then the names, then the numbering; a name is resolved here,
 * while digits go back as text for the caller to parse. Ambiguity comes back as a refusal message,
 * whereas a badly quoted list throws. Splitting and reading are independent: the caller passes
 * each field on.
 */
#include "formats/Terminals.h"

#include "textform/Numbers.h"

#include <charconv>

namespace rel {
namespace {

// The vertex number a token is, when it is all digits and from 1 to n.
std::optional<std::uint16_t> PlainNumber(std::string_view token, std::size_t n) {
    // from_chars takes no sign or leading space, and the end test rejects '12a'. Zero is rejected
    // too, which frees it to mean "no number" in ReadTerminal.
    unsigned value = 0;
    const auto [end, error] = std::from_chars(token.data(), token.data() + token.size(), value);
    if (token.empty() || error != std::errc() || end != token.data() + token.size() || value < 1 ||
        value > n)
        return std::nullopt;
    return std::uint16_t(value);
}

std::string Vertex(std::uint16_t v) {
    return "#" + std::to_string(v);
}

std::string Quoted(std::string_view token) {
    return "'" + ShowToken(token) + "'";
}

} // namespace

TerminalReading ReadTerminal(const GraphFile& file, std::string_view token) {
    // KAO has one entry more than there are vertices: 6 entries mean 5 vertices. The empty case is
    // split off because 0 - 1 would wrap.
    return ReadTerminal(file.names, file.sharedNames,
                        file.graph.KAO.empty() ? 0 : file.graph.KAO.size() - 1, token);
}

TerminalReading ReadTerminal(const std::vector<std::string>& names,
                             const std::map<std::string, std::vector<std::uint16_t>>& sharedNames,
                             std::size_t n, std::string_view token) {
    // The digits are not checked here. Since this comes before the names, a vertex called '#1' is
    // reached as '@#1'.
    if (token.starts_with('#')) return {std::nullopt, std::string(token.substr(1)), std::nullopt};
    const bool nameOnly = token.starts_with('@');
    const std::string_view name = nameOnly ? token.substr(1) : token;

    std::optional<std::uint16_t> named;
    for (std::size_t v = 0; v < names.size(); ++v)
        if (!names[v].empty() && names[v] == name) named = std::uint16_t(v + 1);
    const auto shared = sharedNames.find(std::string(name));
    // 0: not a vertex number.
    const std::uint16_t number = nameOnly ? 0 : PlainNumber(token, n).value_or(0);

    // Must come before the use of named, which holds just one vertex even if several match.
    if (shared != sharedNames.end()) {
        std::string message =
            Quoted(name) + " names " + std::to_string(shared->second.size()) + " vertices:";
        for (std::size_t i = 0; i < shared->second.size(); ++i)
            message += (i ? ", " : " ") + Vertex(shared->second[i]);
        if (number) message += ", and is the number of vertex " + Vertex(number);
        return {std::nullopt, std::nullopt, message + ": write #N for the one you mean"};
    }
    // A vertex 3 that is named '3' is no conflict, as both readings agree.
    if (named && number && *named != number)
        return {std::nullopt, std::nullopt,
                Quoted(name) + " is the name of vertex " + Vertex(*named) +
                    " and the number of vertex " + Vertex(number) + ": write @" + ShowToken(name) +
                    " for the name, #" + ShowToken(name) + " for the number"};
    if (named) return {named, std::nullopt, std::nullopt};
    if (nameOnly) return {std::nullopt, std::nullopt, "no vertex is called " + Quoted(name)};
    return {std::nullopt, std::string(token), std::nullopt};
}

// Empty fields are kept: '1,' gives '1' and '', and an empty list gives one empty field.
std::vector<std::string> SplitTerminalList(std::string_view list) {
    std::vector<std::string> fields;
    std::size_t i = 0;
    auto skipSpaces = [&] {
        while (i < list.size() && list[i] == ' ') ++i;
    };
    for (;;) {
        skipSpaces();
        std::string field;
        if (i < list.size() && list[i] == '"') {
            for (++i;; ++i) {
                if (i == list.size())
                    throw ConversionError("a quote is left open in " + Quoted(list));
                if (list[i] == '"') {
                    // Two quotes add one to the field: this step and the loop's own pass both, so
                    // "a""b" in quotes reads as a"b.
                    if (i + 1 < list.size() && list[i + 1] == '"') {
                        field += '"';
                        ++i;
                        continue;
                    }
                    ++i;
                    break;
                }
                field += list[i];
            }
            skipSpaces();
            if (i < list.size() && list[i] != ',')
                throw ConversionError("text after a closing quote in " + Quoted(list));
        } else {
            // A quote that does not start the field is an ordinary character here.
            const std::size_t comma = std::min(list.find(',', i), list.size());
            field = std::string(list.substr(i, comma - i));
            while (!field.empty() && field.back() == ' ') field.pop_back();
            i = comma;
        }
        fields.push_back(field);
        if (i >= list.size()) return fields;
        ++i; // the comma
    }
}

} // namespace rel
