// What the two XML readers (GraphML, SNDlib) share of libxml2: its strings as std::string, its
// error messages as a line of ours, and a streaming reader over a file's text that never looks at
// the network.
#pragma once

#include <libxml/parser.h>
#include <libxml/xmlreader.h>

#include <memory>
#include <string>
#include <string_view>

namespace rel {

// A libxml string, or "" for none.
inline std::string XmlText(const xmlChar* text) {
    return text ? reinterpret_cast<const char*>(text) : "";
}

// libxml's message without its trailing newline, or fallback when there is none.
inline std::string XmlMessage(const xmlError* error, const char* fallback) {
    std::string message = error && error->message ? error->message : fallback;
    while (!message.empty() && (message.back() == '\n' || message.back() == ' '))
        message.pop_back();
    return message;
}

using XmlReader = std::unique_ptr<xmlTextReader, void (*)(xmlTextReaderPtr)>;

// A streaming reader over text: no network, libxml's own error printing off; extra flags add.
// libxml2 sets up its global tables (the character encodings among them) once, before any
// reader: two threads that reach that first set-up together (batch runs files on several)
// would each build them, and one set is lost.
inline XmlReader OpenXmlReader(std::string_view text, int extraFlags = 0) {
    static const bool initialised = [] {
        xmlInitParser();
        return true;
    }();
    (void)initialised;
    return {
        xmlReaderForMemory(text.data(), int(text.size()), nullptr, nullptr,
                           XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING | extraFlags),
        xmlFreeTextReader};
}

} // namespace rel
