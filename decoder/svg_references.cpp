// SPDX-License-Identifier: MIT
#include "decoder/svg_references.h"

#include "decoder/sniff.h"

#include <algorithm>
#include <initializer_list>
#include <unordered_map>
#include <utility>
#include <vector>

namespace murivex::decoder {

namespace {

// Counts saturate here: far beyond any limit, never wrapping.
constexpr std::uint64_t kSaturated = std::uint64_t(1) << 62;

std::uint64_t add(std::uint64_t a, std::uint64_t b) {
    return std::min(kSaturated, a + b);
}

bool isSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

bool isNameChar(char c) {
    return !isSpace(c) && c != '>' && c != '/' && c != '=' && c != '<' && c != '"' && c != '\'';
}

bool startsWith(std::string_view text, std::size_t at, std::string_view prefix) {
    return text.compare(at, prefix.size(), prefix) == 0;
}

std::string_view trim(std::string_view s) {
    while (!s.empty() && isSpace(s.front())) s.remove_prefix(1);
    while (!s.empty() && isSpace(s.back())) s.remove_suffix(1);
    return s;
}

// The bytes of a data: URI (RFC 2397) when they may be a drawing: gzip, or text whose
// first element may be <svg>; empty otherwise. Read more leniently than librsvg reads
// them (base64 past any character outside its alphabet, any %XX), so that nothing it
// would draw is missed.
std::string embeddedDrawing(std::string_view uri) {
    static constexpr std::string_view kScheme = "data:";
    if (uri.size() < kScheme.size()) return {};
    for (std::size_t i = 0; i < kScheme.size(); ++i)
        if (char(uri[i] | 0x20) != kScheme[i]) return {};
    const std::size_t comma = uri.find(',');
    if (comma == std::string_view::npos) return {};
    std::string header(uri.substr(kScheme.size(), comma - kScheme.size()));
    for (char& c : header) c = char(c >= 'A' && c <= 'Z' ? c | 0x20 : c);
    const std::string_view payload = uri.substr(comma + 1);
    std::string bytes;
    if (header.find(";base64") != std::string::npos) {
        std::uint32_t bits = 0;
        int count = 0;
        for (const char c : payload) {
            int v = -1;
            if (c >= 'A' && c <= 'Z')
                v = c - 'A';
            else if (c >= 'a' && c <= 'z')
                v = c - 'a' + 26;
            else if (c >= '0' && c <= '9')
                v = c - '0' + 52;
            else if (c == '+' || c == '-')
                v = 62;
            else if (c == '/' || c == '_')
                v = 63;
            if (v < 0) continue;
            bits = (bits << 6) | std::uint32_t(v);
            if ((count += 6) >= 8) {
                count -= 8;
                bytes.push_back(char((bits >> count) & 0xFF));
            }
        }
    } else {
        const auto hex = [](char c) {
            return c >= '0' && c <= '9'   ? c - '0'
                   : c >= 'a' && c <= 'f' ? c - 'a' + 10
                   : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                          : -1;
        };
        for (std::size_t i = 0; i < payload.size(); ++i) {
            if (payload[i] == '%' && i + 2 < payload.size() && hex(payload[i + 1]) >= 0 &&
                hex(payload[i + 2]) >= 0) {
                bytes.push_back(char(hex(payload[i + 1]) * 16 + hex(payload[i + 2])));
                i += 2;
            } else {
                bytes.push_back(payload[i]);
            }
        }
    }
    const bool gzip =
        bytes.size() >= 2 && std::uint8_t(bytes[0]) == 0x1F && std::uint8_t(bytes[1]) == 0x8B;
    if (!gzip && svgDocumentStart(bytes) == SvgStart::other) return {};
    return bytes;
}

bool isOneOf(std::string_view name, std::initializer_list<std::string_view> names) {
    return std::find(names.begin(), names.end(), name) != names.end();
}

std::string_view localName(std::string_view name) {
    const std::size_t colon = name.rfind(':');
    return colon == std::string_view::npos ? name : name.substr(colon + 1);
}

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

void appendUtf8(std::string& out, std::uint32_t c) {
    if (c < 0x80) {
        out += char(c);
    } else if (c < 0x800) {
        out += char(0xC0 | c >> 6);
        out += char(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += char(0xE0 | c >> 12);
        out += char(0x80 | (c >> 6 & 0x3F));
        out += char(0x80 | (c & 0x3F));
    } else {
        out += char(0xF0 | (c >> 18 & 0x07));
        out += char(0x80 | (c >> 12 & 0x3F));
        out += char(0x80 | (c >> 6 & 0x3F));
        out += char(0x80 | (c & 0x3F));
    }
}

// An attribute's value as the XML parser gives it: character references and the five
// predefined entities replaced (an id can be spelt with them); only the character
// references when not `named` (an entity's value, where the others stay till it is used).
std::string xmlValue(std::string_view raw, bool named = true) {
    if (raw.find('&') == std::string_view::npos) return std::string(raw);
    static const std::pair<std::string_view, char> kNamed[] = {
        {"amp", '&'}, {"lt", '<'}, {"gt", '>'}, {"quot", '"'}, {"apos", '\''}};
    std::string out;
    for (std::size_t i = 0; i < raw.size(); ++i) {
        const std::size_t semi = raw[i] == '&' ? raw.find(';', i) : std::string_view::npos;
        if (semi == std::string_view::npos || semi - i > 12) {
            out += raw[i];
            continue;
        }
        const std::string_view ref = raw.substr(i + 1, semi - i - 1);
        bool done = false;
        if (ref.size() > 1 && ref[0] == '#') {
            std::uint32_t c = 0;
            const bool hex = ref[1] == 'x';
            bool ok = ref.size() > (hex ? 2u : 1u);
            for (std::size_t k = hex ? 2 : 1; ok && k < ref.size(); ++k) {
                const int d = hex                                ? hexValue(ref[k])
                              : (ref[k] >= '0' && ref[k] <= '9') ? ref[k] - '0'
                                                                 : -1;
                ok = d >= 0 && c < 0x110000;
                c = c * (hex ? 16 : 10) + std::uint32_t(d < 0 ? 0 : d);
            }
            if (ok && c < 0x110000) {
                appendUtf8(out, c);
                done = true;
            }
        } else if (named) {
            for (const auto& [name, c] : kNamed)
                if (ref == name) {
                    out += c;
                    done = true;
                }
        }
        if (done)
            i = semi;
        else
            out += raw[i];
    }
    return out;
}

// An identifier in CSS (url(#id) in a presentation attribute or a style sheet), its
// escapes (\70, \p) replaced.
std::string cssIdentifier(std::string_view raw) {
    std::string out;
    for (std::size_t i = 0; i < raw.size(); ++i) {
        if (raw[i] != '\\' || i + 1 >= raw.size()) {
            out += raw[i];
            continue;
        }
        std::size_t k = i + 1;
        std::uint32_t c = 0;
        while (k < raw.size() && k < i + 7 && hexValue(raw[k]) >= 0)
            c = c * 16 + hexValue(raw[k++]);
        if (k == i + 1) {
            out += raw[k];
            i = k;
            continue;
        }
        if (k < raw.size() && isSpace(raw[k])) ++k;
        appendUtf8(out, c < 0x110000 ? c : 0xFFFD);
        i = k - 1;
    }
    return out;
}

// The general entities of the internal subset of `doctype`, name to replacement text.
std::unordered_map<std::string_view, std::string_view> declaredEntities(std::string_view doctype) {
    std::unordered_map<std::string_view, std::string_view> entities;
    for (std::size_t at = doctype.find("<!ENTITY"); at != std::string_view::npos;
         at = doctype.find("<!ENTITY", at + 1)) {
        std::size_t i = at + 8;
        while (i < doctype.size() && isSpace(doctype[i])) ++i;
        if (i >= doctype.size() || doctype[i] == '%') continue;  // a parameter entity
        const std::size_t nameStart = i;
        while (i < doctype.size() && isNameChar(doctype[i])) ++i;
        const std::string_view name = doctype.substr(nameStart, i - nameStart);
        while (i < doctype.size() && isSpace(doctype[i])) ++i;
        if (i >= doctype.size() || (doctype[i] != '"' && doctype[i] != '\'')) continue;
        const std::size_t end = doctype.find(doctype[i], i + 1);
        if (end == std::string_view::npos) break;
        entities.emplace(name, doctype.substr(i + 1, end - i - 1));
    }
    return entities;
}

// `text` with its entities replaced, as the XML parser reads it; false when that grows
// past `maxBytes` or takes more than as many steps (entities that refer to each other
// can ask for much while writing little).
class EntityExpander {
  public:
    EntityExpander(const std::unordered_map<std::string_view, std::string_view>& entities,
                   std::size_t maxBytes)
        : entities_(entities), maxBytes_(maxBytes) {}

    bool expand(std::string_view text, std::string& out, int level = 0) {
        std::size_t from = 0;
        for (std::size_t i = text.find('&'); i != std::string_view::npos;
             i = text.find('&', i + 1)) {
            const std::size_t semi = text.find(';', i);
            if (semi == std::string_view::npos) break;
            const auto entity = entities_.find(text.substr(i + 1, semi - i - 1));
            if (entity == entities_.end()) continue;
            if (++steps_ > maxBytes_ || level >= 32) return false;
            out.append(text.substr(from, i - from));
            if (!expand(entity->second, out, level + 1)) return false;
            from = semi + 1;
            i = semi;
        }
        out.append(text.substr(from));
        return out.size() <= maxBytes_;
    }

  private:
    const std::unordered_map<std::string_view, std::string_view>& entities_;
    std::size_t maxBytes_;
    std::size_t steps_ = 0;
};

// The end of a markup declaration starting at `at` ("<!DOCTYPE ...[...]>"): past its
// closing '>', brackets and quotes taken into account.
std::size_t declarationEnd(std::string_view text, std::size_t at) {
    int brackets = 0;
    char quote = 0;
    for (std::size_t j = at + 2; j < text.size(); ++j) {
        const char c = text[j];
        if (quote) {
            if (c == quote) quote = 0;
        } else if (c == '"' || c == '\'') {
            quote = c;
        } else if (c == '[') {
            ++brackets;
        } else if (c == ']') {
            --brackets;
        } else if (c == '>' && brackets <= 0) {
            return j + 1;
        }
    }
    return text.size();
}

// The attributes of the start tag whose name ends before `j`, each given to `take`
// (name, raw value); where the tag ends, and whether it closes itself (<x/>).
template <typename Take>
std::pair<std::size_t, bool> scanAttributes(std::string_view text, std::size_t j, Take take) {
    const std::size_t n = text.size();
    while (j < n) {
        if (isSpace(text[j])) {
            ++j;
        } else if (text[j] == '>') {
            return {j + 1, false};
        } else if (text[j] == '/' && j + 1 < n && text[j + 1] == '>') {
            return {j + 2, true};
        } else if (text[j] == '<') {
            return {j, false};  // a tag left open: the next one starts here
        } else if (!isNameChar(text[j])) {
            ++j;
        } else {
            const std::size_t nameStart = j;
            while (j < n && isNameChar(text[j])) ++j;
            const std::string_view name = text.substr(nameStart, j - nameStart);
            while (j < n && isSpace(text[j])) ++j;
            if (j >= n || text[j] != '=') continue;
            ++j;
            while (j < n && isSpace(text[j])) ++j;
            std::size_t valueStart = j, valueEnd = j;
            if (j < n && (text[j] == '"' || text[j] == '\'')) {
                valueStart = j + 1;
                valueEnd = std::min(n, text.find(text[j], valueStart));
                j = std::min(n, valueEnd + 1);
            } else {
                while (j < n && !isSpace(text[j]) && text[j] != '>') ++j;
                valueEnd = j;
            }
            take(name, text.substr(valueStart, valueEnd - valueStart));
        }
    }
    return {n, false};
}

// The ids a text names as url(#id) (a value, a block of declarations), in order.
std::vector<std::string> urlTargets(std::string_view text) {
    std::vector<std::string> ids;
    for (std::size_t i = 0; i + 4 <= text.size(); ++i) {
        if ((text[i] | 0x20) != 'u' || (text[i + 1] | 0x20) != 'r' || (text[i + 2] | 0x20) != 'l' ||
            text[i + 3] != '(')
            continue;
        std::size_t j = i + 4;
        while (j < text.size() && isSpace(text[j])) ++j;
        char quote = 0;
        if (j < text.size() && (text[j] == '"' || text[j] == '\'')) quote = text[j++];
        if (j >= text.size() || text[j] != '#') continue;
        const std::size_t start = ++j;
        while (j < text.size() && text[j] != ')' && text[j] != quote && !isSpace(text[j])) {
            if (text[j] == '\\') ++j;
            ++j;
        }
        ids.push_back(cssIdentifier(text.substr(start, std::min(j, text.size()) - start)));
        i = j - 1;
    }
    return ids;
}

// The elements of a document as a tree, with the ids they name.
class Document {
  public:
    void read(std::string_view text);
    SvgExpansion measure() const;
    std::vector<std::string> takeDrawings() { return std::move(drawings_); }

  private:
    void attribute(int node, std::string_view name, std::string_view value);
    void urls(int node, std::string_view text);
    void reference(int node, std::string id) { pending_.emplace_back(node, std::move(id)); }
    void applyStyleSheets(std::string_view text);

    struct Node {
        std::uint32_t tag = 0;  // where its start tag begins in the text
        int firstChild = -1, nextSibling = -1;
        bool topLevel = false;
        bool counts = true;        // is drawn as an element (a gradient or a stop is not)
        bool drawnInPlace = true;  // is drawn where it stands, not only where it is named
        bool rules = false;        // not an element: the rules of a selector's key
    };
    std::vector<Node> nodes_;
    std::size_t elements_ = 0;                  // the nodes that are elements, first
    std::unordered_map<std::string, int> ids_;  // the first element of each id
    std::vector<std::pair<int, std::string>> pending_;
    std::vector<std::pair<int, int>> ruleEdges_;  // element -> the rules of a key it has
    std::vector<std::string> styleSheets_;
    std::vector<std::string> drawings_;  // embeddedDrawing() of each href
};

void Document::read(std::string_view text) {
    std::vector<int> open;       // the elements not yet closed, innermost last
    std::vector<int> lastChild;  // of each element, to link the next one
    std::vector<bool> styles;    // of each element, whether its text is a style sheet
    int lastRoot = -1;
    const auto inStyle = [&] { return !open.empty() && styles[std::size_t(open.back())]; };
    std::size_t i = 0;
    const std::size_t n = text.size();
    while (i < n) {
        const std::size_t lt = text.find('<', i);
        if (inStyle())
            styleSheets_.back().append(text.substr(i, lt == std::string_view::npos ? n : lt - i));
        if (lt == std::string_view::npos) break;
        i = lt;
        if (startsWith(text, i, "<!--")) {
            const std::size_t end = text.find("-->", i + 4);
            i = end == std::string_view::npos ? n : end + 3;
            continue;
        }
        if (startsWith(text, i, "<![CDATA[")) {
            const std::size_t end = text.find("]]>", i + 9);
            const std::size_t stop = end == std::string_view::npos ? n : end;
            if (inStyle()) styleSheets_.back().append(text.substr(i + 9, stop - i - 9));
            i = end == std::string_view::npos ? n : end + 3;
            continue;
        }
        if (startsWith(text, i, "<!")) {
            i = declarationEnd(text, i);
            continue;
        }
        if (startsWith(text, i, "<?")) {
            const std::size_t end = text.find("?>", i + 2);
            i = end == std::string_view::npos ? n : end + 2;
            continue;
        }
        if (startsWith(text, i, "</")) {
            const std::size_t end = text.find('>', i);
            if (!open.empty()) open.pop_back();
            i = end == std::string_view::npos ? n : end + 1;
            continue;
        }
        std::size_t j = i + 1;
        while (j < n && isNameChar(text[j])) ++j;
        const std::string_view name = localName(text.substr(i + 1, j - i - 1));
        if (name.empty()) {  // a stray '<'
            i = j;
            continue;
        }
        const int node = int(nodes_.size());
        nodes_.emplace_back();
        lastChild.push_back(-1);
        nodes_.back().tag = std::uint32_t(i);
        nodes_.back().topLevel = open.empty();
        nodes_.back().counts = !isOneOf(name, {"linearGradient", "radialGradient", "stop"});
        nodes_.back().drawnInPlace =
            nodes_.back().counts && !isOneOf(name, {"defs", "symbol", "pattern", "mask", "clipPath",
                                                    "marker", "filter", "style"});
        styles.push_back(name == "style");
        if (name == "style") styleSheets_.emplace_back();
        int& previous = open.empty() ? lastRoot : lastChild[std::size_t(open.back())];
        if (previous >= 0)
            nodes_[std::size_t(previous)].nextSibling = node;
        else if (!open.empty())
            nodes_[std::size_t(open.back())].firstChild = node;
        previous = node;

        const auto [end, closed] =
            scanAttributes(text, j, [&](std::string_view attribute, std::string_view value) {
                this->attribute(node, attribute, value);
            });
        j = end;
        if (!closed) open.push_back(node);
        i = j;
    }
    elements_ = nodes_.size();
    applyStyleSheets(text);
}

void Document::attribute(int node, std::string_view name, std::string_view value) {
    if (name == "id" || name == "xml:id") {
        ids_.emplace(std::string(trim(xmlValue(value))), node);
        return;
    }
    if (localName(name) == "href") {
        const std::string href = xmlValue(value);
        const std::string_view target = trim(href);
        if (!target.empty() && target[0] == '#')
            reference(node, std::string(target.substr(1)));
        else if (std::string drawing = embeddedDrawing(target); !drawing.empty())
            drawings_.push_back(std::move(drawing));
        return;
    }
    if (value.find("url") != std::string_view::npos || value.find('&') != std::string_view::npos)
        urls(node, xmlValue(value));
}

void Document::urls(int node, std::string_view text) {
    for (std::string& id : urlTargets(text)) reference(node, std::move(id));
}

// What a selector can match, told by its parts: classes (.a), ids (#a), element names, or
// anything (*, attributes, pseudo-classes). An element with any of them may match (a
// superset: combinators and compound selectors are not followed).
struct SelectorKeys {
    std::vector<std::string> classes, ids, names;
    bool anything = false;
};

SelectorKeys selectorKeys(std::string_view selector) {
    SelectorKeys keys;
    const auto isIdentChar = [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
               c == '-' || c == '_' || c == '\\' || static_cast<unsigned char>(c) >= 0x80;
    };
    for (std::size_t i = 0; i < selector.size();) {
        const char c = selector[i];
        if (c == '*' || c == '[' || c == ':') {
            keys.anything = true;
            ++i;
        } else if (c == '.' || c == '#' || isIdentChar(c)) {
            const std::size_t start = c == '.' || c == '#' ? i + 1 : i;
            std::size_t j = start;
            while (j < selector.size() && isIdentChar(selector[j]))
                j += selector[j] == '\\' ? 2 : 1;
            j = std::min(j, selector.size());
            std::string ident = cssIdentifier(selector.substr(start, j - start));
            (c == '.'   ? keys.classes
             : c == '#' ? keys.ids
                        : keys.names)
                .push_back(std::move(ident));
            i = std::max(j, i + 1);
        } else {
            ++i;  // combinators, commas, namespaces
        }
    }
    return keys;
}

// Rules of style sheets that name url(#id) hold references for every element they
// match: each key of a selector (a class, an id, a name, or anything) becomes a node of
// its own, which references what its rules name and is referenced by every element with
// that key. The drawing through a style sheet is then counted as through attributes.
void Document::applyStyleSheets(std::string_view text) {
    std::unordered_map<std::string, int> byClass, byId, byName;
    int anything = -1;
    const auto keyNode = [&](std::unordered_map<std::string, int>* map, const std::string& key) {
        int* slot = &anything;
        if (map) slot = &map->emplace(key, -1).first->second;
        if (*slot < 0) {
            *slot = int(nodes_.size());
            Node rules;
            rules.counts = rules.drawnInPlace = false;
            rules.rules = true;
            nodes_.push_back(rules);
        }
        return *slot;
    };
    for (std::string& sheet : styleSheets_) {
        // Comments out.
        std::string bare;
        for (std::size_t at = 0; at < sheet.size();) {
            const std::size_t comment = std::min(sheet.find("/*", at), sheet.size());
            bare.append(sheet, at, comment - at).push_back(' ');
            at = comment < sheet.size() ? std::min(sheet.find("*/", comment + 2), sheet.size())
                                        : comment;
            if (at < sheet.size()) at += 2;
        }
        sheet = std::move(bare);
        std::size_t prelude = 0;
        for (std::size_t k = 0; k < sheet.size(); ++k) {
            if (sheet[k] == '}' || sheet[k] == ';') {  // a block's end, or a statement's
                prelude = k + 1;
                continue;
            }
            if (sheet[k] != '{') continue;
            const std::string_view selector =
                trim(std::string_view(sheet).substr(prelude, k - prelude));
            prelude = k + 1;
            if (!selector.empty() && selector[0] == '@') continue;  // its block holds rules
            const std::size_t end = std::min(sheet.find('}', k + 1), sheet.size());
            const std::vector<std::string> targets =
                urlTargets(std::string_view(sheet).substr(k + 1, end - k - 1));
            k = end;
            prelude = end + 1;
            if (targets.empty()) continue;
            const SelectorKeys keys = selectorKeys(selector);
            std::vector<int> ruleNodes;
            if (keys.anything) ruleNodes.push_back(keyNode(nullptr, {}));
            for (const std::string& key : keys.classes) ruleNodes.push_back(keyNode(&byClass, key));
            for (const std::string& key : keys.ids) ruleNodes.push_back(keyNode(&byId, key));
            for (const std::string& key : keys.names) ruleNodes.push_back(keyNode(&byName, key));
            for (const int node : ruleNodes)
                for (const std::string& target : targets) reference(node, target);
        }
    }
    if (nodes_.size() == elements_) return;
    // Which elements have those keys: their tags read again.
    for (std::size_t node = 0; node < elements_; ++node) {
        const std::size_t at = nodes_[node].tag;
        std::size_t j = at + 1;
        while (j < text.size() && isNameChar(text[j])) ++j;
        const auto has = [&](const std::unordered_map<std::string, int>& map,
                             const std::string& key) {
            if (const auto found = map.find(key); found != map.end())
                ruleEdges_.emplace_back(int(node), found->second);
        };
        if (anything >= 0) ruleEdges_.emplace_back(int(node), anything);
        has(byName, std::string(localName(text.substr(at + 1, j - at - 1))));
        scanAttributes(text, j, [&](std::string_view name, std::string_view value) {
            if (name == "id") {
                has(byId, std::string(trim(xmlValue(value))));
            } else if (name == "class") {
                const std::string classes = xmlValue(value);
                std::string_view rest = classes;
                while (!(rest = trim(rest)).empty()) {
                    std::size_t k = 0;
                    while (k < rest.size() && !isSpace(rest[k])) ++k;
                    has(byClass, std::string(rest.substr(0, k)));
                    rest.remove_prefix(k);
                }
            }
        });
    }
}

SvgExpansion Document::measure() const {
    // The edges of the document: each element's references, in order of the element.
    std::vector<std::pair<int, int>> edges;
    edges.reserve(pending_.size());
    for (const auto& [node, id] : pending_)
        if (const auto target = ids_.find(id); target != ids_.end())
            edges.emplace_back(node, target->second);
    edges.insert(edges.end(), ruleEdges_.begin(), ruleEdges_.end());
    std::stable_sort(edges.begin(), edges.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<std::size_t> firstEdge(nodes_.size() + 1, 0);
    for (const auto& edge : edges) ++firstEdge[std::size_t(edge.first) + 1];
    for (std::size_t k = 1; k < firstEdge.size(); ++k) firstEdge[k] += firstEdge[k - 1];

    // Each element's cost (the elements drawn when it is drawn once, itself and what it
    // names included; content that is drawn only where it is named, as a pattern's, left
    // out where it stands; a gradient gives colours, and counts only in depth) and its
    // depth, by a walk that keeps its own stack: a chain of references is as long as the
    // document allows.
    const std::size_t count = nodes_.size();
    std::vector<std::uint64_t> cost(count, 0);
    std::vector<std::uint32_t> depth(count, 0);
    enum : std::uint8_t { unseen, walking, measured };
    std::vector<std::uint8_t> state(count, unseen);
    struct Frame {
        int node;
        int child;          // the next child to walk
        std::size_t edge;   // the next reference to walk
        bool viaReference;  // how its parent reached it
        std::uint64_t cost;
        std::uint32_t depth;
    };
    SvgExpansion result;
    std::vector<Frame> stack;
    const auto takeIn = [&](Frame& parent, int target, bool viaReference) {
        const std::size_t t = std::size_t(target);
        if (viaReference || nodes_[t].drawnInPlace) parent.cost = add(parent.cost, cost[t]);
        parent.depth = std::max(parent.depth, depth[t]);
    };
    for (std::size_t root = 0; root < count; ++root) {
        if (state[root] != unseen) continue;
        state[root] = walking;
        stack.push_back({int(root), nodes_[root].firstChild, firstEdge[root], false,
                         nodes_[root].counts ? 1u : 0u, 0});
        while (!stack.empty()) {
            Frame& top = stack.back();
            const std::size_t node = std::size_t(top.node);
            int next = -1;
            bool viaReference = false;
            if (top.child >= 0) {
                next = top.child;
                top.child = nodes_[std::size_t(next)].nextSibling;
            } else if (top.edge < firstEdge[node + 1]) {
                next = edges[top.edge++].second;
                viaReference = true;
            } else {
                cost[node] = top.cost;
                depth[node] = top.depth + (nodes_[node].rules ? 0 : 1);
                result.depth = std::max<std::uint64_t>(result.depth, depth[node]);
                state[node] = measured;
                const bool via = top.viaReference;
                stack.pop_back();
                if (!stack.empty()) takeIn(stack.back(), int(node), via);
                continue;
            }
            const std::size_t t = std::size_t(next);
            if (state[t] == measured) {
                takeIn(top, next, viaReference);
            } else if (state[t] == unseen) {
                state[t] = walking;
                stack.push_back({next, nodes_[t].firstChild, firstEdge[t], viaReference,
                                 nodes_[t].counts ? 1u : 0u, 0});
            }
            // A reference to an element being walked is a loop: librsvg draws none.
        }
    }
    // What the document draws, beyond its own elements, is copies. (Elements that are
    // never drawn, those of <defs> say, make it seem less by their number: a bomb asks
    // for many times more than its own size.)
    std::uint64_t drawn = 0;
    for (std::size_t node = 0; node < count; ++node)
        if (nodes_[node].topLevel) drawn = add(drawn, cost[node]);
    result.copies = drawn > elements_ ? drawn - elements_ : 0;
    return result;
}

}  // namespace

SvgExpansion measureSvgExpansion(std::string_view text, std::size_t maxTextBytes) {
    // Entities declared in the document type are replaced before the tags are read: a
    // replacement text can hold elements and references.
    std::string expanded;
    if (const std::size_t doctype = text.find("<!DOCTYPE"); doctype != std::string_view::npos) {
        const std::size_t end = declarationEnd(text, doctype);
        // Their values as the parser keeps them, character references replaced: markup
        // can be spelt so, and so can a declaration inside a parameter entity's value.
        const std::string declarations = xmlValue(text.substr(doctype, end - doctype), false);
        const auto entities = declaredEntities(declarations);
        if (!entities.empty()) {
            expanded.append(text.substr(0, end));
            if (!EntityExpander(entities, maxTextBytes).expand(text.substr(end), expanded)) {
                SvgExpansion tooLarge;
                tooLarge.entitiesTooLarge = true;
                return tooLarge;
            }
            text = expanded;
        }
    }
    Document document;
    document.read(text);
    SvgExpansion expansion = document.measure();
    expansion.drawings = document.takeDrawings();
    return expansion;
}

}  // namespace murivex::decoder
