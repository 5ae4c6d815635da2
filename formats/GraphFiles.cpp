#include "formats/GraphFiles.h"

#include "graph/GraphOperations.h"
#include "textform/EdgeList.h"
#include "textform/GraphText.h"
#include "textform/Numbers.h"

#include <igraph/igraph.h>
#include <libxml/parser.h>
#include <libxml/tree.h>
#include <regex>
#include <set>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>

namespace rel {

namespace {

std::string Lower(std::string_view text) {
    std::string lower(text);
    for (char& c : lower) c = char(std::tolower(static_cast<unsigned char>(c)));
    return lower;
}

// igraph keeps its error handler and attribute table in globals and is built without thread
// safety, so every call into it holds this lock. Its errors are caught here, not aborted on.
std::mutex IgraphLock;
thread_local std::string IgraphMessage;

void CatchIgraphError(const char* reason, const char*, int, igraph_error_t) {
    if (IgraphMessage.empty()) IgraphMessage = reason ? reason : "unknown error";
    IGRAPH_FINALLY_FREE();
}
void CatchIgraphWarning(const char*, const char*, int) {}

class IgraphSession {
public:
    IgraphSession() : lock_(IgraphLock) {
        static std::once_flag once;
        std::call_once(once, [] { igraph_set_attribute_table(&igraph_cattribute_table); });
        igraph_set_error_handler(CatchIgraphError);
        igraph_set_warning_handler(CatchIgraphWarning);
        IgraphMessage.clear();
    }

