/*
 * Picks the wallpaper backend for the running desktop and holds the file checks that path-based
 * backends rely on. makeWallpaperBackend() feeds the process environment to
 * detectWallpaperBackend(), which returns a name, and makeWallpaperBackendNamed() turns that name
 * into an object. An unknown desktop ends in a backend that refuses, so callers get an object
 * rather than null. PathWallpaperBackend::setWallpaper() checks the picture, has a copy made and
 * hands that copy to the backend's own apply().
 */
#include <unistd.h>
#include <QBuffer>
#include <QFile>
#include <QImageReader>
#include <cctype>
#include <cstdlib>
#include <cstring>

#include "platform/read_file.h"
#include "platform/wallpaper_backends.h"
#include "platform/wallpaper_kde.h"
#include "platform/wallpaper_layer_shell.h"
#include "platform/wallpaper_x11.h"

extern char** environ;

namespace murivex {
namespace {

std::string lower(std::string s) {
    // std::tolower is undefined for negative values, which a plain char can hold for bytes above
    // 0x7F, hence the cast.
    for (auto& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// An unset variable and an empty one look the same to callers.
std::string get(const Environment& env, const char* name) {
    auto it = env.find(name);
    return it == env.end() ? std::string() : it->second;
}

// One entry of XDG_CURRENT_DESKTOP to a backend name, empty when unknown.
std::string backendForDesktop(const std::string& desktop) {
    // Keys are lower case because the lookup lowers its argument: "X-Cinnamon" is found as
    // "x-cinnamon".
    static const std::map<std::string, std::string> table = {
        {"gnome", "gnome"},
        {"gnome-classic", "gnome"},
        {"gnome-flashback", "gnome"},
        {"ubuntu", "gnome"},
        {"unity", "gnome"},
        {"budgie", "gnome"},
        {"budgie-desktop", "gnome"},
        {"pantheon", "gnome"},
        {"x-cinnamon", "cinnamon"},
        {"cinnamon", "cinnamon"},
        {"mate", "mate"},
        {"kde", "kde"},
        {"plasma", "kde"},
        {"xfce", "xfce"},
        {"lxqt", "lxqt"},
        {"lxde", "lxde"},
        {"sway", "sway"},
        // wlroots-family compositors: no IPC of their own for the wallpaper, but the
        // layer-shell protocol that swaybg draws on.
        {"hyprland", "layer-shell"},
        {"river", "layer-shell"},
        {"labwc", "layer-shell"},
        {"niri", "layer-shell"},
        {"wayfire", "layer-shell"},
        {"wlroots", "layer-shell"},
    };
    auto it = table.find(lower(desktop));
    return it == table.end() ? std::string() : it->second;
}

class RefusingBackend : public WallpaperBackend {
  public:
    std::string name() const override { return "none"; }
    bool setWallpaper(const std::string&) override { return false; }
};

}  // namespace

// The values the override variable may take. Each name needs its branch in
// makeWallpaperBackendNamed(); "none" is left out because it stands for refusal.
const std::vector<std::string>& wallpaperBackendNames() {
    static const std::vector<std::string> names = {
        "x11", "gnome", "cinnamon", "mate", "kde", "xfce", "lxqt", "lxde", "sway", "layer-shell"};
    return names;
}

std::string detectWallpaperBackend(const Environment& env) {
    std::string forced = lower(get(env, "MURIVEX_WALLPAPER_BACKEND"));
    // An override skips detection altogether, and a misspelt one gives "none" instead of falling
    // back to a guess.
    if (!forced.empty()) {
        for (const auto& n : wallpaperBackendNames())
            if (n == forced) return n;
        return "none";
    }
    // The desktop named first wins: "ubuntu:GNOME", "Budgie:GNOME", "X-Cinnamon".
    // A wlroots-family name yields to a desktop named anywhere in the list and to a
    // sway socket.
    std::string desktops = get(env, "XDG_CURRENT_DESKTOP");
    bool layerShellDesktop = false;
    // The bound is <= so that an empty last entry still gets its pass; it maps to no backend. For
    // "Hyprland:KDE" the first pass only sets the flag and the second returns "kde".
    for (size_t start = 0; start <= desktops.size();) {
        size_t colon = desktops.find(':', start);
        if (colon == std::string::npos) colon = desktops.size();
        std::string b = backendForDesktop(desktops.substr(start, colon - start));
        if (b == "layer-shell")
            layerShellDesktop = true;
        else if (!b.empty())
            return b;
        start = colon + 1;
    }
    // These variables are consulted only after the whole desktop list has named no full desktop.
    if (!get(env, "KDE_SESSION_VERSION").empty()) return "kde";
    if (!get(env, "SWAYSOCK").empty()) return "sway";
    if (layerShellDesktop) return "layer-shell";
    // Any other Wayland session: an X root window under XWayland is never seen there,
    // swaybg on the layer-shell protocol is (and refuses where that is missing).
    if (!get(env, "HYPRLAND_INSTANCE_SIGNATURE").empty()) return "layer-shell";
    if (!get(env, "WAYLAND_DISPLAY").empty() || lower(get(env, "XDG_SESSION_TYPE")) == "wayland")
        return "layer-shell";
    if (!get(env, "DISPLAY").empty()) return "x11";
    return "none";
}

Environment processEnvironment() {
    Environment env;
    // Splits at the first '=', so "A=b=c" gives the name "A" and the value "b=c". Entries without
    // '=' are skipped.
    for (char** e = environ; e && *e; ++e) {
        const char* eq = std::strchr(*e, '=');
        if (!eq) continue;
        env.emplace(std::string(*e, static_cast<size_t>(eq - *e)), std::string(eq + 1));
    }
    return env;
}

std::unique_ptr<WallpaperBackend> makeWallpaperBackendNamed(const std::string& name) {
    if (name == "x11") return std::make_unique<X11WallpaperBackend>();
    if (name == "gnome")
        return std::make_unique<GsettingsWallpaperBackend>(GsettingsDesktop::Gnome);
    if (name == "cinnamon")
        return std::make_unique<GsettingsWallpaperBackend>(GsettingsDesktop::Cinnamon);
    if (name == "mate") return std::make_unique<GsettingsWallpaperBackend>(GsettingsDesktop::Mate);
    if (name == "kde") return std::make_unique<KdeWallpaperBackend>();
    if (name == "xfce") return std::make_unique<XfceWallpaperBackend>();
    if (name == "lxqt") return std::make_unique<PcmanfmWallpaperBackend>(true);
    if (name == "lxde") return std::make_unique<PcmanfmWallpaperBackend>(false);
    if (name == "sway") return std::make_unique<SwayWallpaperBackend>();
    if (name == "layer-shell") return std::make_unique<LayerShellWallpaperBackend>();
    // Covers "none" and unknown names alike, so the result is never null.
    return std::make_unique<RefusingBackend>();
}

std::unique_ptr<WallpaperBackend> makeWallpaperBackend() {
    return makeWallpaperBackendNamed(detectWallpaperBackend(processEnvironment()));
}

bool isReadablePicture(const std::string& path) {
    int fd = openRegularFile(path);
    if (fd < 0) return false;
    QFile file;
    // With AutoCloseHandle the QFile closes the descriptor when it goes out of scope.
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return false;
    }
    // A reader on a device without a file name judges by content only.
    QImageReader reader(&file);
    reader.setDecideFormatFromContent(true);
    // A format whose reader cannot tell the size up front is refused too.
    return reader.canRead() && reader.size().isValid() && !reader.size().isEmpty();
}

std::string fileUriFor(const std::string& path) {
    static const char hex[] = "0123456789ABCDEF";
    std::string uri = "file://";
    for (unsigned char c : path) {
        bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                     c == '/' || c == '.' || c == '_' || c == '~' || c == '-';
        if (plain) {
            uri.push_back(static_cast<char>(c));
        } else {
            uri.push_back('%');
            uri.push_back(hex[c >> 4]);
            uri.push_back(hex[c & 15]);
        }
    }
    return uri;
}

// The desktop is given the copy's path, not the caller's. Each copy that was made is either
// committed after apply() succeeds or discarded after it fails.
bool PathWallpaperBackend::setWallpaper(const std::string& path) {
    if (!isReadablePicture(path)) return false;
    std::string copy = copy_.make(path);
    if (copy.empty()) return false;
    if (!apply(copy)) {
        copy_.discard(copy);
        return false;
    }
    copy_.commit(copy);
    return true;
}

}  // namespace murivex
