/*
 * Turns graph text into a GraphFile and back, in the formats that can be read or written. A caller
 * can settle the format from the path, from a typed name, or from the text itself with
 * SniffFormat, and hands it to ReadGraphFile, which parses edge lists and KAO/FO text here and
 * passes GraphML, GML and SNDlib to their own readers. An empty P array stands for a graph without
 * reliabilities. WriteGraphFile is the way back; the vertex count it puts on an edge list's first
 * line is what DeclaredVertices looks for on reading.
 */
#include "formats/GraphFiles.h"

#include "formats/RawGraph.h"
#include "formats/Readers.h"
#include "graph/GraphOperations.h"
#include "textform/EdgeList.h"
#include "textform/GraphText.h"
#include "textform/Numbers.h"

#include <algorithm>
#include <charconv>
#include <map>
#include <regex>
#include <sstream>

namespace rel {

namespace {

std::string Lower(std::string_view text) {
    std::string lower(text);
    // tolower is undefined for a negative char, hence the cast; a byte of a UTF-8 letter may be
    // one.
    for (char& c : lower) c = char(std::tolower(static_cast<unsigned char>(c)));
    return lower;
}

// The vertex count an edge list we wrote declares in its first line, "# vertices N", so that
// isolated vertices at the end come back; 0 without one.
std::size_t DeclaredVertices(std::string_view text) {
    // The longest match is 21 bytes, so a search of the first 64 is enough and a large file is not
    // scanned. Six digits or more do not match and count as no declaration; # vertices 70000
    // matches and is cut to 65535.
    static const std::regex header("^(?:\xEF\xBB\xBF)?# vertices ([0-9]{1,5})\r?\n");
    std::match_results<std::string_view::const_iterator> match;
    if (!std::regex_search(text.begin(), text.begin() + std::min<std::size_t>(text.size(), 64),
                           match, header, std::regex_constants::match_continuous))
        return 0;
    return std::min<std::size_t>(std::stoul(match[1].str()), 65535);
}

// The KAO/FO text: "KAO=" and "FO=" lines, and an optional "P=" line; "#" lines are comments.
GraphFile ReadKaoFo(std::string_view text, const std::string& name,
                    const GraphReadOptions& options) {
    std::map<std::string, std::pair<std::string, std::size_t>> fields;
    std::istringstream in{std::string(text)};
    std::size_t number = 0;
    for (std::string line; std::getline(in, line);) {
        ++number;
        // A byte order mark can stand only at the start of the text; left in, it would become part
        // of the first key.
        if (number == 1 && line.starts_with("\xEF\xBB\xBF")) line.erase(0, 3);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        const auto first = line.find_first_not_of(" \t");
        if (first == std::string::npos || line[first] == '#') continue;
        const auto equals = line.find('=');
        const std::string key = Lower(
            line.substr(first, equals == std::string::npos ? std::string::npos : equals - first));
        if (equals == std::string::npos || (key != "kao" && key != "fo" && key != "p"))
            throw ConversionError(name + ":" + std::to_string(number) +
                                  ": expected KAO=..., FO=... or P=...");
        if (fields.contains(key))
            throw ConversionError(name + ":" + std::to_string(number) + ": a second " +
                                  line.substr(first, equals - first) + " line");
        std::string value = line.substr(equals + 1);
        // Blanks go before the value is split, so KAO=0, 2, 3 reads as 0,2,3.
        std::erase_if(value, [](char c) { return c == ' ' || c == '\t'; });
        fields[key] = {value, number};
    }
    if (!fields.contains("kao") || !fields.contains("fo"))
        throw ConversionError(name + ": expected a KAO=... and an FO=... line");
    auto lineOf = [&](const char* key) { return name + ":" + std::to_string(fields[key].second); };
    GraphFile file;
    try {
        // The "0" is only a reliability to satisfy the call; P is filled below from the defaults
        // or the P line.
        file.graph = ReadGraphText(fields["kao"].first, fields["fo"].first, "0", '.');
    } catch (const ConversionError& e) {
        throw ConversionError(lineOf("kao") + ": " + e.what());
    }
    file.graph.P.assign(file.graph.FO.size(), options.defaultP.value_or(0.0));
    // A default failure probability is stored as given instead of being recomputed from P: 1 -
    // 0.99999999 in doubles is not exactly 1e-8.
    if (options.defaultP && options.defaultQ)
        SetFailures(file.graph, massiv2(file.graph.FO.size(), *options.defaultQ));
    if (fields.contains("p")) {
        massiv2 P, Q;
        const std::string& values = fields["p"].first;
        std::size_t start = 0;
        // For 0.5,0.9 the tokens start at 0 and 4; the second finds no comma, ends at the size 7,
        // and start becomes 8, which ends the loop. With <=, a trailing comma yields one more,
        // empty token for ParseFloat rather than passing unseen.
        while (!values.empty() && start <= values.size()) {
            const std::size_t comma = std::min(values.find(',', start), values.size());
            double p = 0;
            const std::string_view token = std::string_view(values).substr(start, comma - start);
            try {
                p = ParseFloat(token, '.');
            } catch (const ConversionError& e) {
                throw ConversionError(lineOf("p") + ": " + e.what());
            }
            // Written as a negation so that NaN, for which both comparisons are false, is refused
            // as well.
            if (!(p >= 0.0 && p <= 1.0))
                throw ConversionError(lineOf("p") + ": the reliability " + FormatShortest(p) +
                                      " is outside [0, 1]");
            P.push_back(p);
            // Taken from the digits, not from p, so that a reliability close to 1 keeps its small
            // complement.
            Q.push_back(ComplementOfDecimal(token, '.'));
            start = comma + 1;
        }
        // One value for each FO entry, not for each edge: an edge stands in the lists of both its
        // ends, so five edges need ten values.
        if (P.size() != file.graph.FO.size())
            throw ConversionError(lineOf("p") + ": " + std::to_string(P.size()) +
                                  " reliabilities for " + std::to_string(file.graph.FO.size()) +
                                  " FO entries");
        file.graph.P = std::move(P);
        SetFailures(file.graph, std::move(Q));
        file.perEdge = true;
    } else if (!options.defaultP) {
        // Neither a P line nor a default: the zeros assigned above must not pass for
        // reliabilities.
        file.graph.P.clear();
    }
    // The arrays alone first (any reliability will do), then the file's own reliabilities.
    if (auto error = ConventionError(
            Graph{file.graph.KAO, file.graph.FO, massiv2(file.graph.FO.size(), 0.5)}))
        throw ConversionError(name + ": " + *error);
    if (file.perEdge) {
        if (auto error = ConventionError(file.graph))
            throw ConversionError(lineOf("p") + ": " + *error);
    }
    return file;
}

} // namespace

bool IsAttributeName(std::string_view name) {
    if (name.empty() || name == "name" || name == "id" ||
        !std::isalpha(static_cast<unsigned char>(name[0])))
        return false;
    return std::all_of(name.begin(), name.end(), [](char c) {
        return std::isalnum(static_cast<unsigned char>(c)) || c == '_';
    });
}

std::optional<GraphFormat> FormatFromPath(std::string_view path) {
    const auto dot = path.rfind('.');
    // A dot before the last slash belongs to a directory: runs.v2/net has no extension.
    const auto slash = path.rfind('/');
    if (dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash))
        return std::nullopt;
    const std::string extension = Lower(path.substr(dot + 1));
    if (extension == "txt" || extension == "edges" || extension == "el" || extension == "edgelist")
        return GraphFormat::EdgeList;
    if (extension == "kao" || extension == "kaofo") return GraphFormat::KaoFo;
    if (extension == "graphml") return GraphFormat::GraphML;
    // .xml is GraphML or SNDlib's XML: the text tells (SniffFormat).
    if (extension == "sndlib" || extension == "sndlib-xml") return GraphFormat::SNDlib;
    if (extension == "gml") return GraphFormat::GML;
    if (extension == "dot" || extension == "gv") return GraphFormat::DOT;
    return std::nullopt;
}

