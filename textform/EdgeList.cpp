/*
 * Turns edge-list text into checked links and, through them, into a graph. ReadEdgeLinks takes
 * bounded lines straight from the stream buffer, splits each into tokens, checks the ends and the
 * probability, then offers the link to a CheckedEdges, whose answer decides whether an error
 * follows. ReadEdgeList is the same pass over a fresh CheckedEdges, finished by Build. A bad line
 * ends the reading with a ConversionError, and links added before it stay in the caller's edges.
 */
#include "textform/EdgeList.h"

#include "graph/GraphOperations.h"
#include "textform/Numbers.h"

#include <algorithm>
#include <sstream>
#include <vector>

namespace rel {

std::size_t ReadEdgeLinks(std::istream& in, const std::string& name, std::optional<double> defaultP,
                          bool keepMissing, CheckedEdges& edges, std::optional<double> defaultQ) {
    std::string line;
    std::size_t number = 0, given = 0;

    // One line, at most MaxEdgeLineBytes long; false at the end of the input.
    auto nextLine = [&]() {
        line.clear();
        std::streambuf* buffer = in.rdbuf();
        if (!in.good() || !buffer) return false;
        for (;;) {
            const auto c = buffer->sbumpc();
            if (c == std::char_traits<char>::eof()) {
                // Reading through the buffer leaves the stream's state alone, so the flag is set
                // by hand for in.good() to stop the next call. A last line without a newline still
                // counts as a line; after a final newline nothing is left and the input ends.
                in.setstate(std::ios::eofbit);
                return !line.empty();
            }
            if (c == '\n') return true;
            // Tested before the append: a line of exactly MaxEdgeLineBytes passes and one more
            // byte throws, so memory stays bounded even if no newline comes. number is raised only
            // after the line is read, hence the + 1.
            if (line.size() == MaxEdgeLineBytes)
                throw ConversionError(name + ":" + std::to_string(number + 1) +
                                      ": the line is longer than " +
                                      std::to_string(MaxEdgeLineBytes >> 20) + " MiB");
            line.push_back(char(c));
        }
    };

    while (nextLine()) {
        // Blank and comment lines count too, so messages and tags match the lines of the input.
        ++number;
        auto fail = [&](const std::string& message) -> void {
            throw ConversionError(name + ":" + std::to_string(number) + ": " + message);
        };
        // The mark would otherwise stick to the first vertex number and fail its digit check.
        if (number == 1 && line.starts_with("\xEF\xBB\xBF")) line.erase(0, 3);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (const auto hash = line.find('#'); hash != std::string::npos) line.erase(hash);
        std::istringstream fields(line);
        std::vector<std::string> tokens;
        for (std::string token; fields >> token;) tokens.push_back(token);
        if (tokens.empty()) continue;
        if (tokens.size() < 2 || tokens.size() > 3) fail("expected 'u v' or 'u v p'");

        std::uint16_t ends[2];
        for (int i = 0; i < 2; ++i) {
            const std::string& token = tokens[std::size_t(i)];
            // Leading zeros are dropped so that the length test sees significant digits only:
            // "0000012" becomes "12". A token of zeros alone becomes "0" and gets its own message
            // below.
            const std::size_t digits = token.find_first_not_of('0');
            const std::string_view value = digits == std::string::npos
                                               ? std::string_view("0")
                                               : std::string_view(token).substr(digits);
            // The order matters: std::stoul runs only on one to five digits, so it can neither
            // overflow nor meet a non-number.
            if (token.empty() || value.size() > 5 ||
                token.find_first_not_of("0123456789") != std::string::npos ||
                std::stoul(std::string(value)) > 65535)
                fail("'" + ShowToken(token) + "' is not a vertex number from 1 to 65535");
            ends[i] = std::uint16_t(std::stoul(std::string(value)));
            if (ends[i] == 0) fail("vertices are numbered from 1");
        }

        // The p of the line, or why it has none.
        std::optional<double> p = defaultP, q = defaultQ;
        std::string pFault;
        if (tokens.size() == 3) {
            ++given;
            // p, or q=X for the failure probability; each gives the other by decimal subtraction.
            const bool failure = tokens[2].starts_with("q=");
            const std::string_view value = std::string_view(tokens[2]).substr(failure ? 2 : 0);
            try {
                const double x = ParseFloat(value, '.');
                // Written as a negated range so that a NaN would be refused as well.
                if (!(x >= 0.0 && x <= 1.0))
                    pFault =
                        std::string(failure ? "the failure probability " : "the reliability ") +
                        ShowToken(value) + " is outside [0, 1]";
                // For "q=1e-8" this gives q = 1e-8 and p = 0.99999999. Values set beside a pFault
                // are not passed on to edges.
                p = failure ? ComplementOfDecimal(value, '.') : x;
                q = failure ? x : ComplementOfDecimal(value, '.');
            } catch (const ConversionError& e) {
                pFault = e.what();
            }
        } else if (!defaultP && !keepMissing) {
            pFault = "no reliability: give one on the line or with --p";
        }

        // A refused link leaves edges as they were, so the faults are told in the order a
        // reader meets them on the line: the ends, then p, then the other edges.
        const LinkOutcome added = edges.Add(ends[0], ends[1], pFault.empty() ? p : std::nullopt,
                                            number, pFault.empty() ? q : std::nullopt);
        const auto pair = std::to_string(std::min(ends[0], ends[1])) + "-" +
                          std::to_string(std::max(ends[0], ends[1]));
        if (added.fault == LinkFault::Loop) fail("the edge " + pair + " is a loop");
        if (!pFault.empty()) fail(pFault);
        // The tag is the number handed to Add with the earlier link, which is how its line can be
        // named here.
        if (added.fault == LinkFault::Repeated)
            fail("the edge " + pair + " is listed twice (first on line " +
                 std::to_string(edges.Edges()[added.edge].tag) + ")");
        if (added.fault == LinkFault::TooMany)
            fail("too many edges: at most " + std::to_string(MaxFOEntries / 2));
    }
    // nextLine answers false for a failed stream just as for a finished one; this tells them
    // apart.
    if (in.bad()) throw ConversionError("cannot read " + name);
    return given;
}

Graph ReadEdgeList(std::istream& in, const std::string& name, std::optional<double> defaultP,
                   std::size_t vertices, std::optional<double> defaultQ) {
    CheckedEdges edges(false);
    // With keepMissing false, each link that reaches Build has a p of its own or defaultP.
    ReadEdgeLinks(in, name, defaultP, false, edges, defaultQ);
    return edges.Build(vertices, 0.0);
}

} // namespace rel
