// SPDX-License-Identifier: MIT
#include "core/background_xml.h"

#include <QByteArray>
#include <QXmlStreamReader>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/files/io_loops.h"
#include "platform/files/read_file.h"
#include "platform/system/unique_fd.h"

namespace murivex {
namespace {

// Turns two kinds of desktop background XML, a list of wallpapers and a timed slideshow, into
// plain structures, and reads such a file from disk under the same size limit. Both parsers pull
// tokens through one wrapper, which refuses entities and deep nesting and counts open elements.
// That count is the shared state: helpers compare it with the depth at which their element began
// to know when it has ended. A refusal discards everything gathered so far and leaves its reason
// in the caller's string, which may be null.
void say(std::string* why, std::string text) {
    if (why) *why = std::move(text);
}

// The reader over `xml`, with no entity resolver (Qt's default: a reference to an
// entity the text does not declare stays a reference, nothing is fetched).
class HardenedReader {
  public:
    // fromRawData does not copy, so the text behind `xml` must outlive this object.
    explicit HardenedReader(std::string_view xml)
        : bytes_(QByteArray::fromRawData(xml.data(), static_cast<qsizetype>(xml.size()))),
          reader_(bytes_) {
        // Declared entities are refused below; this bounds what a reader that met one
        // before its declarations were seen could expand.
        reader_.setEntityExpansionLimit(0);
    }
    // The next token; false at the end, on an error, or when a rule is broken (`why` set).
    bool next(std::string* why) {
        // At a plain end of the document this returns false with `why` untouched, so callers need
        // finished() to tell a complete read from a stopped one.
        if (reader_.atEnd()) return fail(why);
        const QXmlStreamReader::TokenType token = reader_.readNext();
        switch (token) {
            case QXmlStreamReader::Invalid:
                return fail(why);
            // A document type without entity declarations is let through, since GNOME's wallpaper
            // lists carry one.
            case QXmlStreamReader::DTD:
                if (!reader_.entityDeclarations().isEmpty()) {
                    say(why, "the document type declares an entity");
                    return false;
                }
                return true;
            // Predefined references such as &amp; arrive as ordinary characters and do not come
            // here.
            case QXmlStreamReader::EntityReference:
                say(why, "an entity reference: " + reader_.name().toString().toStdString());
                return false;
            case QXmlStreamReader::StartElement:
                // The root counts as 1, and an element at exactly kBackgroundXmlDepth still
                // passes. The limit also bounds the recursion of readElement, which goes one call
                // deeper for each nested <size>.
                if (++depth_ > kBackgroundXmlDepth) {
                    say(why, "elements nested deeper than " + std::to_string(kBackgroundXmlDepth) +
                                 " levels");
                    return false;
                }
                return true;
            case QXmlStreamReader::EndElement:
                // The count drops before the caller sees the end token, so an element that started
                // at depth 3 is over once depth() reads 2. The loops below all test for "less than
                // my depth" for this reason.
                --depth_;
                return true;
            default:
                return true;
        }
    }
    // For looking at the current token only: advancing the reader other than through next() would
    // skip the rules and put the depth count out of step.
    QXmlStreamReader& reader() { return reader_; }
    int depth() const { return depth_; }
    // False too when next() stopped on a broken rule, because the reader is then still in the
    // middle of the text. The error test is needed because atEnd() is also true after an error.
    bool finished() const { return reader_.atEnd() && !reader_.hasError(); }

  private:
    // Writes a reason only for an error of the reader itself, and returns false so that next() can
    // pass it straight on.
    bool fail(std::string* why) {
        if (reader_.hasError())
            say(why, "not well-formed XML (line " + std::to_string(reader_.lineNumber()) +
                         "): " + reader_.errorString().toStdString());
        return false;
    }