std::optional<GraphFormat> FormatFromName(std::string_view name) {
    // Compares against FormatName, so the spelling lives in one place; a format left out of this
    // list would not be recognised by name.
    for (GraphFormat format : {GraphFormat::EdgeList, GraphFormat::KaoFo, GraphFormat::GraphML,
                               GraphFormat::GML, GraphFormat::SNDlib, GraphFormat::DOT})
        if (Lower(name) == FormatName(format)) return format;
    return std::nullopt;
}

const char* FormatName(GraphFormat format) {
    switch (format) {
    case GraphFormat::EdgeList:
        return "edges";
    case GraphFormat::KaoFo:
        return "kaofo";
    case GraphFormat::GraphML:
        return "graphml";
    case GraphFormat::GML:
        return "gml";
    case GraphFormat::SNDlib:
        return "sndlib";
    case GraphFormat::DOT:
        return "dot";
    }
    return "?";
}

GraphFormat SniffFormat(std::string_view text) {
    if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
    // The first line that is not blank or a comment.
    std::size_t at = 0;
    while (at < text.size()) {
        const std::size_t end = std::min(text.find('\n', at), text.size());
        const std::string_view line = text.substr(at, end - at);
        const auto first = line.find_first_not_of(" \t\r");
        if (first != std::string_view::npos && line[first] != '#') {
            const std::string start = Lower(line.substr(first, 8));
            if (start.starts_with("kao") || start.starts_with("fo=") || start.starts_with("fo "))
                return GraphFormat::KaoFo;
            if (start.starts_with("?sndlib")) return GraphFormat::SNDlib;
            if (start.starts_with("<")) {
                // GraphML, or SNDlib's XML: the root element tells.
                const std::size_t root = text.find("<network", at);
                // Whichever root element comes first decides, since the other word may occur later
                // in the content; the first line is often only the XML declaration. With neither,
                // GraphML is assumed.
                const std::size_t graphml = text.find("<graphml", at);
                return root != std::string_view::npos &&
                               (graphml == std::string_view::npos || root < graphml)
                           ? GraphFormat::SNDlib
                           : GraphFormat::GraphML;
            }
            if (start.starts_with("graph") || start.starts_with("creator") ||
                start.starts_with("version"))
                return GraphFormat::GML;
            return GraphFormat::EdgeList;
        }
        at = end + 1;
    }
    return GraphFormat::EdgeList;
}

