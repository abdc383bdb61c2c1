// SPDX-License-Identifier: MIT
#include "platform/wallpaper/kde.h"

#include <QDBusError>
#include <QDBusMessage>
#include <QString>
#include <cstdio>

#include "platform/wallpaper/log.h"
#include "platform/wallpaper/run_tool.h"

namespace murivex {

std::string jsonStringLiteral(const std::string& text) {
    // Through UTF-16 and back: invalid sequences become U+FFFD, the rest is kept.
    QByteArray utf8 = QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())).toUtf8();
    std::string out = "\"";
    for (qsizetype i = 0; i < utf8.size(); ++i) {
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

// Plasma's image FillMode (Qt's Image.fillMode).
int plasmaFillMode(PlacementMode mode) {
    switch (mode) {
        case PlacementMode::Fill:
            return 2;  // PreserveAspectCrop
        case PlacementMode::Fit:
            return 1;  // PreserveAspectFit
        case PlacementMode::Stretch:
            return 0;  // Stretch
        case PlacementMode::Center:
            return 6;  // Pad
        case PlacementMode::Tile:
            return 3;  // Tile
    }
    return 2;
}

}  // namespace

std::string plasmaWallpaperScript(const std::string& url, const Placement& placement) {
    std::string placed;
    if (placement.chosen)
        placed = "    d.writeConfig(\"FillMode\", " +
                 std::to_string(plasmaFillMode(placement.mode)) +
                 ");\n    d.writeConfig(\"Color\", \"" + colorText(placement.color) + "\");\n";
    return "var all = desktops();\n"
           "for (var i = 0; i < all.length; i++) {\n"
           "    var d = all[i];\n"
           "    d.wallpaperPlugin = \"org.kde.image\";\n"
           "    d.currentConfigGroup = [\"Wallpaper\", \"org.kde.image\", \"General\"];\n" +
           placed + "    d.writeConfig(\"Image\", " + jsonStringLiteral(url) +
           ");\n"
           "}\n";
}

KdeWallpaperBackend::KdeWallpaperBackend(DesktopCopy copy)
    : KdeWallpaperBackend(QDBusConnection::sessionBus(), std::move(copy)) {}

KdeWallpaperBackend::KdeWallpaperBackend(const QDBusConnection& bus, DesktopCopy copy)
    : PathWallpaperBackend(std::move(copy)), bus_(bus) {}

bool KdeWallpaperBackend::apply(const std::string& copyPath) {
    if (!bus_.isConnected())
        return refuse(name(), "no D-Bus session bus: " + bus_.lastError().message().toStdString());
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.kde.plasmashell"), QStringLiteral("/PlasmaShell"),
        QStringLiteral("org.kde.PlasmaShell"), QStringLiteral("evaluateScript"));
    call << QString::fromStdString(plasmaWallpaperScript(fileUriFor(copyPath), placement_));
    QDBusMessage reply = bus_.call(call, QDBus::Block, kToolTimeoutMs);
    if (reply.type() == QDBusMessage::ReplyMessage) return true;
    return refuse(name(),
                  "org.kde.PlasmaShell.evaluateScript failed: " + reply.errorName().toStdString() +
                      ": " + reply.errorMessage().toStdString());
}

}  // namespace murivex