    // Must stay declared before reader_, which is constructed from it.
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
    // Meaningful only while `current` holds a value.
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
                    // `field` points into `current`, which stays in place until its </wallpaper>.
                    // It is null here, as the end of the previous sibling reset it. A repeated
                    // <filename> is cleared first, so the last one wins.
                    if (r.name() == QLatin1String("filename")) field = &current->filename;
                    if (r.name() == QLatin1String("filename-dark")) field = &current->filenameDark;
                    if (field) {
                        field->clear();
                        fieldDepth = in.depth();
                    }
                }
                break;
            case QXmlStreamReader::Characters:
                // Text inside a child of the field is deeper and is left out. The pieces are
                // appended because one element's text can come as several tokens, for instance
                // around a comment.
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
                // An entry is kept only at its closing tag, and only with a file name; one that
                // has just a dark name is dropped.
                if (current && in.depth() < wallpaperDepth) {
                    if (!current->filename.empty()) out.push_back(*current);
                    current.reset();
                }
                break;
            default:
                break;
        }
    }
    // One error anywhere discards the entries already read, so a caller never gets part of a list.
    if (!in.finished()) {
        say(why, problem.empty() ? std::string("the text ends inside an element") : problem);
        return {};
    }
    if (!rootSeen) {
        say(why, "no element");
        return {};
    }
    // An empty list with an empty `why` means a well-formed file that names no usable wallpaper.
    return out;
}

namespace {

// The element's text, with every element inside it read past (a <file> of <size> elements
// is read by fileOf). Leading and trailing white space dropped.
std::string trimmed(std::string text) {
    const std::size_t first = text.find_first_not_of(" \t\r\n");
    const std::size_t last = text.find_last_not_of(" \t\r\n");
    return first == std::string::npos ? std::string() : text.substr(first, last - first + 1);
}

// Reads the element just started up to its end: its own text, and, for each <size>
// inside it, the text of the largest (width x height) in *largest.
bool readElement(HardenedReader& in, std::string* text, std::string* largest, std::string* why) {
    QXmlStreamReader& r = in.reader();
    // The caller has already consumed the start tag, so this is the element's own depth.
    const int depth = in.depth();
    // Below any real area, so a <size> without width or height, whose area is 0, is still taken
    // when it is the only one. With 1920x1080 (2073600) followed by 1280x720 (921600) the first
    // stays; equal areas keep the earlier.
    double best = -1;
    std::string own;
    while (in.next(why)) {
        switch (r.tokenType()) {
            case QXmlStreamReader::StartElement:
                if (in.depth() == depth + 1 && r.name() == QLatin1String("size")) {
                    const double area = r.attributes().value(QLatin1String("width")).toDouble() *
                                        r.attributes().value(QLatin1String("height")).toDouble();
                    std::string sized;
                    // The nested call consumes the <size> up to its end tag even when the result
                    // is not wanted, which keeps its text out of `own`.
                    if (!readElement(in, &sized, nullptr, why)) return false;
                    if (largest && area > best) {
                        best = area;
                        *largest = trimmed(sized);
                    }
                }
                break;
            case QXmlStreamReader::Characters:
                if (in.depth() == depth) own += r.text().toUtf8().toStdString();
                break;
            case QXmlStreamReader::EndElement:
                if (in.depth() < depth) {
                    *text = trimmed(own);
                    return true;
                }
                break;
            default:
                break;
        }
    }
    return false;
}

// A file element: its text, or its largest <size>.
bool readFileElement(HardenedReader& in, std::string* file, std::string* why) {
    std::string text, largest;
    if (!readElement(in, &text, &largest, why)) return false;
    *file = largest.empty() ? text : largest;
    return true;
}

bool readNumber(HardenedReader& in, double* value, std::string* why) {
    std::string text;
    if (!readElement(in, &text, nullptr, why)) return false;
    char* end = nullptr;
    *value = std::strtod(text.c_str(), &end);
    // strtod must use up the whole text: "12.5" passes, "12.5s" stops at the "s" and is refused.
    // Empty text needs its own test, since there `end` also points at the terminator.
    if (text.empty() || *end != '\0') {
        say(why, "not a number: " + text);
        return false;
    }
    return true;
}

// A leap year, 31622400 seconds: the longest duration a slide may have.
constexpr double kYear = 366.0 * 24 * 3600;

}  // namespace