GraphFile ReadGraphFile(std::string_view text, GraphFormat format, const std::string& name,
                        const GraphReadOptions& options) {
    switch (format) {
    case GraphFormat::EdgeList: {
        // An SNDlib native file says so on its first line, whatever its extension.
        if (SniffFormat(text) == GraphFormat::SNDlib) return ReadSndlib(text, name, options);
        std::istringstream in{std::string(text)};
        CheckedEdges edges(options.mergeParallel);
        const std::size_t given =
            ReadEdgeLinks(in, name, options.defaultP, true, edges, options.defaultQ);
        GraphFile file;
        file.graph =
            edges.Build(std::max(options.vertices, DeclaredVertices(text)), 0.0, &file.links);
        file.note = MergeNote(edges.Parallel(), 0);
        // Merged defaults differ from the default: they are reliabilities of their own.
        file.perEdge = given > 0 || (edges.Parallel() > 0 && options.defaultP);
        // Reliabilities are given for all edges or for none: once one line has its own, a line
        // without one and without a default is an error at that line; if no line has any, P is
        // emptied.
        if (const CollectedEdge* missing = edges.FirstWithoutP()) {
            if (file.perEdge)
                throw ConversionError(name + ":" + std::to_string(missing->tag) +
                                      ": no reliability: give one on the line or with --p");
            file.graph.P.clear();
        }
        return file;
    }
    case GraphFormat::KaoFo:
        return ReadKaoFo(text, name, options);
    case GraphFormat::GraphML:
        return ReadGraphML(text, name, options);
    case GraphFormat::GML:
        return ReadGml(text, name, options);
    case GraphFormat::SNDlib:
        return ReadSndlib(text, name, options);
    case GraphFormat::DOT:
        break;
    }
    throw ConversionError(name + ": DOT files can be written but not read");
}

std::string WriteGraphFile(const GraphFile& file, GraphFormat format,
                           const std::string& pAttribute) {
    const Graph& G = file.graph;
    // Checked for each format, also those that write no attribute name, so a bad name is refused
    // whatever output is chosen.
    if (!IsAttributeName(pAttribute))
        throw std::invalid_argument("the attribute name '" + ShowToken(pAttribute) +
                                    "' is not a letter followed by letters, digits or _, or "
                                    "is name or id");
    std::string text;
    switch (format) {
    case GraphFormat::EdgeList: {
        // KAO has one entry more than there are vertices: 0,2,3,4,8,10 has six entries for five
        // vertices. Without this line, isolated vertices at the end would be lost on reading.
        text = "# vertices " + std::to_string(G.KAO.size() - 1) + "\n# u v p\n";
        for (const WeightedEdge& e : GraphEdges(G)) {
            text += std::to_string(e.u) + ' ' + std::to_string(e.v);
            if (!G.P.empty()) {
                // WriteLinkChance picks the side; with chance.failure the text is a failure
                // probability and needs the q= mark, or it would be read as a reliability.
                const WrittenChance chance = WriteLinkChance(e);
                text += (chance.failure ? " q=" : " ") + chance.text;
            }
            text += '\n';
        }
        return text;
    }
    case GraphFormat::KaoFo: {
        text = "KAO=" + ShowGraphText(G.KAO) + "\nFO=" + ShowGraphText(G.FO) + '\n';
        if (!G.P.empty()) {
            text += "P=";
            // One value per FO entry in FO's order, as ReadKaoFo demands.
            for (std::size_t j = 0; j < G.P.size(); ++j)
                text += (j ? "," : "") + FormatShortest(G.P[j]);
            text += '\n';
        }
        return text;
    }
    case GraphFormat::GraphML:
        return WriteGraphML(file, pAttribute);
    case GraphFormat::GML:
        return WriteGml(file, pAttribute);
    case GraphFormat::DOT:
        return WriteDot(file, pAttribute);
    case GraphFormat::SNDlib:
        break;
    }
    throw std::invalid_argument("SNDlib files can be read but not written");
}

} // namespace rel
