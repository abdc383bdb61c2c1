// SPDX-License-Identifier: MIT
#include "platform/wallpaper/kde.h"

#include <QDBusError>
#include <QDBusMessage>
#include <QString>
#include <cstdio>
#include <sstream>
#include <utility>

#include "platform/wallpaper/log.h"
#include "platform/wallpaper/run_tool.h"

namespace murivex {

// Sets Plasma's wallpaper by writing small JavaScript programs and having plasmashell run them
// over D-Bus, with the text a script prints as the way data comes back. One picture needs a single
// script that loops over the desktops. Pictures per monitor take two: the first reports the screen
// geometries, the second matches desktops to pictures by geometry and prints the indexes left
// unmatched. Copies are made before the second script runs and are kept or dropped by whether it
// ran. URLs enter a script through the literal writer here, so a quote or backslash in one cannot
// end the string early.
std::string jsonStringLiteral(const std::string& text) {
    // Through UTF-16 and back: invalid sequences become U+FFFD, the rest is kept.
    QByteArray utf8 = QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())).toUtf8();
    std::string out = "\"";
    for (qsizetype i = 0; i < utf8.size(); ++i) {
        // Unsigned, because where char is signed a byte such as 0xE2 would be negative, pass the c
        // < 0x20 test and be escaped as a control character.
        unsigned char c = static_cast<unsigned char>(utf8[i]);
        char buf[8];
        switch (c) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\b':
                out += "\\b";
                break;
            case '\f':
                out += "\\f";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\t':
                out += "\\t";
                break;
            default:
                if (c < 0x20 || c == 0x7F) {
                    std::snprintf(buf, sizeof buf, "\\u%04x", static_cast<unsigned>(c));
                    out += buf;
                } else if (c == 0xE2 && i + 2 < utf8.size() &&
                           static_cast<unsigned char>(utf8[i + 1]) == 0x80 &&
                           (static_cast<unsigned char>(utf8[i + 2]) == 0xA8 ||
                            static_cast<unsigned char>(utf8[i + 2]) == 0xA9)) {
                    // U+2028 and U+2029 end a line in older JavaScript.
                    out += static_cast<unsigned char>(utf8[i + 2]) == 0xA8 ? "\\u2028" : "\\u2029";
                    // The escape stands for all three bytes: two are skipped here and one by the
                    // loop's own step. Otherwise the two continuation bytes would follow it as
                    // invalid UTF-8.
                    i += 2;
                } else {
                    out.push_back(static_cast<char>(c));
                }
        }
    }
    out += "\"";
    return out;
}

namespace {

// The lines that set a desktop `d` up for an image, before its Image is written.
std::string imageSetupLines(const std::string& indent, const Placement& placement) {
    // The order matters: writeConfig writes to the group selected last, so currentConfigGroup
    // comes before every write, including the Image write that both callers append after these
    // lines.
    std::string lines = indent + "d.wallpaperPlugin = \"org.kde.image\";\n" + indent +
                        "d.currentConfigGroup = [\"Wallpaper\", \"org.kde.image\", \"General\"];\n";
    // With no placement chosen neither key is written, so each desktop keeps its own. FillMode
    // goes in unquoted, the colour as a string.
    if (placement.chosen)
        lines += indent + "d.writeConfig(\"FillMode\", " +
                 std::string(placementModeName(placement.mode, PlacementNames::Plasma)) + ");\n" +
                 indent + "d.writeConfig(\"Color\", \"" + colorText(placement.color) + "\");\n";
    return lines;
}

}  // namespace

std::string plasmaWallpaperScript(const std::string& url, const Placement& placement) {
    return "var all = desktops();\n"
           "for (var i = 0; i < all.length; i++) {\n"
           "    var d = all[i];\n" +
           imageSetupLines("    ", placement) + "    d.writeConfig(\"Image\", " +
           jsonStringLiteral(url) +
           ");\n"
           "}\n";
}

std::string plasmaScreensScript() {
    // The doubled backslash leaves \n as an escape inside the script's string; a real line break
    // there would be a JavaScript syntax error.
    return "var out = \"\";\n"
           "for (var i = 0; i < screenCount; i++) {\n"
           "    var g = screenGeometry(i);\n"
           "    out += g.x + \" \" + g.y + \" \" + g.width + \" \" + g.height + \"\\n\";\n"
           "}\n"
           "print(out);\n";
}

std::vector<WallpaperMonitor> plasmaScreensFrom(const std::string& printed) {
    std::vector<WallpaperMonitor> out;
    std::istringstream lines(printed);
    for (std::string line; std::getline(lines, line);) {
        if (line.find_first_not_of(" \t\r") == std::string::npos) continue;
        std::istringstream fields(line);
        WallpaperMonitor m;
        std::string rest;
        // Reading a fifth field must fail: "0 0 1920 1080" is accepted, while "0 0 1920" and "0 0
        // 1920 1080 7" are left out.
        if (!(fields >> m.x >> m.y >> m.width >> m.height) || (fields >> rest) || m.width <= 0 ||
            m.height <= 0) {
            qCWarning(lcWallpaper, "kde: a screen left out: Plasma reported \"%s\"",
                      printable(line).c_str());
            continue;
        }
        out.push_back(m);
    }
    return out;
}