    // Throws the library's message for a failed call.
    void Check(igraph_error_t code, const std::string& name) const {
        if (code == IGRAPH_SUCCESS) return;
        std::string message = IgraphMessage.empty() ? igraph_strerror(code) : IgraphMessage;
        IgraphMessage.clear();
        while (!message.empty() && (message.back() == '.' || message.back() == '\n'))
            message.pop_back();
        // The line the reader names goes where our own readers put it: "name:line: message".
        static const std::regex xmlLine("^Line ([0-9]+): (.*)$");
        static const std::regex gmlLine("^(.*) in GML file, line ([0-9]+)(.*)$");
        std::smatch match;
        if (std::regex_match(message, match, xmlLine))
            throw ConversionError(name + ":" + match[1].str() + ": " + match[2].str());
        if (std::regex_match(message, match, gmlLine))
            throw ConversionError(name + ":" + match[2].str() + ": " + match[1].str() +
                                  match[3].str());
        throw ConversionError(name + ": " + message);
    }

private:
    std::lock_guard<std::mutex> lock_;
};

struct IgraphGraph {
    igraph_t graph{};
    bool live = false;
    ~IgraphGraph() {
        if (live) igraph_destroy(&graph);
    }
    // The undirected graph of n vertices (numbered from 0) and these edges, in their order.
    igraph_error_t Create(const std::vector<WeightedEdge>& edges, std::size_t n) {
        igraph_vector_int_t ends;
        if (igraph_error_t code = igraph_vector_int_init(&ends, igraph_integer_t(2 * edges.size())))
            return code;
        for (std::size_t e = 0; e < edges.size(); ++e) {
            VECTOR(ends)[2 * e] = edges[e].u - 1;
            VECTOR(ends)[2 * e + 1] = edges[e].v - 1;
        }
        const igraph_error_t made =
            igraph_create(&graph, &ends, igraph_integer_t(n), IGRAPH_UNDIRECTED);
        igraph_vector_int_destroy(&ends);
        live = made == IGRAPH_SUCCESS;
        return made;
    }
};

struct FileCloser {
    void operator()(FILE* f) const {
        if (f) std::fclose(f);
    }
};

// The attribute names and types of one kind (vertex or edge) of an igraph graph.
std::map<std::string, igraph_attribute_type_t> Attributes(const igraph_t& g, bool edges) {
    igraph_strvector_t gn, vn, en;
    igraph_vector_int_t gt, vt, et;
    igraph_strvector_init(&gn, 0);
    igraph_strvector_init(&vn, 0);
    igraph_strvector_init(&en, 0);
    igraph_vector_int_init(&gt, 0);
    igraph_vector_int_init(&vt, 0);
    igraph_vector_int_init(&et, 0);
    std::map<std::string, igraph_attribute_type_t> result;
    if (igraph_cattribute_list(&g, &gn, &gt, &vn, &vt, &en, &et) == IGRAPH_SUCCESS) {
        const igraph_strvector_t& names = edges ? en : vn;
        const igraph_vector_int_t& types = edges ? et : vt;
        for (igraph_integer_t i = 0; i < igraph_strvector_size(&names); ++i)
            result[igraph_strvector_get(&names, i)] = igraph_attribute_type_t(VECTOR(types)[i]);
    }
    igraph_strvector_destroy(&gn);
    igraph_strvector_destroy(&vn);
    igraph_strvector_destroy(&en);
    igraph_vector_int_destroy(&gt);
    igraph_vector_int_destroy(&vt);
    igraph_vector_int_destroy(&et);
    return result;
}

// Vertex names that say nothing beyond the numbering are dropped.
void DropPlainNames(std::vector<std::string>& names, std::string_view prefix, std::size_t first) {
    for (std::size_t i = 0; i < names.size(); ++i)
        if (names[i] != std::string(prefix) + std::to_string(i + first)) return;
    names.clear();
}

// A graph from an igraph graph read from a GraphML or GML file.
GraphFile FromIgraph(const igraph_t& g, const std::string& name, const GraphReadOptions& options) {
    const igraph_integer_t n = igraph_vcount(&g), m = igraph_ecount(&g);
    if (n > 65535)
        throw ConversionError(name + ": " + std::to_string(n) +
                              " vertices, more than the 65535 a graph may have");
    if (2 * m > igraph_integer_t(MaxFOEntries))
        throw ConversionError(name + ": " + std::to_string(m) + " edges, more than the " +
                              std::to_string(MaxFOEntries / 2) + " a graph may have");
    GraphFile file;

    // Names: "name", then "label", then the file's own vertex ids.
    const auto vertexAttributes = Attributes(g, false);
    for (const char* key : {"name", "label", "id"}) {
        const auto type = vertexAttributes.find(key);
        if (type == vertexAttributes.end()) continue;
        std::vector<std::string> names;
        for (igraph_integer_t v = 0; v < n; ++v) {
            if (type->second == IGRAPH_ATTRIBUTE_STRING) {
                names.push_back(VAS(&g, key, v));
            } else if (type->second == IGRAPH_ATTRIBUTE_NUMERIC) {
                // GML ids are numbers.
                const double id = VAN(&g, key, v);
                if (!std::isfinite(id)) break;
                names.push_back(id == std::floor(id) && std::abs(id) < 1e15
                                    ? std::to_string(static_cast<long long>(id))
                                    : FormatShortest(id));
            }
        }
        // Names that do not tell every vertex apart are no names.
        const std::set<std::string> distinct(names.begin(), names.end());
        if (names.size() < std::size_t(n) || distinct.size() < names.size() ||
            distinct.contains(""))
            continue;
        file.names = std::move(names);
        // The ids that igraph writes (n0, n1, ... in GraphML, 0, 1, ... in GML) are no names.
        if (std::string_view(key) == "id")
            DropPlainNames(file.names, type->second == IGRAPH_ATTRIBUTE_STRING ? "n" : "", 0);
        break;
    }
    DropPlainNames(file.names, "", 1);
    auto vertexName = [&](igraph_integer_t v) {
        return file.names.empty() ? std::to_string(v + 1) : ShowToken(file.names[std::size_t(v)]);
    };
    auto edgeName = [&](igraph_integer_t e) {
        const igraph_integer_t u = IGRAPH_FROM(&g, e), v = IGRAPH_TO(&g, e);
        return "the edge " + vertexName(std::min(u, v)) + "-" + vertexName(std::max(u, v));
    };

    // Reliabilities from the chosen edge attribute, numeric or text.
    const auto edgeAttributes = Attributes(g, true);
    const auto pType = edgeAttributes.find(options.pAttribute);
    std::vector<std::optional<double>> p(static_cast<std::size_t>(m));
    std::size_t given = 0;
    for (igraph_integer_t e = 0; e < m; ++e) {
        if (pType == edgeAttributes.end()) break;
        double value = NAN;
        if (pType->second == IGRAPH_ATTRIBUTE_NUMERIC) {
            value = EAN(&g, options.pAttribute.c_str(), e);
            if (std::isnan(value)) continue;
        } else if (pType->second == IGRAPH_ATTRIBUTE_STRING) {
            const std::string text = EAS(&g, options.pAttribute.c_str(), e);
            if (text.empty()) continue;
            try {
                value = ParseFloat(text, '.');
            } catch (const ConversionError&) {
                throw ConversionError(name + ": " + edgeName(e) + " has " + options.pAttribute +
                                      " '" + ShowToken(text) + "', which is not a number");
            }
        } else {
            throw ConversionError(name + ": the edge attribute '" + ShowToken(options.pAttribute) +
                                  "' is not a number");
        }
        if (!(value >= 0.0 && value <= 1.0))
            throw ConversionError(name + ": " + edgeName(e) + " has the reliability " +
                                  FormatShortest(value) + ", outside [0, 1]");
        p[std::size_t(e)] = value;
        ++given;
    }
    if (given > 0 && given < std::size_t(m) && !options.defaultP) {
        igraph_integer_t e = 0;
        while (p[std::size_t(e)]) ++e;
        throw ConversionError(name + ": " + edgeName(e) + " has no attribute '" +
                              ShowToken(options.pAttribute) + "'");
    }
    file.perEdge = given > 0;

    std::vector<WeightedEdge> edges;
    std::map<std::pair<igraph_integer_t, igraph_integer_t>, igraph_integer_t> seen;
    for (igraph_integer_t e = 0; e < m; ++e) {
        const igraph_integer_t u = IGRAPH_FROM(&g, e), v = IGRAPH_TO(&g, e);
        if (u == v) throw ConversionError(name + ": " + edgeName(e) + " is a loop");
        if (!seen.emplace(std::pair{std::min(u, v), std::max(u, v)}, e).second)
            throw ConversionError(name + ": " + edgeName(e) + " is listed twice");
        edges.push_back({std::uint16_t(u + 1), std::uint16_t(v + 1),
                         p[std::size_t(e)].value_or(options.defaultP.value_or(0.0))});
    }
    file.graph = GraphFromEdges(std::size_t(n), edges);
    if (given == 0 && !options.defaultP) file.graph.P.clear();
    return file;
}

// igraph's GraphML reader makes a vertex of any id an edge names; a file that names a node
// it never declares is refused here, with the first such edge.
void CheckDeclaredNodes(const igraph_t& g, std::string_view text, const std::string& name) {
    if (!igraph_cattribute_has_attr(&g, IGRAPH_ATTRIBUTE_VERTEX, "id")) return;
    const std::unique_ptr<xmlDoc, void (*)(xmlDoc*)> doc(
        xmlReadMemory(text.data(), int(std::min<std::size_t>(text.size(), INT32_MAX)), nullptr,
                      nullptr, XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING),
        xmlFreeDoc);
    if (!doc) return;
    std::set<std::string> declared;
    const auto walk = [&](auto& self, xmlNode* node) -> void {
        for (; node; node = node->next) {
            if (node->type != XML_ELEMENT_NODE) continue;
            if (xmlStrcmp(node->name, BAD_CAST "node") == 0) {
                if (xmlChar* id = xmlGetProp(node, BAD_CAST "id")) {
                    declared.insert(reinterpret_cast<const char*>(id));
                    xmlFree(id);
                }
            }
            self(self, node->children);
        }
    };
    walk(walk, xmlDocGetRootElement(doc.get()));
    const igraph_integer_t m = igraph_ecount(&g);
    for (igraph_integer_t e = 0; e < m; ++e)
        for (const igraph_integer_t v : {IGRAPH_FROM(&g, e), IGRAPH_TO(&g, e)}) {
            const std::string id = VAS(&g, "id", v);
            if (!declared.contains(id))
                throw ConversionError(name + ": an edge names the vertex '" + ShowToken(id) +
                                      "', which is not a node of the file");
        }
}

GraphFile ReadWithIgraph(std::string_view text, GraphFormat format, const std::string& name,
                         const GraphReadOptions& options) {
    // igraph reads streams; an empty text is not a file it can open in memory.
    if (text.empty()) throw ConversionError(name + ": the file is empty");
    std::string copy(text);
    std::unique_ptr<FILE, FileCloser> in(fmemopen(copy.data(), copy.size(), "r"));
    if (!in) throw ConversionError("cannot read " + name);
    IgraphSession session;
    IgraphGraph g;
    const igraph_error_t code = format == GraphFormat::GraphML
                                    ? igraph_read_graph_graphml(&g.graph, in.get(), 0)
                                    : igraph_read_graph_gml(&g.graph, in.get());
    g.live = code == IGRAPH_SUCCESS;
    session.Check(code, name);
    if (format == GraphFormat::GraphML) CheckDeclaredNodes(g.graph, text, name);
    return FromIgraph(g.graph, name, options);
}

// The vertex count an edge list we wrote declares in its first line, "# vertices N", so that
// isolated vertices at the end come back; 0 without one.
std::size_t DeclaredVertices(std::string_view text) {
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
        std::erase_if(value, [](char c) { return c == ' ' || c == '\t'; });
        fields[key] = {value, number};
    }
    if (!fields.contains("kao") || !fields.contains("fo"))
        throw ConversionError(name + ": expected a KAO=... and an FO=... line");
    auto lineOf = [&](const char* key) { return name + ":" + std::to_string(fields[key].second); };
    GraphFile file;
    try {
        file.graph = ReadGraphText(fields["kao"].first, fields["fo"].first, "0", '.');
    } catch (const ConversionError& e) {
        throw ConversionError(lineOf("kao") + ": " + e.what());
    }
    file.graph.P.assign(file.graph.FO.size(), options.defaultP.value_or(0.0));
    if (fields.contains("p")) {
        massiv2 P;
        const std::string& values = fields["p"].first;
        std::size_t start = 0;
        while (!values.empty() && start <= values.size()) {
            const std::size_t comma = std::min(values.find(',', start), values.size());
            double p = 0;
            try {
                p = ParseFloat(std::string_view(values).substr(start, comma - start), '.');
            } catch (const ConversionError& e) {
                throw ConversionError(lineOf("p") + ": " + e.what());
            }
            if (!(p >= 0.0 && p <= 1.0))
                throw ConversionError(lineOf("p") + ": the reliability " + FormatShortest(p) +
                                      " is outside [0, 1]");
            P.push_back(p);
            start = comma + 1;
        }
        if (P.size() != file.graph.FO.size())
            throw ConversionError(lineOf("p") + ": " + std::to_string(P.size()) +
                                  " reliabilities for " + std::to_string(file.graph.FO.size()) +
                                  " FO entries");
        file.graph.P = std::move(P);
        file.perEdge = true;
    } else if (!options.defaultP) {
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

std::string WriteWithIgraph(const GraphFile& file, GraphFormat format,
                            const std::string& pAttribute) {
    const Graph& G = file.graph;
    const std::vector<WeightedEdge> edges = GraphEdges(G);
    IgraphSession session;
    IgraphGraph g;
    session.Check(g.Create(edges, G.KAO.size() - 1), "the graph");
    for (std::size_t v = 0; v < file.names.size(); ++v)
        session.Check(SETVAS(&g.graph, "name", igraph_integer_t(v), file.names[v].c_str()),
                      "the graph");
    // igraph writes numbers with 15 digits; the reliabilities go out as text with all the digits
    // they need and are retyped as numbers below, so that they read back to the same double.
    if (!G.P.empty())
        for (std::size_t e = 0; e < edges.size(); ++e)
            session.Check(SETEAS(&g.graph, pAttribute.c_str(), igraph_integer_t(e),
                                 FormatShortest(edges[e].p).c_str()),
                          "the graph");

    char* buffer = nullptr;
    std::size_t size = 0;
    FILE* out = open_memstream(&buffer, &size);
    if (!out) throw std::bad_alloc();
    igraph_error_t code = IGRAPH_SUCCESS;
    switch (format) {
    case GraphFormat::GraphML:
        code = igraph_write_graph_graphml(&g.graph, out, false);
        break;
    case GraphFormat::GML:
        code = igraph_write_graph_gml(&g.graph, out, IGRAPH_WRITE_GML_DEFAULT_SW, nullptr,
                                      "Reliability");
        break;
    default:
        code = igraph_write_graph_dot(&g.graph, out);
        break;
    }
    std::fclose(out);
    std::string text(buffer ? buffer : "", size);
    std::free(buffer);
    session.Check(code, "the graph");
    if (G.P.empty()) return text;
    switch (format) {
    case GraphFormat::GraphML: {
        const std::string key =
            "for=\"edge\" attr.name=\"" + pAttribute + "\" attr.type=\"string\"";
        if (const auto at = text.find(key); at != std::string::npos)
            text.replace(at + key.size() - 7, 6, "double");
        return text;
    }
    default: {
        // GML: '    p "0.5"', DOT: '    p="0.5"'.
        const std::regex quoted("^(\\s+" + pAttribute + (format == GraphFormat::GML ? " " : "=") +
                                    ")\"([-+.0-9eE]+)\"$",
                                std::regex::multiline);
        return std::regex_replace(text, quoted, "$1$2");
    }
    }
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
    const auto slash = path.rfind('/');
    if (dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash))
        return std::nullopt;
    const std::string extension = Lower(path.substr(dot + 1));
    if (extension == "txt" || extension == "edges" || extension == "el" || extension == "edgelist")
        return GraphFormat::EdgeList;
    if (extension == "kao" || extension == "kaofo") return GraphFormat::KaoFo;
    if (extension == "graphml" || extension == "xml") return GraphFormat::GraphML;
    if (extension == "gml") return GraphFormat::GML;
    if (extension == "dot" || extension == "gv") return GraphFormat::DOT;
    return std::nullopt;
}

std::optional<GraphFormat> FormatFromName(std::string_view name) {
    for (GraphFormat format : {GraphFormat::EdgeList, GraphFormat::KaoFo, GraphFormat::GraphML,
                               GraphFormat::GML, GraphFormat::DOT})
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
            if (start.starts_with("<")) return GraphFormat::GraphML;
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
        // Lines without p get a marker that no reliability can be, to tell them apart.
        constexpr double none = -1.0;
        std::istringstream in{std::string(text)};
        GraphFile file;
        file.graph =
            ReadEdgeList(in, name, none, std::max(options.vertices, DeclaredVertices(text)));
        massiv2& P = file.graph.P;
        const auto missing = std::size_t(std::count(P.begin(), P.end(), none));
        file.perEdge = missing < P.size();
        if (options.defaultP) {
            std::replace(P.begin(), P.end(), none, *options.defaultP);
        } else if (missing == P.size()) {
            P.clear();
        } else if (missing > 0) {
            // Read again without a default: the reader names the first line without p.
            std::istringstream again{std::string(text)};
            ReadEdgeList(again, name, std::nullopt, file.graph.KAO.size() - 1);
        }
        return file;
    }
    case GraphFormat::KaoFo:
        return ReadKaoFo(text, name, options);
    case GraphFormat::GraphML:
    case GraphFormat::GML:
        return ReadWithIgraph(text, format, name, options);
    case GraphFormat::DOT:
        break;
    }
    throw ConversionError(name + ": DOT files can be written but not read");
}

