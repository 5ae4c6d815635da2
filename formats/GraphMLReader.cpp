// GraphML, read as a stream with libxml2's reader: counts are checked while the file is read,
// so a huge file is refused early, and no more than the graph is ever held.
#include "formats/Readers.h"

#include "formats/RawGraph.h"
#include "formats/XmlReading.h"
#include "textform/Numbers.h"

#include <libxml/entities.h>

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace rel {
namespace {

// Turns GraphML text into a checked graph. ReadGraphML makes one GraphMLReader, whose Read pulls
// parser events in a single loop: start tags open a node, edge, key or data element, text events
// gather its value, and end tags hand the result to FinishNode or FinishEdge. Nodes go straight
// into raw_, while edges wait in pending_ with the ids of their ends until the text is used up and
// ResolveLinks can look them up. BuildGraphFile then applies the naming, merging and default
// rules. Problems are reported as a ConversionError, with a line where one is known.
constexpr const char* GraphMLNamespace = "http://graphml.graphdrawing.org/xmlns";

// An attribute of the reader's current element, if present.
std::optional<std::string> Attribute(xmlTextReaderPtr reader, const char* attribute) {
    // libxml2 allocates this string for the caller, so it is copied and then freed. An attribute
    // that is present but empty gives "", not nullopt; the callers rely on the difference.
    xmlChar* value = xmlTextReaderGetAttribute(reader, BAD_CAST attribute);
    if (!value) return std::nullopt;
    std::string text = XmlText(value);
    xmlFree(value);
    return text;
}

// A <key> declaration, stored in keys_ under its id. Data elements refer to the id, whereas
// options and lookups use the attr.name.
struct Key {
    std::string domain;                  // node, edge, graph, all, ...
    std::string name;                    // attr.name
    std::optional<std::string> fallback; // <default>
};

// Reads one document and is then spent, since Read moves its members out. It holds a reference to
// the options and registers its own address with libxml2, so the options must outlive it and it
// must not be moved.
class GraphMLReader {
public:
    GraphMLReader(std::string_view text, const std::string& name, const GraphReadOptions& options)
        : name_(name), options_(options), reader_(text, XML_PARSE_COMPACT) {
        if (!reader_) throw ConversionError(name + ": cannot read the XML");
        xmlTextReaderSetStructuredErrorHandler(reader_.get(), &GraphMLReader::OnError, this);
    }

    RawGraph Read() {
        raw_.plainIdPrefix = "n";
        bool root = true;
        // Each depth is -1 while no such element is open, else the depth of its start tag, which
        // the matching end tag must have. In a usual file <graphml> is at 0, <graph> at 1, <node>
        // at 2 and its <data> at 3.
        int graphDepth = -1, nodeDepth = -1, edgeDepth = -1, dataDepth = -1, keyDepth = -1;
        int graphs = 0;
        std::string dataKey, dataText;
        std::optional<std::string> edgeSource, edgeTarget;
        bool edgeDirected = false;
        std::map<std::string, std::string> edgeData;
        std::map<std::string, std::string> nodeData;
        std::string keyId, defaultText;
        bool inDefault = false;
        bool directedDefault = false;
        for (;;) {
            // Returns 1 for a new node, 0 at the end of the text and a negative number on an
            // error; by then OnError has usually stored the reason.
            const int status = xmlTextReaderRead(reader_.get());
            if (status < 0) {
                const std::string reason = error_.empty() ? "not well-formed XML" : error_;
                // Nothing read yet: the text is no XML at all (GML, an edge list, ...).
                Fail(root ? "not a GraphML file: " + reason : reason);
            }
            if (status == 0) break;
            const int type = xmlTextReaderNodeType(reader_.get());
            const int depth = xmlTextReaderDepth(reader_.get());
            // The local name leaves out any prefix, so <g:node> is handled like <node>.
            const std::string local = XmlText(xmlTextReaderConstLocalName(reader_.get()));
            if (type == XML_READER_TYPE_ELEMENT) {
                // An element written <node/> produces no end event, so each branch below must
                // finish an empty element at once and leave its depth at -1.
                const bool empty = xmlTextReaderIsEmptyElement(reader_.get());
                if (root) {
                    root = false;
                    const std::string ns = XmlText(xmlTextReaderConstNamespaceUri(reader_.get()));
                    if (local != "graphml")
                        Fail("not a GraphML file: the root element is <" + ShowToken(local) +
                             ">, not <graphml>");
                    // A file that declares no namespace at all is accepted; only a different one
                    // is refused.
                    if (!ns.empty() && ns != GraphMLNamespace)
                        Fail("not a GraphML file: the namespace is '" + ShowToken(ns) + "', not " +
                             GraphMLNamespace);
                    continue;
                }
                if (local == "key" && depth == 1) {
                    // Missing parts get defaults: no "for" means all domains, and no "attr.name"
                    // means the id itself. <key id="p"/> thus declares an attribute p for nodes
                    // and edges alike.
                    keyId = Attribute(reader_.get(), "id").value_or("");
                    keys_[keyId] = {Attribute(reader_.get(), "for").value_or("all"),
                                    Attribute(reader_.get(), "attr.name").value_or(keyId),
                                    std::nullopt};
                    if (!empty) keyDepth = depth;
                } else if (local == "default" && keyDepth >= 0) {
                    inDefault = !empty;
                    defaultText.clear();
                    // An empty <default/> sets the fallback to "", which Value returns, unlike a
                    // key without a default, which it passes over.
                    if (empty) keys_[keyId].fallback = "";
                } else if (local == "graph") {
                    if (nodeDepth >= 0 || edgeDepth >= 0)
                        Fail("a graph nested in a node or an edge: nested graphs are not read");
                    if (++graphs > 1) Fail("a second <graph>: one graph per file is read");
                    // A missing edgedefault compares unequal to "directed", so such a graph counts
                    // as undirected.
                    directedDefault = Attribute(reader_.get(), "edgedefault") == "directed";
                    graphDepth = empty ? -1 : depth;
                } else if (local == "hyperedge") {
                    Fail("a hyperedge: only edges between two vertices are read");
                } else if (local == "node" && graphDepth >= 0 && depth == graphDepth + 1) {
                    const auto id = Attribute(reader_.get(), "id");
                    if (!id) Fail("a node without an id");
                    // Checked before the node is added: 65535 nodes pass and the next one is
                    // refused.
                    if (raw_.vertices.size() >= 65535)
                        Fail("more than the 65535 vertices a graph may have");
                    // The index stored is the position the push_back below will fill, counted from
                    // 0, so the two steps must stay together and in this order.
                    if (!index_.emplace(*id, raw_.vertices.size()).second)
                        Fail("the node id '" + ShowToken(*id) + "' is declared twice");
                    raw_.vertices.push_back({*id, std::nullopt, std::nullopt});
                    nodeData.clear();
                    nodeDepth = empty ? -1 : depth;
                    if (empty) FinishNode(nodeData);
                } else if (local == "edge" && graphDepth >= 0 && depth == graphDepth + 1) {
                    // Counts links as the file lists them, before BuildGraphFile merges parallels
                    // or drops loops, so a file can exceed this even if its final graph would be
                    // small.
                    if (raw_.links.size() + pending_.size() >= 4 * MaxFileLinks)
                        Fail("more than " + std::to_string(4 * MaxFileLinks) + " links");
                    edgeSource = Attribute(reader_.get(), "source");
                    edgeTarget = Attribute(reader_.get(), "target");
                    if (!edgeSource || !edgeTarget) Fail("an edge without a source or a target");
                    const auto directed = Attribute(reader_.get(), "directed");
                    // The edge's own "directed" attribute overrides the graph's edgedefault.
                    edgeDirected = directed ? *directed == "true" : directedDefault;
                    edgeData.clear();
                    // Kept from the start tag, because FinishEdge may run only at the end tag,
                    // which can be lines further down.
                    edgeLine_ = NodeLine();
                    edgeDepth = empty ? -1 : depth;
                    if (empty) FinishEdge(*edgeSource, *edgeTarget, edgeDirected, edgeData);
                } else if (local == "data" && (nodeDepth >= 0 || edgeDepth >= 0) &&
                           depth == std::max(nodeDepth, edgeDepth) + 1) {
                    dataKey = Attribute(reader_.get(), "key").value_or("");
                    dataText.clear();
                    dataDepth = empty ? -1 : depth;
                    if (empty) (edgeDepth >= 0 ? edgeData : nodeData)[dataKey] = "";
                }
            } else if (type == XML_READER_TYPE_TEXT || type == XML_READER_TYPE_CDATA ||
                       type == XML_READER_TYPE_SIGNIFICANT_WHITESPACE ||
                       type == XML_READER_TYPE_WHITESPACE) {
                // One value may arrive in several pieces, for instance around a CDATA section or
                // an entity reference, so pieces are appended and stored only at the end tag.
                const std::string value = XmlText(xmlTextReaderConstValue(reader_.get()));
                if (dataDepth >= 0) dataText += value;
                if (inDefault) defaultText += value;
            } else if (type == XML_READER_TYPE_ENTITY_REFERENCE) {
                // Looked up before asking whether the text is wanted, so an entity that Entity
                // refuses stops the reading even outside <data> and <default>.
                const std::string value = Entity(local);
                if (dataDepth >= 0) dataText += value;
                if (inDefault) defaultText += value;
            } else if (type == XML_READER_TYPE_END_ELEMENT) {
                // The depth test keeps an element of the same name nested inside the data from
                // ending it early.
                if (local == "data" && depth == dataDepth) {
                    (edgeDepth >= 0 ? edgeData : nodeData)[dataKey] = dataText;
                    dataDepth = -1;
                } else if (local == "default" && inDefault) {
                    keys_[keyId].fallback = defaultText;
                    inDefault = false;
                } else if (local == "key" && depth == keyDepth) {
                    keyDepth = -1;
                } else if (local == "node" && depth == nodeDepth) {
                    FinishNode(nodeData);
                    nodeDepth = -1;
                } else if (local == "edge" && depth == edgeDepth) {
                    FinishEdge(*edgeSource, *edgeTarget, edgeDirected, edgeData);
                    edgeDepth = -1;
                } else if (local == "graph" && depth == graphDepth) {
                    graphDepth = -1;
                }
            }
        }
        if (root) Fail("the file is empty");
        if (graphs == 0) Fail("no <graph> in the file");
        // Edges may come before the nodes they join.
        ResolveLinks(raw_, std::move(pending_), index_, name_);
        // A member is not moved by a plain return, hence the explicit move; raw_ is not usable
        // afterwards.
        return std::move(raw_);
    }

private:
    // Called by libxml2 during xmlTextReaderRead, with the reader object passed back as self. It
    // only records the error; Read throws once the call has returned.
    static void OnError(void* self, xmlErrorPtr error) {
        auto* reader = static_cast<GraphMLReader*>(self);
        // The last error is the one that stopped the parser, which says most.
        if (!error || error->level < XML_ERR_ERROR) return;
        reader->error_ = XmlMessage(error, "XML error");
        reader->errorLine_ = std::size_t(error->line);
    }

    // The line of the current element (the parser itself may have read further).
    std::size_t NodeLine() {
        const xmlNodePtr node = xmlTextReaderCurrentNode(reader_.get());
        const long line = node ? xmlGetLineNo(node) : -1;
        // Without a usable line on the node, the parser's position serves instead. The max keeps a
        // negative result from turning into a huge unsigned number.
        return line > 0 ? std::size_t(line)
                        : std::size_t(std::max(0, xmlTextReaderGetParserLineNumber(reader_.get())));
    }

    [[noreturn]] void Fail(const std::string& message) {
        // A line recorded by OnError comes first, and 0 means unknown, in which case the message
        // carries no line.
        std::size_t line = errorLine_;
        if (!line) line = NodeLine();
        throw ConversionError(name_ + (line ? ":" + std::to_string(line) : "") + ": " + message);
    }

    // The text of an internal entity; anything else is refused rather than fetched or expanded
    // without bound.
    std::string Entity(const std::string& entity) {
        // The node's document, not xmlTextReaderCurrentDoc, which would hand the document over
        // to us to free.
        const xmlNodePtr node = xmlTextReaderCurrentNode(reader_.get());
        xmlDocPtr doc = node ? node->doc : nullptr;
        // With <!ENTITY half "0.5"> in the file's DTD, &half; inside a data element adds 0.5 to
        // its text.
        xmlEntityPtr found = doc ? xmlGetDocEntity(doc, BAD_CAST entity.c_str()) : nullptr;
        if (!found || found->etype != XML_INTERNAL_GENERAL_ENTITY)
            Fail("the entity &" + ShowToken(entity) + "; is not an internal entity of the file");
        const std::string content = XmlText(found->content);
        if (content.find_first_of("&<") != std::string::npos)
            Fail("the entity &" + ShowToken(entity) + "; refers to markup or other entities");
        return content;
    }

    // The value of an attribute for one element: its data, else its key's default.
    std::optional<std::string> Value(const std::map<std::string, std::string>& data,
                                     const char* domain, const std::string& attribute) const {
        // Keys are tried in the order of their ids, and the first match with data or a default
        // decides. With <key id="d0" for="edge" attr.name="p"/>, an edge's <data
        // key="d0">0.9</data> is stored under d0 and found here as p. Data under an undeclared key
        // is never found.
        for (const auto& [id, key] : keys_) {
            if (key.name != attribute || (key.domain != domain && key.domain != "all")) continue;
            if (const auto it = data.find(id); it != data.end()) return it->second;
            if (key.fallback) return key.fallback;
        }
        return std::nullopt;
    }

    // Must run before the next node is added, as it fills in the last vertex. A missing attribute
    // stays nullopt and an empty one stays "", leaving the choice of names to BuildGraphFile.
    void FinishNode(const std::map<std::string, std::string>& data) {
        RawVertex& v = raw_.vertices.back();
        v.name = Value(data, "node", "name");
        v.label = Value(data, "node", "label");
    }

    void FinishEdge(const std::string& source, const std::string& target, bool directed,
                    const std::map<std::string, std::string>& data) {
        RawLink link;
        link.line = edgeLine_;
        link.directed = directed;
        // The reliability attribute, else the failure probability "unreliability".
        auto text = Value(data, "edge", options_.pAttribute);
        // Empty text counts as no reliability, and a default on the reliability's key counts as
        // one, so it wins over the edge's own "unreliability". An edge with only unreliability 0.1
        // is read as q = 0.1, hence p = 0.9. When "unreliability" is itself the chosen attribute,
        // it is read as a reliability.
        const bool failure = (!text || text->empty()) && options_.pAttribute != "unreliability";
        if (failure) text = Value(data, "edge", "unreliability");
        if (text && !text->empty())
            if (auto fault = ReadLinkChance(*text, options_.pAttribute, failure, link))
                throw ConversionError(name_ + ":" + std::to_string(edgeLine_) + ": the edge " +
                                      ShowToken(source) + "-" + ShowToken(target) + *fault);
        // The link's u and v are still 0 here, and its p is unset if the edge gave no chance;
        // ResolveLinks fills in the ends and BuildGraphFile applies the default.
        pending_.push_back({source, target, link});
    }

    std::string name_;
    const GraphReadOptions& options_;
    XmlReader reader_;
    std::map<std::string, Key> keys_;
    // Node id to position in raw_.vertices; it also detects ids declared twice.
    std::map<std::string, std::size_t> index_;
    std::vector<PendingLink> pending_;
    RawGraph raw_;
    std::size_t edgeLine_ = 0;
    std::string error_;
    std::size_t errorLine_ = 0;
};

} // namespace

GraphFile ReadGraphML(std::string_view text, const std::string& name,
                      const GraphReadOptions& options) {
    if (text.empty()) throw ConversionError(name + ": the file is empty");
    // libxml2 takes the length of a text in memory as an int, so a longer one could not be passed
    // on whole.
    if (text.size() > std::size_t(INT32_MAX))
        throw ConversionError(name + ": the file is too large");
    return BuildGraphFile(GraphMLReader(text, name, options).Read(), name, options);
}

} // namespace rel
