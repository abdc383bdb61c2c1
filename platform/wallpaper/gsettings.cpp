// SPDX-License-Identifier: MIT
#include "platform/wallpaper/gsettings.h"

#include "platform/wallpaper/log.h"
#include "platform/wallpaper/run_tool.h"

namespace murivex {

GsettingsWallpaperBackend::GsettingsWallpaperBackend(GsettingsDesktop desktop, DesktopCopy copy)
    : PathWallpaperBackend(std::move(copy)),
      desktop_(desktop),
      darkCopy_(desktopCopy().folder() + "/dark") {}

std::string GsettingsWallpaperBackend::name() const {
    switch (desktop_) {
        case GsettingsDesktop::Gnome:
            return "gnome";
        case GsettingsDesktop::Cinnamon:
            return "cinnamon";
        case GsettingsDesktop::Mate:
            return "mate";
    }
    return "gnome";
}

bool GsettingsWallpaperBackend::apply(const std::string& copyPath) {
    if (placement_.chosen || spanned_) {
        // Before the picture, so that it shows placed as chosen at once. The values are
        // the program's own: quoted as GVariant strings ('#' would begin a comment).
        const char* schema = desktop_ == GsettingsDesktop::Gnome ? "org.gnome.desktop.background"
                             : desktop_ == GsettingsDesktop::Cinnamon
                                 ? "org.cinnamon.desktop.background"
                                 : "org.mate.background";
        const std::string option =
            std::string("'") +
            (spanned_ ? "spanned" : placementModeName(placement_.mode, PlacementNames::Gsettings)) +
            "'";
        if (!toolDone(name(), runTool({"gsettings", "set", schema, "picture-options", option})) ||
            !toolDone(name(), runTool({"gsettings", "set", schema, "primary-color",
                                       "'" + colorText(placement_.color) + "'"})) ||
            !toolDone(name(),
                      runTool({"gsettings", "set", schema, "color-shading-type", "'solid'"})))
            return false;
    }
    // The value goes as one bare argument: gsettings stores text that does not parse
    // as a typed value as the string itself, and neither a percent-encoded URI nor an
    // absolute path ever parses as one.
    switch (desktop_) {
        case GsettingsDesktop::Gnome: {
            const std::string uri = fileUriFor(copyPath);
            if (!toolDone(name(), runTool({"gsettings", "set", "org.gnome.desktop.background",
                                           "picture-uri", uri})))
                return false;
            return applyDark(uri);
        }
        case GsettingsDesktop::Cinnamon:
            return toolDone(name(), runTool({"gsettings", "set", "org.cinnamon.desktop.background",
                                             "picture-uri", fileUriFor(copyPath)}));
        case GsettingsDesktop::Mate:
            if (copyPath.empty() || copyPath[0] != '/')
                return refuse(name(), "not an absolute path: " + copyPath);
            return toolDone(name(), runTool({"gsettings", "set", "org.mate.background",
                                             "picture-filename", copyPath}));
    }
    return false;
}

bool GsettingsWallpaperBackend::setWallpaper(const std::string& path) {
    if (path.size() > 4 && path.compare(path.size() - 4, 4, ".xml") == 0) {
        if (path[0] != '/') return refuse(name(), "not an absolute path: " + path);
        return apply(path);
    }
    return PathWallpaperBackend::setWallpaper(path);
}

bool GsettingsWallpaperBackend::applyDark(const std::string& lightUri) {
    std::string darkPath;
    if (!darkVariant_.empty() && !spanned_) {
        darkPath = copyPicture(darkCopy_, darkVariant_);
        if (darkPath.empty()) return false;
    }
    const std::string uri = darkPath.empty() ? lightUri : fileUriFor(darkPath);
    ToolResult dark =
        runTool({"gsettings", "set", "org.gnome.desktop.background", "picture-uri-dark", uri});
    if (dark.ok()) {
        // Without a dark variant every dark copy left from before goes.
        darkCopy_.settle(darkPath, true);
        return true;
    }
    darkCopy_.discard(darkPath);
    // Older schemas have no dark variant; that is no refusal. (Asked of the
    // schema rather than read from the error, which is translated.)
    ToolResult keys = runTool({"gsettings", "list-keys", "org.gnome.desktop.background"});
    if (keys.ok() && ("\n" + keys.out).find("\npicture-uri-dark\n") == std::string::npos) {
        qCDebug(lcWallpaper, "gnome: the schema has no picture-uri-dark key");
        return true;
    }
    return refuse(name(), dark.describe());
}

std::vector<WallpaperMonitor> GsettingsWallpaperBackend::monitors() {
    return x11Monitors(false);
}

bool GsettingsWallpaperBackend::setWallpapers(const std::vector<std::string>& paths) {
    return setComposedWallpaper(paths);
}

}  // namespace murivex
