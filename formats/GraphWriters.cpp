// GraphML, GML and DOT written by hand: every byte is ours, whatever the locale, and names are
// escaped for each format (or refused where the format cannot hold them).
#include "formats/RawGraph.h"
#include "formats/Readers.h"

#include "graph/GraphOperations.h"
#include "textform/Numbers.h"

#include <algorithm>
#include <set>
#include <stdexcept>

namespace rel {
namespace {

// Whether text is UTF-8 of characters XML may hold (no surrogates, U+FFFE or U+FFFF).
bool IsXmlText(const std::string& text) {
    // Decodes one character per round: the lead byte gives the length, the following bytes add six
    // bits each, and the code point is then checked. Control characters pass here; CheckNames has
    // already refused those it does not allow.
    for (std::size_t i = 0; i < text.size();) {
        const auto c = static_cast<unsigned char>(text[i]);
        std::size_t length = c < 0x80         ? 1
                             : (c >> 5) == 6  ? 2
                             : (c >> 4) == 14 ? 3
                             : (c >> 3) == 30 ? 4
                                              : 0;
        // Length 0 marks a byte that cannot start a character, such as a stray continuation byte.
        // The second test catches a character cut off at the end of the text.
        if (length == 0 || i + length > text.size()) return false;
        // The shift leaves the payload bits of the lead byte: 0x1F for length 2, 0x0F for 3, 0x07
        // for 4. The bytes C3 A9 give 3, then 3 << 6 | 0x29 = 0xE9.
        std::uint32_t code = length == 1 ? c : c & (0x7F >> length);
        for (std::size_t k = 1; k < length; ++k) {
            const auto next = static_cast<unsigned char>(text[i + k]);
            if ((next >> 6) != 2) return false;
            code = code << 6 | (next & 0x3F);
        }
        // The smallest code that needs each length, indexed by length. C0 80 decodes to 0, below
        // 0x80, and is refused as an overlong form.
        const std::uint32_t least[] = {0, 0, 0x80, 0x800, 0x10000};
        if (code < least[length] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF) ||
            code == 0xFFFE || code == 0xFFFF)
            return false;
        i += length;
    }
    return true;
}

// Names that would not come back from a file are refused: two alike, a NUL or another control
// character that the formats cannot hold, and, in XML, bytes that are not UTF-8. An empty name is
// a vertex without one, written without the attribute (and read back so).
void CheckNames(const std::vector<std::string>& names, bool xml = false) {
    std::set<std::string> seen;
    for (std::size_t v = 0; v < names.size(); ++v) {
        const std::string& name = names[v];
        if (name.empty()) continue;
        if (!seen.insert(name).second)
            throw std::invalid_argument("two vertices are called '" + ShowToken(name) +
                                        "': names must tell the vertices apart");
        // The unsigned type matters: with a signed char, the bytes of UTF-8 text from 0x80 up
        // would be negative and count as control characters.
        for (unsigned char c : name)
            if (c < 0x20 && c != '\t' && c != '\n' && c != '\r')
                throw std::invalid_argument("the name '" + ShowToken(name) +
                                            "' holds a control character a file cannot keep");
        if (xml && !IsXmlText(name))
            throw std::invalid_argument("the name '" + ShowToken(name) +
                                        "' is not UTF-8 text, which GraphML needs");
    }
}

// Works in a single pass, so the ampersands it inserts are not escaped again. Line breaks and tabs
// become character references because an XML parser turns a raw carriage return into a line feed
// and may normalize whitespace in attributes.
std::string XmlEscape(const std::string& text) {
    std::string out;
    for (char c : text) {
        switch (c) {
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        case '"':
            out += "&quot;";
            break;
        case '\n':
            out += "&#10;";
            break;
        case '\r':
            out += "&#13;";
            break;
        case '\t':
            out += "&#9;";
            break;
        default:
            out += c;
        }
    }
    return out;
}

// GML and DOT strings: "..." with the quote (and, for GML, the ampersand) escaped.
std::string GmlEscape(const std::string& text) {
    // The ampersand is escaped as well so that a name spelled &quot; is written as &amp;quot; and
    // does not come back as a quote.
    std::string out;
    for (char c : text) {
        if (c == '&')
            out += "&amp;";
        else if (c == '"')
            out += "&quot;";
        else
            out += c;
    }
    return out;
}

// A backslash starts an escape in a DOT string, so it is doubled like a quote is prefixed: a\b
// becomes a\\b. A line break becomes the two characters \n, and the raw one is skipped.
std::string DotEscape(const std::string& text) {
    std::string out;
    for (char c : text) {
        if (c == '"' || c == '\\') out += '\\';
        if (c == '\n') {
            out += "\\n";
            continue;
        }
        out += c;
    }
    return out;
}

} // namespace