std::string plasmaWallpapersScript(const std::vector<PlasmaScreenImage>& images,
                                   const Placement& placement) {
    std::string list = "var images = [\n";
    for (const PlasmaScreenImage& image : images) {
        const WallpaperMonitor& m = image.monitor;
        // The script reads these fields back by position, m[0] to m[4]. The comma after the last
        // row adds no element in JavaScript, so the indexes it prints are positions in `images`.
        list += "    [" + std::to_string(m.x) + ", " + std::to_string(m.y) + ", " +
                std::to_string(m.width) + ", " + std::to_string(m.height) + ", " +
                jsonStringLiteral(image.url) + "],\n";
    }
    list += "];\n";
    // The inner loop has no break: if two entries share a geometry, both count as found and the
    // later one's picture stays.
    return list +
           "var found = [];\n"
           "var all = desktops();\n"
           "for (var i = 0; i < all.length; i++) {\n"
           "    var d = all[i];\n"
           "    if (d.screen < 0) continue;\n"
           "    var g = screenGeometry(d.screen);\n"
           "    for (var j = 0; j < images.length; j++) {\n"
           "        var m = images[j];\n"
           "        if (g.x != m[0] || g.y != m[1] || g.width != m[2] || g.height != m[3]) "
           "continue;\n" +
           imageSetupLines("        ", placement) +
           "        d.writeConfig(\"Image\", m[4]);\n"
           "        found[j] = true;\n"
           "    }\n"
           "}\n"
           "for (var j = 0; j < images.length; j++)\n"
           "    if (!found[j]) print(j);\n";
}

KdeWallpaperBackend::KdeWallpaperBackend(DesktopCopy copy)
    : KdeWallpaperBackend(QDBusConnection::sessionBus(), std::move(copy)) {}

KdeWallpaperBackend::KdeWallpaperBackend(const QDBusConnection& bus, DesktopCopy copy)
    : PathWallpaperBackend(std::move(copy)), bus_(bus) {}

std::optional<std::string> KdeWallpaperBackend::evaluate(const std::string& script) {
    if (!bus_.isConnected()) {
        refuse(name(), "no D-Bus session bus: " + bus_.lastError().message().toStdString());
        return std::nullopt;
    }
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.kde.plasmashell"), QStringLiteral("/PlasmaShell"),
        QStringLiteral("org.kde.PlasmaShell"), QStringLiteral("evaluateScript"));
    call << QString::fromStdString(script);
    QDBusMessage reply = bus_.call(call, QDBus::Block, kToolTimeoutMs);
    if (reply.type() == QDBusMessage::ReplyMessage) {
        const QList<QVariant> args = reply.arguments();
        // An empty string still means the script ran; callers must test for a value, not for text.
        return args.isEmpty() ? std::string() : args.front().toString().toStdString();
    }
    refuse(name(), "org.kde.PlasmaShell.evaluateScript failed: " + reply.errorName().toStdString() +
                       ": " + reply.errorMessage().toStdString());
    return std::nullopt;
}

bool KdeWallpaperBackend::apply(const std::string& copyPath) {
    return evaluate(plasmaWallpaperScript(fileUriFor(copyPath), placement_)).has_value();
}

std::vector<WallpaperMonitor> KdeWallpaperBackend::monitors() {
    const std::optional<std::string> printed = evaluate(plasmaScreensScript());
    if (!printed) return {};
    return plasmaScreensFrom(*printed);
}

bool KdeWallpaperBackend::setPictures(const std::vector<std::string>& paths) {
    const std::vector<WallpaperMonitor> screens = monitors();
    if (screens.empty()) return refuse(name(), "Plasma reported no screens");
    std::vector<PlasmaScreenImage> images;
    std::vector<std::pair<DesktopCopy, std::string>> copies;
    bool ok = true;
    // Paths pair with screens by position; those beyond the last screen are ignored.
    for (std::size_t i = 0; i < paths.size() && i < screens.size(); ++i) {
        if (paths[i].empty()) continue;
        // A folder for each screen, since a commit removes the older copies in its folder and
        // would otherwise delete another screen's picture.
        DesktopCopy copy(desktopCopy().folder() + "/screen-" + std::to_string(i + 1));
        std::string copyPath = copyPicture(copy, paths[i]);
        if (copyPath.empty()) {
            ok = false;
            continue;
        }
        // Positions here can differ from screen numbers: with paths {"", "b.png"}, images[0]
        // belongs to screens[1], and the script reports it as 0.
        images.push_back({screens[i], fileUriFor(copyPath)});
        copies.emplace_back(std::move(copy), std::move(copyPath));
    }
    // True when every path was empty, false when a copy failed.
    if (images.empty()) return ok;
    const std::optional<std::string> missed = evaluate(plasmaWallpapersScript(images, placement_));
    // One script served all the copies, so they are settled alike, even one whose screen had no
    // desktop.
    for (auto& [copy, copyPath] : copies) copy.settle(copyPath, missed.has_value());
    if (!missed) return false;
    std::istringstream indexes(*missed);
    for (std::size_t j = 0; indexes >> j;)
        if (j < images.size()) {
            const WallpaperMonitor& m = images[j].monitor;
            // One unmatched screen makes the whole call fail, though the other screens keep their
            // new pictures.
            ok = refuse(name(), "no Plasma desktop is on the screen at " + std::to_string(m.x) +
                                    "," + std::to_string(m.y) + " (" + std::to_string(m.width) +
                                    "x" + std::to_string(m.height) + ")");
        }
    return ok;
}

}  // namespace murivex
