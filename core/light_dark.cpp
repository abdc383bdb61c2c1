// SPDX-License-Identifier: MIT
#include "core/light_dark.h"

#include <sys/stat.h>
#include <algorithm>
#include <cstdlib>

#include "core/background_xml.h"
#include "platform/files/file_enum.h"
#include "platform/system/paths.h"
#include "platform/wallpaper/log.h"

namespace murivex {
namespace {

// Finds the light and dark pair a wallpaper entry belongs to and picks the variant for a colour
// scheme. Background properties files are searched first, and the entry's own file name is tried
// only when none of them lists it. The folders to search are passed in, in order of precedence;
// backgroundPropertiesFolders() builds such a list from the environment. No result is kept between
// calls, so each lookup reads the files again.
constexpr char kPropertiesFolder[] = "/gnome-background-properties";

// stat() follows symbolic links, so a link to a picture counts, while a dangling link or any other
// failure gives false.
bool isRegularFile(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// Only `text` is folded to lower case, and only its ASCII letters, so `ending` must be given in
// lower case.
bool endsWithNoCase(std::string_view text, std::string_view ending) {
    if (text.size() < ending.size()) return false;
    for (std::size_t i = 0; i < ending.size(); ++i) {
        char c = text[text.size() - ending.size() + i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != ending[i]) return false;
    }
    return true;
}

// The first match wins, by folder order and then by file name, so an earlier folder overrides a
// later one.
std::optional<PicturePair> pairFromProperties(const std::string& entry,
                                              const std::vector<std::string>& folders) {
    for (const std::string& folder : folders) {
        FolderListing listing;
        if (!listing.read(folder)) continue;
        std::vector<std::string> names;
        for (const FolderEntry& e : listing)
            if (!e.directory && !e.hidden && endsWithNoCase(e.name, ".xml"))
                names.emplace_back(e.name);
        // Sorted so that the winner among several matching files does not depend on the order of
        // the listing.
        std::sort(names.begin(), names.end());
        for (const std::string& name : names) {
            const std::string path = pathIn(folder, name);
            std::string why;
            const std::optional<std::string> text = readBackgroundXmlFile(path, &why);
            std::vector<BackgroundProperty> properties;
            if (text) properties = parseBackgroundProperties(*text, &why);
            // Either step above may fill `why`; the whole file is then skipped, even if some
            // properties were parsed.
            if (!why.empty()) {
                qCWarning(lcWallpaper, "background properties %s passed over: %s",
                          printable(path).c_str(), printable(why).c_str());
                continue;
            }
            for (const BackgroundProperty& p : properties)
                if (!p.filenameDark.empty() && (p.filename == entry || p.filenameDark == entry))
                    return PicturePair{p.filename, p.filenameDark};
        }
    }
    return std::nullopt;
}

std::optional<PicturePair> pairFromName(const std::string& entry) {
    const std::size_t separator = entry.rfind('/');
    const std::size_t nameAt = separator == std::string::npos ? 0 : separator + 1;
    std::size_t dot = entry.rfind('.');
    // A dot in a folder's name starts no extension: for "/a.b/pic-dark" the stem is the whole
    // entry and the extension is empty.
    if (dot == std::string::npos || dot < nameAt) dot = entry.size();
    const std::string stem = entry.substr(0, dot);
    const std::string extension = entry.substr(dot);
    // Each ending with its counterpart; the longer ones first, so "-dark" is never read
    // as "-d" after "-dar".
    static const std::pair<std::string_view, std::string_view> kEndings[] = {
        {"-light", "-dark"}, {"-dark", "-light"}, {"-l", "-d"}, {"-d", "-l"}};
    for (const auto& [ending, other] : kEndings) {
        // Something must stand before the ending: in "/p/-dark.png" the 3 characters left equal
        // nameAt, so it is no pair.
        if (!endsWithNoCase(stem, ending) || stem.size() - ending.size() <= nameAt) continue;
        // The counterpart's ending in the case the entry's is written in: "-Dark" goes
        // with "-Light", "-DARK" with "-LIGHT", "-D" with "-L".
        const auto isUpper = [](char c) { return c >= 'A' && c <= 'Z'; };
        // The hyphen is left out, since it is not an upper-case letter and would make allUpper
        // false every time.
        const std::string_view written(stem.data() + stem.size() - ending.size() + 1,
                                       ending.size() - 1);
        const bool allUpper = std::all_of(written.begin(), written.end(), isUpper);
        std::string counterpart(other);
        // Mixed case follows the first letter alone: "-dARK" gives "-light", "-DaRK" gives
        // "-Light".
        for (std::size_t i = 1; i < counterpart.size(); ++i)
            if (allUpper || (i == 1 && isUpper(written[0])))
                counterpart[i] = static_cast<char>(counterpart[i] - 'a' + 'A');
        const std::string otherPath =
            stem.substr(0, stem.size() - ending.size()) + counterpart + extension;
        // A name alone proves nothing, so both files must exist.
        if (!isRegularFile(entry) || !isRegularFile(otherPath)) return std::nullopt;
        const bool entryIsLight = ending == "-light" || ending == "-l";
        return entryIsLight ? PicturePair{entry, otherPath} : PicturePair{otherPath, entry};
    }
    return std::nullopt;
}

}  // namespace

// The user's folder comes before the system ones. A relative XDG_DATA_HOME is ignored in favour of
// HOME.
std::vector<std::string> backgroundPropertiesFolders() {
    std::vector<std::string> folders;
    const char* dataHome = std::getenv("XDG_DATA_HOME");
    const char* home = std::getenv("HOME");
    if (dataHome && dataHome[0] == '/')
        folders.push_back(std::string(dataHome) + kPropertiesFolder);
    else if (home && home[0] == '/')
        folders.push_back(std::string(home) + "/.local/share" + kPropertiesFolder);
    const char* dataDirs = std::getenv("XDG_DATA_DIRS");
    const std::string dirs =
        dataDirs && *dataDirs ? std::string(dataDirs) : std::string("/usr/local/share:/usr/share");
    // Empty and relative items are dropped: "/a::/b" is read at 0, 3 and 4 and yields two folders.
    for (std::size_t at = 0; at <= dirs.size();) {
        std::size_t end = dirs.find(':', at);
        if (end == std::string::npos) end = dirs.size();
        const std::string dir = dirs.substr(at, end - at);
        if (!dir.empty() && dir[0] == '/') folders.push_back(dir + kPropertiesFolder);
        at = end + 1;
    }
    return folders;
}

std::optional<PicturePair> pictureLightDarkPair(const std::string& entry,
                                                const std::vector<std::string>& propertiesFolders) {
    if (entry.empty()) return std::nullopt;
    if (std::optional<PicturePair> pair = pairFromProperties(entry, propertiesFolders)) return pair;
    return pairFromName(entry);
}

// The result refers into `pair`, which must outlive it. Every scheme but dark gets the light
// picture.
const std::string& variantFor(const PicturePair& pair, ColorScheme scheme) {
    return scheme == ColorScheme::dark ? pair.dark : pair.light;
}

}  // namespace murivex