// Builds the text in the order in which GraphMLReader needs it: the keys come before the graph,
// because the reader looks them up as soon as a node or an edge closes.
std::string WriteGraphML(const GraphFile& file, const std::string& pAttribute) {
    CheckNames(file.names, true);
    const Graph& G = file.graph;
    // KAO has one entry more than there are vertices, so it must not be empty, or the subtraction
    // would wrap around.
    const std::size_t n = G.KAO.size() - 1;
    std::string text = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                       "<graphml xmlns=\"http://graphml.graphdrawing.org/xmlns\">\n";
    if (!file.names.empty())
        text += "  <key id=\"v_name\" for=\"node\" attr.name=\"name\" attr.type=\"string\"/>\n";
    const std::vector<WeightedEdge> edges = GraphEdges(G);
    // Declares an edge attribute. The data elements below refer to the same "e_" id, so the two
    // spellings must change together.
    auto key = [&](const std::string& attribute) {
        text += "  <key id=\"e_" + attribute + "\" for=\"edge\" attr.name=\"" + attribute +
                "\" attr.type=\"double\"/>\n";
    };
    if (!G.P.empty()) key(pAttribute);
    // The second key is declared when at least one edge is written by its failure probability,
    // which WriteLinkChance decides edge by edge.
    if (!G.P.empty() && std::any_of(edges.begin(), edges.end(), [](const WeightedEdge& e) {
            return WriteLinkChance(e).failure;
        }))
        key("unreliability");
    text += "  <graph id=\"G\" edgedefault=\"undirected\">\n";
    for (std::size_t v = 0; v < n; ++v) {
        // Ids run n0, n1, ... to match the plainIdPrefix of the reader, so a graph without names
        // comes back without names rather than with its ids as names.
        text += "    <node id=\"n" + std::to_string(v) + "\"";
        if (file.names.empty() || file.names[v].empty()) {
            text += "/>\n";
        } else {
            text += ">\n      <data key=\"v_name\">" + XmlEscape(file.names[v]) +
                    "</data>\n    </node>\n";
        }
    }
    for (const WeightedEdge& e : edges) {
        // The edges number vertices from 1 and the node ids count from 0, hence the subtraction.
        text += "    <edge source=\"n" + std::to_string(e.u - 1) + "\" target=\"n" +
                std::to_string(e.v - 1) + "\"";
        if (G.P.empty()) {
            text += "/>\n";
        } else {
            // Exactly one of the two attributes is written per edge, and the reader derives the
            // other value from its text.
            const WrittenChance chance = WriteLinkChance(e);
            text += ">\n      <data key=\"e_" + (chance.failure ? "unreliability" : pAttribute) +
                    "\">" + chance.text + "</data>\n    </edge>\n";
        }
    }
    text += "  </graph>\n</graphml>\n";
    return text;
}

// Ids count from 0 without a prefix, a form that BuildGraphFile also recognizes as plain numbering
// rather than names. Names go through CheckNames without the XML test, so bytes that are not UTF-8
// are let through.
std::string WriteGml(const GraphFile& file, const std::string& pAttribute) {
    CheckNames(file.names);
    const Graph& G = file.graph;
    const std::size_t n = G.KAO.size() - 1;
    std::string text = "Creator \"Reliability\"\ngraph\n[\n  directed 0\n";
    for (std::size_t v = 0; v < n; ++v) {
        text += "  node\n  [\n    id " + std::to_string(v) + "\n";
        if (!file.names.empty() && !file.names[v].empty())
            text += "    name \"" + GmlEscape(file.names[v]) + "\"\n";
        text += "  ]\n";
    }
    for (const WeightedEdge& e : GraphEdges(G)) {
        text += "  edge\n  [\n    source " + std::to_string(e.u - 1) + "\n    target " +
                std::to_string(e.v - 1) + "\n";
        if (!G.P.empty()) {
            // GML declares no attributes beforehand, so the choice between reliability and failure
            // probability can be made here, edge by edge.
            const WrittenChance chance = WriteLinkChance(e);
            text +=
                "    " + (chance.failure ? "unreliability" : pAttribute) + " " + chance.text + "\n";
        }
        text += "  ]\n";
    }
    text += "]\n";
    return text;
}

// The format is not read back, so the names do not pass through CheckNames: vertices are told
// apart by their numbers, from 1, and a name is just a label.
std::string WriteDot(const GraphFile& file, const std::string& pAttribute) {
    const Graph& G = file.graph;
    const std::size_t n = G.KAO.size() - 1;
    // Vertices by their own numbers; names as labels, which drawing tools show.
    std::string text = "graph {\n";
    for (std::size_t v = 1; v <= n; ++v) {
        text += "  " + std::to_string(v);
        if (!file.names.empty() && !file.names[v - 1].empty())
            text += " [label=\"" + DotEscape(file.names[v - 1]) + "\"]";
        text += ";\n";
    }
    for (const WeightedEdge& e : GraphEdges(G)) {
        text += "  " + std::to_string(e.u) + " -- " + std::to_string(e.v);
        // The reliability alone is written here, without the switch to "unreliability" that the
        // other two writers make.
        if (!G.P.empty()) text += " [" + pAttribute + "=" + FormatShortest(e.p) + "]";
        text += ";\n";
    }
    text += "}\n";
    return text;
}

} // namespace rel