std::optional<TimedBackground> parseTimedBackground(std::string_view xml, std::string* why) {
    // Collects the reader's messages apart from `why`, so that the loops below can test it to see
    // whether a nested read was stopped.
    std::string problem;
    const auto fail = [&](std::string text) {
        say(why, std::move(text));
        return std::nullopt;
    };
    if (xml.size() > kBackgroundXmlLimit)
        return fail(std::to_string(xml.size()) + " bytes: more than " +
                    std::to_string(kBackgroundXmlLimit));
    HardenedReader in(xml);
    QXmlStreamReader& r = in.reader();
    TimedBackground out;
    bool rootSeen = false, startSeen = false;
    while (in.next(&problem)) {
        if (r.tokenType() != QXmlStreamReader::StartElement) continue;
        if (!rootSeen) {
            rootSeen = true;
            if (r.name() != QLatin1String("background"))
                return fail("the root element is <" + r.name().toString().toStdString() +
                            ">, not <background>");
            continue;
        }
        // Only direct children of the root count; a <static> buried in some other element is
        // ignored.
        if (in.depth() != 2) continue;
        if (r.name() == QLatin1String("starttime")) {
            const int depth = in.depth();
            // Ends either at </starttime> or on a failure; the test after the loop tells the two
            // apart.
            while (in.next(&problem) &&
                   !(r.tokenType() == QXmlStreamReader::EndElement && in.depth() < depth)) {
                if (r.tokenType() != QXmlStreamReader::StartElement) continue;
                const std::pair<const char*, int*> fields[] = {
                    {"year", &out.year}, {"month", &out.month},   {"day", &out.day},
                    {"hour", &out.hour}, {"minute", &out.minute}, {"second", &out.second}};
                int* field = nullptr;
                for (const auto& [fieldName, at] : fields)
                    if (r.name() == QLatin1String(fieldName)) field = at;
                // An unknown child is read to its end, so that an <hour> inside it is not taken
                // for the start time's own.
                if (!field) {
                    std::string ignored;
                    if (!readElement(in, &ignored, nullptr, &problem)) return fail(problem);
                    continue;
                }
                double v = 0;
                if (!readNumber(in, &v, &problem)) return fail(problem);
                // Written as a negated range so that NaN, which strtod accepts, fails too. The
                // bound also keeps the cast to int defined; a fraction is cut off, 30.9 giving 30.
                if (!(v >= 0 && v <= 100000)) return fail("a start time field out of range");
                *field = static_cast<int>(v);
            }
            // Leaves the outer loop as well, and the finished() check below reports the reason.
            if (r.hasError() || !problem.empty()) break;
            startSeen = true;
        } else if (r.name() == QLatin1String("static") || r.name() == QLatin1String("transition")) {
            const bool transition = r.name() == QLatin1String("transition");
            const int depth = in.depth();
            TimedSlide slide;
            bool timed = false;
            while (in.next(&problem) &&
                   !(r.tokenType() == QXmlStreamReader::EndElement && in.depth() < depth)) {
                // Children with a known name are consumed whole by their readers, so deeper start
                // tags seen here belong to unknown children.
                if (r.tokenType() != QXmlStreamReader::StartElement || in.depth() != depth + 1)
                    continue;
                const QString name = r.name().toString();
                if (name == QLatin1String("duration")) {
                    if (!readNumber(in, &slide.seconds, &problem)) return fail(problem);
                    timed = true;
                } else if (name == QLatin1String(transition ? "from" : "file")) {
                    if (!readFileElement(in, &slide.file, &problem)) return fail(problem);
                } else if (transition && name == QLatin1String("to")) {
                    if (!readFileElement(in, &slide.to, &problem)) return fail(problem);
                }
            }
            if (r.hasError() || !problem.empty()) break;
            // Zero, negative and NaN durations all fail this test, as does a missing <duration>.
            if (!timed || !(slide.seconds > 0 && slide.seconds <= kYear))
                return fail("a slide whose duration is not above 0 and at most a year");
            if (slide.file.empty() || (transition && slide.to.empty()))
                return fail("a slide without its picture");
            // Tested before adding, so exactly kTimedSlidesLimit slides are accepted and one more
            // refuses the whole document.
            if (out.slides.size() == kTimedSlidesLimit)
                return fail("more than " + std::to_string(kTimedSlidesLimit) + " slides");
            out.slides.push_back(std::move(slide));
        }
    }
    // Comes before the checks for missing parts, so a cut-off text is reported as such and not as
    // having no slide.
    if (!in.finished())
        return fail(problem.empty() ? std::string("the text ends inside an element") : problem);
    if (!rootSeen) return fail("no element");
    if (!startSeen) return fail("no <starttime>");
    if (out.slides.empty()) return fail("no slide");
    if (why) why->clear();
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
        // Counted on the bytes really read, so at most one buffer (16384 bytes) beyond the limit
        // is ever held. A file of exactly the limit passes, as it does in the parsers.
        if (text.size() > kBackgroundXmlLimit) {
            say(why, "the file is larger than " + std::to_string(kBackgroundXmlLimit) + " bytes");
            return std::nullopt;
        }
    }
    return text;
}

}  // namespace murivex
