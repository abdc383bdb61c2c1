// SPDX-License-Identifier: MIT
#include "platform/wallpaper/sway.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include "platform/system/paths.h"
#include "platform/wallpaper/log.h"
#include "platform/wallpaper/run_tool.h"

namespace murivex {

bool SwayWallpaperBackend::apply(const std::string& copyPath) {
    // swaymsg joins its arguments into one command, and sway expands the path like a
    // shell word: anything but plain characters could run a command.
    if (copyPath.empty() || copyPath[0] != '/' || !isSafePathText(copyPath))
        return refuse(
            name(), "the path holds characters sway would expand, or is not absolute: " + copyPath);
    // sway names its modes as the program does. The mode and the colour are the program's
    // own words (a mode name, "#" and six hex digits), safe as they are.
    if (!placement_.chosen)
        return toolDone(name(), runTool({"swaymsg", "output", "*", "bg", copyPath, "fill"}));
    return toolDone(name(),
                    runTool({"swaymsg", "output", "*", "bg", copyPath,
                             placementModeName(placement_.mode), colorText(placement_.color)}));
}

namespace {

// An output name sway may be handed back as a word of a command.
bool isSafeOutputName(const std::string& name) {
    if (name.empty()) return false;
    for (char c : name)
        if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
              c == '.' || c == '_' || c == '-'))
            return false;
    return true;
}

}  // namespace

std::vector<WallpaperMonitor> SwayWallpaperBackend::monitors() {
    return swayOutputs();
}

std::vector<WallpaperMonitor> swayOutputs() {
    std::vector<WallpaperMonitor> out;
    ToolResult r = runTool({"swaymsg", "-r", "-t", "get_outputs"});
    if (!r.ok()) {
        qCWarning(lcWallpaper, "sway: the outputs are unknown: %s", r.describe().c_str());
        return out;
    }
    const QJsonDocument doc = QJsonDocument::fromJson(QByteArray::fromStdString(r.out));
    for (const QJsonValue& v : doc.array()) {
        const QJsonObject o = v.toObject();
        if (!o.value(QStringLiteral("active")).toBool()) continue;
        const QJsonObject rect = o.value(QStringLiteral("rect")).toObject();
        const std::string outputName = o.value(QStringLiteral("name")).toString().toStdString();
        if (!isSafeOutputName(outputName)) {
            qCWarning(lcWallpaper, "sway: output %s left out: its name is not plain text",
                      printable(outputName).c_str());
            continue;
        }
        out.push_back({outputName, rect.value(QStringLiteral("x")).toInt(),
                       rect.value(QStringLiteral("y")).toInt(),
                       rect.value(QStringLiteral("width")).toInt(),
                       rect.value(QStringLiteral("height")).toInt()});
    }
    return out;
}

bool SwayWallpaperBackend::setPictures(const std::vector<std::string>& paths) {
    const std::vector<WallpaperMonitor> outputs = monitors();
    bool ok = true;
    for (std::size_t i = 0; i < paths.size() && i < outputs.size(); ++i) {
        if (paths[i].empty()) continue;
        DesktopCopy copy(desktopCopy().folder() + "/output-" + outputs[i].name);
        const std::string copyPath = copyPicture(copy, paths[i]);
        if (copyPath.empty()) {
            ok = false;
            continue;
        }
        if (copyPath[0] != '/' || !isSafePathText(copyPath)) {
            ok = refuse(name(), "the path holds characters sway would expand: " + copyPath);
            copy.discard(copyPath);
            continue;
        }
        std::vector<std::string> argv = {"swaymsg", "output", outputs[i].name,
                                         "bg",      copyPath, placementModeName(placement_.mode)};
        if (placement_.chosen) argv.push_back(colorText(placement_.color));
        ok = copy.settle(copyPath, toolDone(name(), runTool(argv))) && ok;
    }
    return ok;
}

}  // namespace murivex