std::string WriteGraphFile(const GraphFile& file, GraphFormat format,
                           const std::string& pAttribute) {
    const Graph& G = file.graph;
    if (!IsAttributeName(pAttribute))
        throw std::invalid_argument("the attribute name '" + ShowToken(pAttribute) +
                                    "' is not a letter followed by letters, digits or _, or "
                                    "is name or id");
    std::string text;
    switch (format) {
    case GraphFormat::EdgeList: {
        text = "# vertices " + std::to_string(G.KAO.size() - 1) + "\n# u v p\n";
        for (const WeightedEdge& e : GraphEdges(G)) {
            text += std::to_string(e.u) + ' ' + std::to_string(e.v);
            if (!G.P.empty()) text += ' ' + FormatShortest(e.p);
            text += '\n';
        }
        return text;
    }
    case GraphFormat::KaoFo: {
        text = "KAO=" + ShowGraphText(G.KAO) + "\nFO=" + ShowGraphText(G.FO) + '\n';
        if (!G.P.empty()) {
            text += "P=";
            for (std::size_t j = 0; j < G.P.size(); ++j)
                text += (j ? "," : "") + FormatShortest(G.P[j]);
            text += '\n';
        }
        return text;
    }
    default:
        return WriteWithIgraph(file, format, pAttribute);
    }
}

