// SPDX-License-Identifier: MIT
#include "platform/wallpaper/gsettings.h"

#include <dirent.h>
#include <unistd.h>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string_view>

#include "platform/files/atomic_file.h"
#include "platform/files/read_file.h"
#include "platform/files/unique_name.h"
#include "platform/wallpaper/dbus_parts.h"
#include "platform/wallpaper/log.h"
#include "platform/wallpaper/run_tool.h"
#include "platform/wallpaper/transition_xml.h"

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

bool GsettingsWallpaperBackend::composesPlacement() const {
    return desktop_ == GsettingsDesktop::Gnome && placement_.chosen && !spanned_ &&
           (placement_.mode == PlacementMode::Center || placement_.mode == PlacementMode::Fit);
}

bool GsettingsWallpaperBackend::setPicture(const std::string& path) {
    if (path.size() > 4 && path.compare(path.size() - 4, 4, ".xml") == 0) {
        if (path[0] != '/') return refuse(name(), "not an absolute path: " + path);
        return apply(path);
    }
    if (!composesPlacement())
        return transitionMs_ == 0 ? PathWallpaperBackend::setPicture(path)
                                  : setFadingWallpaper(path);
    // A composed picture is one the shell is given spanned: it is cut to, not faded.
    const std::vector<WallpaperMonitor> monitors = this->monitors();
    if (monitors.empty()) {
        qCWarning(lcWallpaper,
                  "gnome: %s as GNOME places it (%s): the shell may draw black "
                  "around it instead of %s",
                  printable(path).c_str(),
                  placementModeName(placement_.mode, PlacementNames::Gsettings),
                  colorText(placement_.color).c_str());
        return PathWallpaperBackend::setPicture(path);
    }
    return setComposedWallpaper(monitors, std::vector<std::string>(monitors.size(), path));
}

namespace {

constexpr const char* kFadePrefix = "wallpaper-fade-";

// The fade documents of ours in the copies' folder.
std::vector<std::string> fadeDocuments(const std::string& folder) {
    std::vector<std::string> out;
    DIR* dir = ::opendir(folder.c_str());
    if (!dir) return out;
    while (dirent* e = ::readdir(dir))
        if (std::strncmp(e->d_name, kFadePrefix, std::strlen(kFadePrefix)) == 0)
            out.push_back(folder + "/" + e->d_name);
    ::closedir(dir);
    return out;
}

// The copy the desktop shows now: the one a fade of ours ended on, else the one copy.
std::string shownCopy(const DesktopCopy& copy) {
    for (const std::string& xml : fadeDocuments(copy.folder())) {
        const std::string target = transitionXmlTarget(readSmallFile(xml));
        if (!target.empty() && ::access(target.c_str(), R_OK) == 0) return target;
    }
    return copy.current();
}

}  // namespace

bool GsettingsWallpaperBackend::setFadingWallpaper(const std::string& path) {
    DesktopCopy& copy = changingCopy();
    const std::string shown = shownCopy(copy);
    const std::string fresh = copyPicture(copy, path);
    if (fresh.empty()) return false;
    if (shown.empty()) {
        qCDebug(lcWallpaper, "%s: no picture of ours shown to fade from", name().c_str());
        return copy.settle(fresh, apply(fresh));
    }
    if (!xmlCanHoldPath(shown) || !xmlCanHoldPath(fresh)) {
        qCWarning(lcWallpaper,
                  "%s: the copies' folder %s is no text a background XML holds: "
                  "the change is a cut",
                  name().c_str(), printable(copy.folder()).c_str());
        return copy.settle(fresh, apply(fresh));
    }
    const std::string xml = copy.folder() + "/" + kFadePrefix + uniqueNameTag() + ".xml";
    if (!replaceFileAtomically(xml,
                               transitionXml(shown, fresh, transitionMs_, std::time(nullptr)))) {
        qCWarning(lcWallpaper, "%s: cannot write %s (%s): the change is a cut", name().c_str(),
                  xml.c_str(), std::strerror(errno));
        return copy.settle(fresh, apply(fresh));
    }
    if (!apply(xml)) {
        ::unlink(xml.c_str());
        copy.discard(fresh);
        return false;
    }
    // The shell reads both pictures while it fades, and the new one after: they stay until
    // the next change, and nothing older does.
    copy.commit({shown, fresh, xml});
    return true;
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
    std::string x11Why, mutterWhy;
    if (desktop_ != GsettingsDesktop::Gnome) {
        std::vector<WallpaperMonitor> found = x11Monitors(false, &x11Why);
        if (found.empty()) qCDebug(lcWallpaper, "%s: %s", name().c_str(), x11Why.c_str());
        return found;
    }
    // In a Wayland session the X display is Xwayland's, which Mutter feeds with what it
    // chooses to show X clients; the shell's own layout is what its background covers.
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    const char* session = std::getenv("XDG_SESSION_TYPE");
    const bool onWayland =
        (wayland && *wayland) || (session && std::string_view(session) == "wayland");
    std::vector<WallpaperMonitor> found;
    if (onWayland) found = mutterMonitorsOnBus(&mutterWhy);
    if (found.empty()) found = x11Monitors(false, &x11Why);
    if (found.empty() && !onWayland) found = mutterMonitorsOnBus(&mutterWhy);
    if (!found.empty()) {
        if (!mutterWhy.empty()) qCDebug(lcWallpaper, "gnome: %s", mutterWhy.c_str());
        unknownMonitorsLogged_.clear();
        return found;
    }
    const std::string cause = x11Why + "; " + mutterWhy;
    if (cause != unknownMonitorsLogged_) {
        qCWarning(lcWallpaper,
                  "gnome: the monitors cannot be known (%s): one picture for all of them, "
                  "as GNOME places it",
                  cause.c_str());
        unknownMonitorsLogged_ = cause;
    }
    return {};
}

bool GsettingsWallpaperBackend::setPictures(const std::vector<std::string>& paths) {
    return setComposedWallpaper(paths);
}

}  // namespace murivex
