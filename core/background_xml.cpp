// SPDX-License-Identifier: MIT
#include "core/background_xml.h"

#include <QByteArray>
#include <QXmlStreamReader>
#include <cerrno>
#include <cstring>

#include "platform/files/io_loops.h"
#include "platform/files/read_file.h"
#include "platform/system/unique_fd.h"

namespace murivex {
namespace {

void say(std::string* why, std::string text) {
    if (why) *why = std::move(text);
}

// The reader over `xml`, with no entity resolver (Qt's default: a reference to an
// entity the text does not declare stays a reference, nothing is fetched).
class HardenedReader {
  public:
    explicit HardenedReader(std::string_view xml)
        : bytes_(QByteArray::fromRawData(xml.data(), static_cast<qsizetype>(xml.size()))),
          reader_(bytes_) {
        // Declared entities are refused below; this bounds what a reader that met one
        // before its declarations were seen could expand.
        reader_.setEntityExpansionLimit(0);
    }
    // The next token; false at the end, on an error, or when a rule is broken (`why` set).
    bool next(std::string* why) {
        if (reader_.atEnd()) return fail(why);
        const QXmlStreamReader::TokenType token = reader_.readNext();
        switch (token) {
            case QXmlStreamReader::Invalid:
                return fail(why);
            case QXmlStreamReader::DTD:
                if (!reader_.entityDeclarations().isEmpty()) {
                    say(why, "the document type declares an entity");
                    return false;
                }
                return true;
            case QXmlStreamReader::EntityReference:
                say(why, "an entity reference: " + reader_.name().toString().toStdString());
                return false;
            case QXmlStreamReader::StartElement:
                if (++depth_ > kBackgroundXmlDepth) {
                    say(why, "elements nested deeper than " + std::to_string(kBackgroundXmlDepth) +
                                 " levels");
                    return false;
                }
                return true;
            case QXmlStreamReader::EndElement:
                --depth_;
                return true;
            default:
                return true;
        }
    }
    QXmlStreamReader& reader() { return reader_; }
    int depth() const { return depth_; }
    bool finished() const { return reader_.atEnd() && !reader_.hasError(); }

  private:
    bool fail(std::string* why) {
        if (reader_.hasError())
            say(why, "not well-formed XML (line " + std::to_string(reader_.lineNumber()) +
                         "): " + reader_.errorString().toStdString());
        return false;
    }

    QByteArray bytes_;
    QXmlStreamReader reader_;
    int depth_ = 0;
};

}  // namespace

std::vector<BackgroundProperty> parseBackgroundProperties(std::string_view xml, std::string* why) {
    if (why) why->clear();
    if (xml.size() > kBackgroundXmlLimit) {
        say(why, std::to_string(xml.size()) + " bytes: more than " +
                     std::to_string(kBackgroundXmlLimit));
        return {};
    }
    HardenedReader in(xml);
    QXmlStreamReader& r = in.reader();
    std::vector<BackgroundProperty> out;
    std::optional<BackgroundProperty> current;
    int wallpaperDepth = 0;
    // The text of the element being read, when it is one of the names kept.
    std::string* field = nullptr;
    int fieldDepth = 0;
    bool rootSeen = false;
    std::string problem;
    while (in.next(&problem)) {
        switch (r.tokenType()) {
            case QXmlStreamReader::StartElement:
                if (!rootSeen) {
                    rootSeen = true;
                    if (r.name() != QLatin1String("wallpapers")) {
                        say(why, "the root element is <" + r.name().toString().toStdString() +
                                     ">, not <wallpapers>");
                        return {};
                    }
                } else if (in.depth() == 2 && r.name() == QLatin1String("wallpaper")) {
                    current.emplace();
                    wallpaperDepth = in.depth();
                } else if (current && in.depth() == wallpaperDepth + 1) {
                    if (r.name() == QLatin1String("filename")) field = &current->filename;
                    if (r.name() == QLatin1String("filename-dark")) field = &current->filenameDark;
                    if (field) {
                        field->clear();
                        fieldDepth = in.depth();
                    }
                }
                break;
            case QXmlStreamReader::Characters:
                if (field && in.depth() == fieldDepth)
                    field->append(r.text().toUtf8().toStdString());
                break;
            case QXmlStreamReader::EndElement:
                if (field && in.depth() < fieldDepth) {
                    // GNOME's own files put the name on a line of its own.
                    const std::size_t first = field->find_first_not_of(" \t\r\n");
                    const std::size_t last = field->find_last_not_of(" \t\r\n");
                    *field = first == std::string::npos ? std::string()
                                                        : field->substr(first, last - first + 1);
                    field = nullptr;
                }
                if (current && in.depth() < wallpaperDepth) {
                    if (!current->filename.empty()) out.push_back(*current);
                    current.reset();
                }
                break;
            default:
                break;
        }
    }
    if (!in.finished()) {
        say(why, problem.empty() ? std::string("the text ends inside an element") : problem);
        return {};
    }
    if (!rootSeen) {
        say(why, "no element");
        return {};
    }
    return out;
}

std::optional<std::string> readBackgroundXmlFile(const std::string& path, std::string* why) {
    UniqueFd fd(openRegularFile(path));
    if (!fd) {
        say(why, std::strerror(errno));
        return std::nullopt;
    }
    std::string text;
    char buffer[1 << 14];
    for (ssize_t n; (n = readSome(fd.get(), buffer, sizeof buffer)) != 0;) {
        if (n < 0) {
            say(why, std::strerror(errno));
            return std::nullopt;
        }
        text.append(buffer, static_cast<std::size_t>(n));
        if (text.size() > kBackgroundXmlLimit) {
            say(why, "the file is larger than " + std::to_string(kBackgroundXmlLimit) + " bytes");
            return std::nullopt;
        }
    }
    return text;
}

}  // namespace murivex