std::optional<std::uint16_t> FindVertex(const GraphFile& file, std::string_view token) {
    const std::size_t n = file.graph.KAO.empty() ? 0 : file.graph.KAO.size() - 1;
    for (std::size_t v = 0; v < file.names.size(); ++v)
        if (file.names[v] == token) return std::uint16_t(v + 1);
    unsigned value = 0;
    const auto [ptr, ec] = std::from_chars(token.data(), token.data() + token.size(), value);
    if (ec != std::errc() || ptr != token.data() + token.size() || value < 1 || value > n)
        return std::nullopt;
    return std::uint16_t(value);
}

std::vector<std::pair<double, double>> GraphLayout(const Graph& G) {
    const std::vector<WeightedEdge> edges = GraphEdges(G);
    const std::size_t n = G.KAO.empty() ? 0 : G.KAO.size() - 1;
    std::vector<std::pair<double, double>> positions(n);
    if (n == 0) return positions;
    IgraphSession session;
    IgraphGraph g;
    session.Check(g.Create(edges, n), "the graph");
    igraph_rng_seed(igraph_rng_default(), 20261215);
    igraph_matrix_t layout;
    igraph_matrix_init(&layout, 0, 0);
    const igraph_error_t code =
        n <= 500
            ? igraph_layout_kamada_kawai(&g.graph, &layout, false, igraph_integer_t(50 * n), 0.0,
                                         double(n), nullptr, nullptr, nullptr, nullptr, nullptr)
            : igraph_layout_fruchterman_reingold(&g.graph, &layout, false, 500,
                                                 std::sqrt(double(n)), IGRAPH_LAYOUT_AUTOGRID,
                                                 nullptr, nullptr, nullptr, nullptr, nullptr);
    if (code == IGRAPH_SUCCESS)
        for (std::size_t v = 0; v < n; ++v)
            positions[v] = {MATRIX(layout, igraph_integer_t(v), 0),
                            MATRIX(layout, igraph_integer_t(v), 1)};
    igraph_matrix_destroy(&layout);
    session.Check(code, "the layout");
    return positions;
}

} // namespace rel
