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

// While it lives, libxml's generic error printing is off on this thread, and what was there
// before comes back after. Some faults (input in a character encoding that fails to convert)
// go to that printer whatever the reader's flags, so that a bad file put libxml's own lines on
// standard error beside our message. libxml keeps the printer per thread, so batch jobs reading
// files side by side each silence their own.
class QuietXmlErrors {
public:
    QuietXmlErrors() : printer_(xmlGenericError), context_(xmlGenericErrorContext) {
        xmlSetGenericErrorFunc(nullptr, &Ignore);
    }
    ~QuietXmlErrors() { xmlSetGenericErrorFunc(context_, printer_); }
    QuietXmlErrors(const QuietXmlErrors&) = delete;
    QuietXmlErrors& operator=(const QuietXmlErrors&) = delete;

private:
    static void Ignore(void*, const char*, ...) {}
    xmlGenericErrorFunc printer_;
    void* context_;
};

// A streaming reader over text: no network, libxml's own error printing off; extra flags add.
// libxml2 sets up its global tables (the character encodings among them) once, before any
// reader: two threads that reach that first set-up together (batch runs files on several)
// would each build them, and one set is lost. Empty (false) when libxml cannot start one.
// Precondition: used and destroyed on the thread that made it, and text outlives it.
class XmlReader {
public:
    explicit XmlReader(std::string_view text, int extraFlags = 0)
        : reader_(Open(text, extraFlags), xmlFreeTextReader) {}
    XmlReader(const XmlReader&) = delete;
    XmlReader& operator=(const XmlReader&) = delete;

    xmlTextReaderPtr get() const { return reader_.get(); }
    explicit operator bool() const { return bool(reader_); }

private:
    static xmlTextReaderPtr Open(std::string_view text, int extraFlags) {
        static const bool initialised = [] {
            xmlInitParser();
            return true;
        }();
        (void)initialised;
        return xmlReaderForMemory(text.data(), int(text.size()), nullptr, nullptr,
                                  XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING |
                                      extraFlags);
    }

    QuietXmlErrors quiet_; // first in, last out: silent for the reader's whole life
    std::unique_ptr<xmlTextReader, void (*)(xmlTextReaderPtr)> reader_;
};

} // namespace rel
