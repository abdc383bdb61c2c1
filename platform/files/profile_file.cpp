// SPDX-License-Identifier: MIT
#include "platform/files/profile_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/files/atomic_file.h"
#include "platform/files/read_file.h"
#include "platform/files/text_encoding.h"
#include "platform/system/ascii.h"
#include "platform/system/paths.h"

namespace murivex {
namespace profile {

namespace {

// The longest value handed back: the reader's buffer holds 2048 characters
// including the terminating zero.
constexpr size_t kMaxValueLength = 2047;
constexpr const char* kLineEnd = "\r\n";

bool isBlank(char c) {
    return c == ' ' || c == '\t';
}

std::string_view trimBlanks(std::string_view s) {
    size_t b = 0, e = s.size();
    while (b < e && isBlank(s[b])) ++b;
    while (e > b && isBlank(s[e - 1])) --e;
    return s.substr(b, e - b);
}

enum class LineKind { Other, Section, Key };

// One physical line: its text [begin, textEnd) and its line break [textEnd, end),
// which is CR LF, LF, CR or nothing (the last line of a file without a final break).
struct Line {
    size_t begin = 0;
    size_t textEnd = 0;
    size_t end = 0;
    LineKind kind = LineKind::Other;
    std::string_view name;   // section or key name, blanks removed
    std::string_view value;  // key value, blanks removed
};

std::vector<Line> splitLines(std::string_view text) {
    std::vector<Line> lines;
    size_t pos = 0;
    while (pos < text.size()) {
        Line line;
        line.begin = pos;
        size_t i = pos;
        while (i < text.size() && text[i] != '\r' && text[i] != '\n') ++i;
        line.textEnd = i;
        if (i < text.size()) {
            if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')
                i += 2;
            else
                i += 1;
        }
        line.end = i;
        pos = i;

        std::string_view body = trimBlanks(text.substr(line.begin, line.textEnd - line.begin));
        if (body.empty() || body.front() == ';') {
            // blank line or comment
        } else if (body.front() == '[') {
            // A header missing its "]" still starts its section, named by the rest
            // of the line.
            auto close = body.rfind(']');
            line.kind = LineKind::Section;
            line.name = trimBlanks(close == std::string_view::npos ? body.substr(1)
                                                                   : body.substr(1, close - 1));
        } else if (auto eq = body.find('='); eq != std::string_view::npos) {
            line.kind = LineKind::Key;
            line.name = trimBlanks(body.substr(0, eq));
            line.value = trimBlanks(body.substr(eq + 1));
        }
        lines.push_back(line);
    }
    return lines;
}

// Where a key stands in a parsed file. Only the first section of the given name counts.
struct Location {
    std::optional<size_t> section;  // index of the section's header line
    std::optional<size_t> key;      // index of the first line holding the key
    std::optional<size_t> lastKey;  // index of the section's last key line
};

Location locate(const std::vector<Line>& lines, const std::string& section,
                const std::string& key) {
    Location loc;
    for (size_t i = 0; i < lines.size(); ++i) {
        const Line& line = lines[i];
        if (line.kind == LineKind::Section) {
            if (loc.section) break;
            if (equalsIgnoringAsciiCase(line.name, section)) loc.section = i;
        } else if (line.kind == LineKind::Key && loc.section) {
            loc.lastKey = i;
            if (!loc.key && equalsIgnoringAsciiCase(line.name, key)) loc.key = i;
        }
    }
    return loc;
}

std::string stripQuotes(std::string_view value) {
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
        value.back() == value.front())
        value = value.substr(1, value.size() - 2);
    return std::string(value.substr(0, kMaxValueLength));
}

// The whole file as text (a file with a byte-order mark decoded from UTF-16 or
// UTF-8), or nothing when it cannot be read (*error then says why).
std::optional<DecodedText> readText(const std::string& path, int* error = nullptr) {
    ByteBuffer bytes;
    int err = readWholeFile(path, bytes);
    if (error) *error = err;
    if (err != 0) return std::nullopt;
    return decodeText(std::string_view(bytes.data(), bytes.size()));
}

// A section or key name that reads back as written: no line break or NUL, no blanks
// at either end; a key also holds no "=" and starts with neither ";" (a comment) nor
// "[" (a section header).
bool isStorableName(std::string_view name, bool key) {
    if (name.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos) return false;
    if (!name.empty() && (isBlank(name.front()) || isBlank(name.back()))) return false;
    if (key && (name.find('=') != std::string_view::npos ||
                (!name.empty() && (name.front() == ';' || name.front() == '['))))
        return false;
    return true;
}

// The text stored after "key=" so that the reader gives `value` back, or nothing when
// no text can (a line break or NUL inside, or longer than the reader hands back). A
// value is stored as given unless the reader would take something off it (blanks at an
// end, an enclosing pair of quotes): then it goes inside one more pair of quotes,
// which the reader removes.
std::optional<std::string> storedValue(const std::string& value) {
    if (value.size() > kMaxValueLength ||
        value.find_first_of(std::string_view("\r\n\0", 3)) != std::string::npos)
        return std::nullopt;
    const bool quoted = value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
                        value.back() == value.front();
    if (!value.empty() && (isBlank(value.front()) || isBlank(value.back()) || quoted))
        return "\"" + value + "\"";
    return value;
}

}  // namespace

std::optional<std::string> readString(const std::string& filePath, const std::string& section,
                                      const std::string& key) {
    auto file = readText(filePath);
    if (!file) return std::nullopt;
    auto lines = splitLines(file->text);
    Location loc = locate(lines, section, key);
    if (!loc.key) return std::nullopt;
    return stripQuotes(lines[*loc.key].value);
}

namespace {

// `text` with key=stored in section: the key's line replaced in place, else appended
// after the section's last key, else a new section at the end.
std::string withKey(const std::string& text, const std::string& section, const std::string& key,
                    const std::string& stored) {
    auto lines = splitLines(text);
    Location loc = locate(lines, section, key);
    const std::string keyLine = key + "=" + stored + kLineEnd;
    std::string out;
    out.reserve(text.size() + keyLine.size() + section.size() + 4);
    if (loc.key) {
        const Line& line = lines[*loc.key];
        out.append(text, 0, line.begin);
        out.append(line.name);
        out.append("=").append(stored).append(kLineEnd);
        out.append(text, line.end);
    } else if (loc.section) {
        const Line& after = lines[loc.lastKey ? *loc.lastKey : *loc.section];
        out.append(text, 0, after.end);
        if (after.end == after.textEnd) out.append(kLineEnd);
        out.append(keyLine);
        out.append(text, after.end);
    } else {
        out = text;
        if (!out.empty() && out.back() != '\n' && out.back() != '\r') out.append(kLineEnd);
        out.append("[").append(section).append("]").append(kLineEnd);
        out.append(keyLine);
    }
    return out;
}

}  // namespace

bool writeString(const std::string& filePath, const std::string& section, const std::string& key,
                 const std::string& value) {
    const KeyValue one[] = {{key, value}};
    return writeStrings(filePath, section, one);
}

bool writeStrings(const std::string& filePath, const std::string& section,
                  std::span<const KeyValue> values) {
    std::vector<std::string> stored;
    stored.reserve(values.size());
    bool storable = isStorableName(section, false);
    for (const KeyValue& kv : values) {
        std::optional<std::string> s = storedValue(kv.value);
        if (!s || !isStorableName(kv.key, true)) storable = false;
        stored.push_back(s.value_or(std::string()));
    }
    if (!storable) {
        errno = EINVAL;
        return false;
    }
    const std::string target = resolveWriteTarget(filePath);
    const std::string folder = parentFolder(target);
    if (!makeFolders(folder)) return false;

    int openErrno = 0;
    auto old = readText(target, &openErrno);
    if (!old) {
        if (openErrno != ENOENT) return false;  // there, but unreadable: keep it untouched
    } else if (::access(target.c_str(), W_OK) != 0) {
        return false;  // a read-only settings file is not replaced
    }
    // The file keeps its own encoding; a new one is plain bytes.
    DecodedText file = old ? std::move(*old) : DecodedText{};
    std::string text = file.text;
    for (std::size_t i = 0; i < values.size(); ++i)
        text = withKey(text, section, values[i].key, stored[i]);
    // Nothing changed: the file stays as it is (no rewrite, no sync), as long as it could
    // have been replaced, so a refused write is still reported.
    if (old && text == file.text) return ::access(folder.c_str(), W_OK | X_OK) == 0;
    file.text = std::move(text);
    return replaceFileAtomically(target, encodeText(file));
}

std::string resolveBareName(const std::string& bareName) {
    return pathIn(xdgBaseFolder("XDG_CONFIG_HOME", ".config"), bareName);
}

}  // namespace profile
}  // namespace murivex
