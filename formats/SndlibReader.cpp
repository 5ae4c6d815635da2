// SNDlib network files, native and XML: nodes, links and names. SNDlib gives no reliabilities;
// every link takes the common one (--p), and parallel links are merged like any others.
#include "formats/Readers.h"

#include "formats/RawGraph.h"
#include "formats/XmlReading.h"
#include "textform/Numbers.h"

#include <map>
#include <memory>
#include <sstream>
#include <string>

namespace rel {
namespace {

// Adds a node; refuses a repeated id and too many vertices.
void AddNode(RawGraph& raw, std::map<std::string, std::size_t>& index, const std::string& id,
             const std::string& where) {
    // Tested before anything is inserted, so the 65535th node still enters and the next one is
    // refused.
    if (raw.vertices.size() >= 65535)
        throw ConversionError(where + ": more than the 65535 vertices a graph may have");
    // The map gets the zero-based position that the push_back below fills, so this has to run
    // first; for a repeated id emplace leaves the earlier entry alone and returns false.
    if (!index.emplace(id, raw.vertices.size()).second)
        throw ConversionError(where + ": the node '" + ShowToken(id) + "' is declared twice");
    raw.vertices.push_back({id, std::nullopt, std::nullopt});
}

// Turns two node ids into positions in raw.vertices. Both nodes must have been added already, so a
// link that comes before its nodes is refused.
void AddLink(RawGraph& raw, const std::map<std::string, std::size_t>& index,
             const std::string& source, const std::string& target, std::size_t line,
             const std::string& where) {
    // Counts links as read: parallel ones are still separate entries here.
    if (raw.links.size() >= 4 * MaxFileLinks)
        throw ConversionError(where + ": more than " + std::to_string(4 * MaxFileLinks) + " links");
    const auto u = index.find(source), v = index.find(target);
    // When both ends are unknown the message names the source.
    if (u == index.end() || v == index.end())
        throw ConversionError(where + ": a link names the node '" +
                              ShowToken(u == index.end() ? source : target) +
                              "', which is not a node of the file");
    RawLink link;
    link.u = u->second;
    link.v = v->second;
    link.line = line;
    raw.links.push_back(link);
}

// Goes line by line with one piece of state: section is empty between sections and otherwise holds
// the name of the open one. Lines of sections other than NODES and LINKS are passed over until the
// closing bracket.
RawGraph ReadNative(std::string_view text, const std::string& name) {
    RawGraph raw;
    std::map<std::string, std::size_t> index;
    std::istringstream in{std::string(text)};
    std::string section;
    std::size_t number = 0;
    for (std::string line; std::getline(in, line);) {
        ++number;
        const std::string where = name + ":" + std::to_string(number);
        if (const auto hash = line.find('#'); hash != std::string::npos) line.erase(hash);
        std::istringstream fields(line);
        std::string first;
        // Blank lines, lines that held just a comment and "?" header lines are dropped here,
        // before they could be taken for a section name or an entry.
        if (!(fields >> first) || first.starts_with("?")) continue;
        if (section.empty()) {
            std::string open;
            // The bracket must be a token of its own: "NODES (" opens a section, while "NODES("
            // leaves open empty and is refused.
            fields >> open;
            if (open != "(") throw ConversionError(where + ": expected a section, as 'NODES ('");
            section = first;
            continue;
        }
        // A section ends where ")" is the first token of a line; the brackets inside a link entry
        // come after its id and do not count.
        if (first == ")") {
            section.clear();
            continue;
        }
        if (section == "NODES") {
            AddNode(raw, index, first, where);
        } else if (section == "LINKS") {
            // L1 ( Aachen Koeln ) ...
            std::string open, source, target, close;
            // The link's id is already in first and is not kept. On a line that is too short the
            // missing fields stay empty, so the bracket test below refuses it.
            fields >> open >> source >> target >> close;
            if (open != "(" || close != ")")
                throw ConversionError(where + ": expected 'link ( source target ) ...'");
            AddLink(raw, index, source, target, number, where);
        }
    }
    if (!section.empty())
        throw ConversionError(name + ": the section " + section + " is never closed");
    return raw;
}

// Pulls one XML node at a time. A link's ends are gathered from the text inside it and the link is
// added at its end tag, so element, inLink, source and target carry over between turns of the
// loop.
RawGraph ReadXml(std::string_view text, const std::string& name) {
    const XmlReader reader(text);
    if (!reader) throw ConversionError(name + ": cannot read the XML");
    RawGraph raw;
    std::map<std::string, std::size_t> index;
    std::string element, source, target, nodeId;
    std::size_t linkLine = 0;
    bool root = true, inLink = false;
    for (;;) {
        const int status = xmlTextReaderRead(reader.get());
        // Read before the status is tested, so that a parse error also gets a line; a negative
        // number would wrap to a huge one in std::size_t.
        const std::size_t line =
            std::size_t(std::max(0, xmlTextReaderGetParserLineNumber(reader.get())));
        const std::string where = name + ":" + std::to_string(line);
        if (status < 0) {
            throw ConversionError(where + ": " +
                                  XmlMessage(xmlGetLastError(), "not well-formed XML"));
        }
        if (status == 0) break;
        const int type = xmlTextReaderNodeType(reader.get());
        const std::string local = XmlText(xmlTextReaderConstLocalName(reader.get()));
        if (type == XML_READER_TYPE_ELEMENT) {
            if (root && local != "network")
                throw ConversionError(where + ": not an SNDlib network: the root element is <" +
                                      ShowToken(local) + ">");
            root = false;
            element = local;
            if (local == "node") {
                // The caller owns the string that libxml returns: it is copied and freed before
                // AddNode, which may throw.
                xmlChar* id = xmlTextReaderGetAttribute(reader.get(), BAD_CAST "id");
                if (!id) throw ConversionError(where + ": a node without an id");
                const std::string text = XmlText(id);
                xmlFree(id);
                AddNode(raw, index, text, where);
            } else if (local == "link") {
                inLink = true;
                // Kept because the link is added only at its end tag, which may be lines further
                // down, while messages should point to where it starts.
                linkLine = line;
                source.clear();
                target.clear();
            }
        } else if (type == XML_READER_TYPE_TEXT && inLink) {
            // Appended, since a comment inside the element splits its text into several nodes.
            // Text of source and target elements outside a link never gets here.
            if (element == "source") source += XmlText(xmlTextReaderConstValue(reader.get()));
            if (element == "target") target += XmlText(xmlTextReaderConstValue(reader.get()));
        } else if (type == XML_READER_TYPE_END_ELEMENT) {
            if (local == "link") {
                AddLink(raw, index, source, target, linkLine,
                        name + ":" + std::to_string(linkLine));
                inLink = false;
            }
            // Without this, stray text after </source> would still be added to the source.
            element.clear();
        }
    }
    if (root) throw ConversionError(name + ": the file is empty");
    return raw;
}

} // namespace

GraphFile ReadSndlib(std::string_view text, const std::string& name,
                     const GraphReadOptions& options) {
    if (text.empty()) throw ConversionError(name + ": the file is empty");
    // XmlReader passes the size to libxml as an int, which a longer text would overflow.
    if (text.size() > std::size_t(INT32_MAX))
        throw ConversionError(name + ": the file is too large");
    std::size_t first = 0;
    while (first < text.size() && std::isspace(static_cast<unsigned char>(text[first]))) ++first;
    // The first character that is not a space decides: "<?xml" goes to ReadXml, "?SNDlib" to
    // ReadNative. Text of spaces alone counts as native.
    const bool xml = first < text.size() && text[first] == '<';
    // SNDlib has no reliabilities: every link takes the common one.
    return BuildGraphFile(xml ? ReadXml(text, name) : ReadNative(text, name), name, options);
}

} // namespace rel
