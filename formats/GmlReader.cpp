// GML, read by a tokenizer of our own: keys, numbers, strings and [ ] lists, without recursion,
// so that deep nesting and huge files cost no stack and are refused while they are read.
#include "formats/Readers.h"

#include "formats/RawGraph.h"
#include "textform/Numbers.h"

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace rel {
namespace {

// Number is the catch-all kind: a word that starts with neither a letter nor "_" gets it, so "-3"
// and "+x" both do, and whoever uses the text has to parse it. For a string, text holds the
// decoded content without its quotes. End is the default, so an untouched token means the input is
// used up.
struct Token {
    enum Kind { Key, Number, String, Open, Close, End } kind = End;
    std::string text;
    std::size_t line = 0;
};

// A forward-only cursor with no way to put a token back, so a caller that has read "[" must hand
// over to code that expects to start after it. It keeps a view of the text and a reference to the
// name, and both must outlive it.
class GmlTokens {
public:
    GmlTokens(std::string_view text, const std::string& name) : text_(text), name_(name) {}

    // Once the text is used up, each further call returns End again, so callers may test for it at
    // whatever depth they are.
    Token Next() {
        for (;;) {
            while (at_ < text_.size() && IsSpace(text_[at_])) {
                if (text_[at_] == '\n') ++line_;
                ++at_;
            }
            if (at_ < text_.size() && text_[at_] == '#') {
                while (at_ < text_.size() && text_[at_] != '\n') ++at_;
                // The newline that ends the comment is left in place, so the blank-skipping loop
                // counts it and line numbers stay right. Going round again also handles several
                // comments in a row.
                continue;
            }
            break;
        }
        Token token;
        // Taken before the token is read, so a string that runs over several lines is reported at
        // the line where it opens.
        token.line = line_;
        if (at_ >= text_.size()) return token;
        const char c = text_[at_];
        if (c == '[' || c == ']') {
            ++at_;
            token.kind = c == '[' ? Token::Open : Token::Close;
            return token;
        }
        if (c == '"') {
            const std::size_t start = ++at_;
            while (at_ < text_.size() && text_[at_] != '"') {
                if (text_[at_] == '\n') ++line_;
                ++at_;
            }
            if (at_ >= text_.size()) Fail(token.line, "a string that is never closed");
            token.kind = Token::String;
            // Entities are decoded only after the closing quote is found; an &quot; inside the
            // string therefore cannot end it.
            token.text = Decode(text_.substr(start, at_ - start));
            ++at_;
            return token;
        }
        const std::size_t start = at_;
        // Brackets and quotes end a word even without a blank, so "graph[" gives the key and then
        // the bracket. The word has at least one character, because blanks, brackets and quotes
        // were dealt with above, and that makes reading text[0] valid.
        while (at_ < text_.size() && !IsSpace(text_[at_]) && text_[at_] != '[' &&
               text_[at_] != ']' && text_[at_] != '"')
            ++at_;
        token.text = std::string(text_.substr(start, at_ - start));
        const char first = token.text[0];
        // The cast matters for bytes above 0x7F: isalpha is undefined for negative values other
        // than EOF.
        token.kind = std::isalpha(static_cast<unsigned char>(first)) || first == '_'
                         ? Token::Key
                         : Token::Number;
        return token;
    }

    [[noreturn]] void Fail(std::size_t line, const std::string& message) const {
        throw ConversionError(name_ + ":" + std::to_string(line) + ": " + message);
    }

private:
    static bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

    // GML strings escape with HTML entities: &amp; &quot; &lt; &gt; &apos; and &#NNN;.
    static std::string Decode(std::string_view s) {
        // What is not a known entity stays as written: only its "&" is copied, and the scan goes
        // on with the next character.
        std::string out;
        for (std::size_t i = 0; i < s.size(); ++i) {
            if (s[i] != '&') {
                out += s[i];
                continue;
            }
            const std::size_t semi = s.find(';', i);
            // The longest code point, "&#1114111;", has its semicolon 9 places after the "&", so
            // it fits. A lone "&" with a semicolon much later in the text is kept as plain text.
            if (semi == std::string_view::npos || semi - i > 10) {
                out += s[i];
                continue;
            }
            const std::string_view entity = s.substr(i + 1, semi - i - 1);
            std::optional<unsigned long> code;
            if (entity == "amp")
                code = '&';
            else if (entity == "quot")
                code = '"';
            else if (entity == "lt")
                code = '<';
            else if (entity == "gt")
                code = '>';
            else if (entity == "apos")
                code = '\'';
            else if (entity.size() > 1 && entity[0] == '#') {
                unsigned long value = 0;
                bool ok = true;
                for (char d : entity.substr(1)) {
                    // The range is tested before multiplying, so value cannot overflow however
                    // many digits follow. A value that passes the limit with its last digit is
                    // caught by the check after the loop, which also refuses 0.
                    if (d < '0' || d > '9' || value > 0x10FFFF)
                        ok = false;
                    else
                        value = value * 10 + unsigned(d - '0');
                }
                if (ok && value > 0 && value <= 0x10FFFF) code = value;
            }
            if (!code) {
                out += s[i];
                continue;
            }
            // UTF-8 of the code point.
            const unsigned long v = *code;
            // For example &#233; is 0xE9 and takes the two-byte branch: 0xC0 | 3 gives 0xC3, and
            // 0x80 | 0x29 gives 0xA9.
            if (v < 0x80) {
                out += char(v);
            } else if (v < 0x800) {
                out += char(0xC0 | (v >> 6));
                out += char(0x80 | (v & 0x3F));
            } else if (v < 0x10000) {
                out += char(0xE0 | (v >> 12));
                out += char(0x80 | ((v >> 6) & 0x3F));
                out += char(0x80 | (v & 0x3F));
            } else {
                out += char(0xF0 | (v >> 18));
                out += char(0x80 | ((v >> 12) & 0x3F));
                out += char(0x80 | ((v >> 6) & 0x3F));
                out += char(0x80 | (v & 0x3F));
            }
            // The loop's own increment then steps past the semicolon. Decoded characters are not
            // looked at again, so "&amp;lt;" becomes "&lt;" and not "<".
            i = semi;
        }
        return out;
    }

    std::string_view text_;
    const std::string& name_;
    std::size_t at_ = 0, line_ = 1;
};

// A token as a message shows it.
std::string Shown(const Token& token) {
    switch (token.kind) {
    case Token::Open:
        return "'['";
    case Token::Close:
        return "']'";
    case Token::String:
        return "a string";
    case Token::End:
        return "the end of the file";
    default:
        return "'" + ShowToken(token.text) + "'";
    }
}

// Skips a value that is a list, after its "[": nested lists are counted, not recursed into.
void SkipList(GmlTokens& tokens, std::size_t line) {
    // Starts at 1 for the "[" the caller has already read. Contents are only split into tokens and
    // not checked as key-value pairs, though an unclosed string still fails. An unclosed list is
    // reported at the line passed in, as the end of the file would tell the user little.
    std::size_t depth = 1;
    while (depth > 0) {
        const Token token = tokens.Next();
        if (token.kind == Token::End) tokens.Fail(line, "a list that is never closed");
        if (token.kind == Token::Open) ++depth;
        if (token.kind == Token::Close) --depth;
    }
}

// The key-value pairs of one node or edge (scalars only; lists inside are skipped).
std::map<std::string, Token> ReadRecord(GmlTokens& tokens, std::size_t line) {
    // Reading starts after the record's "[" and consumes its "]", so the caller goes on with the
    // next item.
    std::map<std::string, Token> values;
    for (;;) {
        const Token key = tokens.Next();
        // A "]" ends the record only where a key may stand. After a key it falls to the last
        // branch below and is refused as a missing value.
        if (key.kind == Token::Close) return values;
        if (key.kind == Token::End) tokens.Fail(line, "a list that is never closed");
        if (key.kind != Token::Key) tokens.Fail(key.line, "expected a key, found " + Shown(key));
        const Token value = tokens.Next();
        if (value.kind == Token::Open) {
            // The key is not recorded, so a list given for "id" later counts as no id at all.
            SkipList(tokens, value.line);
        } else if (value.kind == Token::Number || value.kind == Token::String) {
            values.emplace(key.text, value); // the first of a repeated key counts
        } else if (value.kind == Token::Key) {
            tokens.Fail(value.line, "the key " + ShowToken(key.text) + " has the value '" +
                                        ShowToken(value.text) +
                                        "', which is not a number, a string or a list");
        } else {
            tokens.Fail(value.line, "the key " + ShowToken(key.text) + " has no value");
        }
    }
}

} // namespace

GraphFile ReadGml(std::string_view text, const std::string& name, const GraphReadOptions& options) {
    if (text.empty()) throw ConversionError(name + ": the file is empty");
    GmlTokens tokens(text, name);
    RawGraph raw;
    // Edges wait here under the id texts of their ends, since a file may list an edge before its
    // nodes. They are resolved once the whole file has been read.
    std::vector<PendingLink> pending;
    // Maps the text of an id to the vertex's position in raw.vertices. Comparing text means that 1
    // and "1" are the same id, while 1 and 01 are two.
    std::map<std::string, std::size_t> index;
    bool directed = false;
    std::size_t graphs = 0;
    for (;;) {
        const Token key = tokens.Next();
        if (key.kind == Token::End) break;
        if (key.kind != Token::Key) tokens.Fail(key.line, "expected a key, found " + Shown(key));
        const Token value = tokens.Next();
        if (value.kind == Token::End)
            tokens.Fail(key.line, "the key " + ShowToken(key.text) + " has no value");
        if (key.text != "graph") {
            // Only lists need skipping; a scalar value was consumed by the read above.
            if (value.kind == Token::Open) SkipList(tokens, value.line);
            continue;
        }
        if (value.kind != Token::Open) tokens.Fail(value.line, "graph must be a list");
        if (++graphs > 1) tokens.Fail(key.line, "a second graph: one graph per file is read");
        for (;;) {
            const Token item = tokens.Next();
            // Leaves only the inner loop: the outer one reads on, so that a second graph after
            // this one is noticed.
            if (item.kind == Token::Close) break;
            if (item.kind == Token::End)
                tokens.Fail(value.line, "the graph's list is never closed");
            if (item.kind != Token::Key)
                tokens.Fail(item.line, "expected a key, found " + Shown(item));
            const Token body = tokens.Next();
            if (item.text == "directed" && body.kind == Token::Number) {
                // Compared as text: a number token other than exactly "0" makes the graph
                // directed. The last such key counts.
                directed = body.text != "0";
                continue;
            }
            // Must come before ReadRecord, which takes it for granted that the "[" has been read.
            if ((item.text == "node" || item.text == "edge") && body.kind != Token::Open)
                tokens.Fail(body.line, item.text + " must be a list");
            if (item.text == "node") {
                const auto record = ReadRecord(tokens, item.line);
                const auto id = record.find("id");
                if (id == record.end()) tokens.Fail(item.line, "a node without an id");
                if (raw.vertices.size() >= 65535)
                    tokens.Fail(item.line, "more than the 65535 vertices a graph may have");
                // The stored position is the one push_back fills below, so the size has to be read
                // before the vertex is added.
                if (!index.emplace(id->second.text, raw.vertices.size()).second)
                    tokens.Fail(item.line,
                                "the node id " + ShowToken(id->second.text) + " is declared twice");
                RawVertex vertex{id->second.text, std::nullopt, std::nullopt};
                if (auto it = record.find("name"); it != record.end())
                    vertex.name = it->second.text;
                if (auto it = record.find("label"); it != record.end())
                    vertex.label = it->second.text;
                raw.vertices.push_back(std::move(vertex));
            } else if (item.text == "edge") {
                // Checked before the record is read, so an oversized file is refused while it is
                // being read and pending stays bounded.
                if (pending.size() >= 4 * MaxFileLinks)
                    tokens.Fail(item.line,
                                "more than " + std::to_string(4 * MaxFileLinks) + " links");
                const auto record = ReadRecord(tokens, item.line);
                const auto source = record.find("source"), target = record.find("target");
                if (source == record.end() || target == record.end())
                    tokens.Fail(item.line, "an edge without a source or a target");
                PendingLink link{source->second.text, target->second.text, {}};
                link.link.line = item.line;
                // The reliability attribute, else the failure probability "unreliability".
                auto p = record.find(options.pAttribute);
                // An empty value counts as absent. With the attribute "p", an edge holding p ""
                // and unreliability 0.1 is read as a failure probability of 0.1. If the caller's
                // attribute is itself "unreliability", its value is taken as a reliability and
                // there is no fallback.
                const bool failure = (p == record.end() || p->second.text.empty()) &&
                                     options.pAttribute != "unreliability";
                if (failure) p = record.find("unreliability");
                // An edge with neither value is accepted and stays without a chance of its own.
                if (p != record.end() && !p->second.text.empty())
                    if (auto fault =
                            ReadLinkChance(p->second.text, options.pAttribute, failure, link.link))
                        tokens.Fail(item.line, "the edge " + ShowToken(link.source) + "-" +
                                                   ShowToken(link.target) + *fault);
                pending.push_back(std::move(link));
            } else if (body.kind == Token::Open) {
                SkipList(tokens, body.line);
            } else if (body.kind != Token::Number && body.kind != Token::String) {
                // A bare word, a "]" or the end of the file stands where the value should be. The
                // "]" is refused here and does not close the graph.
                tokens.Fail(item.line, "the key " + ShowToken(item.text) + " has no value");
            }
        }
    }
    if (graphs == 0) throw ConversionError(name + ": no graph [ ... ] in the file");
    // Applied only now because "directed" may come after the edges in the file.
    for (PendingLink& link : pending) link.link.directed = directed;
    ResolveLinks(raw, std::move(pending), index, name);
    return BuildGraphFile(raw, name, options);
}

} // namespace rel
