// SPDX-License-Identifier: MIT
#include "platform/system/qt_platform.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#include <QCoreApplication>
#include <QDir>
#include <QJsonArray>
#include <QJsonObject>
#include <QPluginLoader>
#include <cstring>
#include <vector>

#include "platform/system/ascii.h"
#include "platform/system/qt_path.h"
#include "platform/system/unique_fd.h"

namespace murivex {
namespace {

// Works out which Qt platform plugin a session can start on, from its environment variables, the
// plugin files on disk and a probe of the Wayland socket. The decision receives the last two as a
// callback and a flag, so it touches neither disk nor socket itself. The plugin lookups share one
// walk over the folders, which ends as soon as its callback returns true. An unset variable and an
// empty one count the same, because this helper returns an empty string for both.
std::string get(const Environment& env, const char* name) {
    auto it = env.find(name);
    return it == env.end() ? std::string() : it->second;
}

}  // namespace

QtPlatformChoice chooseQtPlatform(const Environment& env, const QtPlatformInstalled& installed,
                                  bool waylandReachable) {
    QtPlatformChoice choice;
    if (!get(env, "QT_QPA_PLATFORM").empty()) return choice;  // the user's choice stands

    const bool x11 = !get(env, "DISPLAY").empty();
    const bool waylandSession = !get(env, "WAYLAND_DISPLAY").empty() ||
                                asciiLowered(get(env, "XDG_SESSION_TYPE")) == "wayland";
    if (!x11 && !waylandSession) {
        choice.problem =
            "no display (DISPLAY and WAYLAND_DISPLAY are unset); to run it without a desktop use "
            "a virtual X server: xvfb-run -a -s '-screen 0 1920x1080x24' murivex";
        return choice;
    }

    // What Qt tries by itself, in order: only X11 on an X11 session, only Wayland on
    // a Wayland session (except GNOME's), else Wayland then X11.
    const std::string type = asciiLowered(get(env, "XDG_SESSION_TYPE"));
    // XDG_CURRENT_DESKTOP can be a list, so GNOME is found as a substring: "ubuntu:GNOME" lowers
    // to "ubuntu:gnome" and matches.
    const std::string desktops =
        asciiLowered(get(env, "XDG_CURRENT_DESKTOP") + ":" + get(env, "XDG_SESSION_DESKTOP"));
    std::vector<std::string> qtTries = {"wayland", "xcb"};
    if (type == "x11")
        qtTries = {"xcb"};
    else if (type == "wayland" && desktops.find("gnome") == std::string::npos)
        qtTries = {"wayland"};
    // The plugin is looked up last: the session alone usually decides.
    auto usable = [&](const std::string& p) {
        return (p == "wayland" ? waylandReachable : x11) && installed(p);
    };
    // Returning with `platform` empty leaves the choice to Qt, since something it tries by itself
    // can start.
    for (const auto& p : qtTries)
        if (usable(p)) return choice;
    // Reached when Qt's own tries would all fail. With type "wayland" on KDE, DISPLAY set and no
    // Wayland plugin, only "wayland" was tried above, and this loop settles on "xcb" if that is
    // installed.
    for (const char* p : {"wayland", "xcb"}) {
        if (usable(p)) {
            choice.platform = p;
            return choice;
        }
    }

    if (waylandSession && !installed("wayland")) {
        choice.problem =
            "this is a Wayland session and the Qt Wayland platform plugin is not installed "
            "(Debian and Ubuntu: apt install qt6-wayland)";
        if (!x11) choice.problem += "; DISPLAY is unset, so XWayland cannot be used instead";
    } else if (waylandSession && !waylandReachable) {
        choice.problem = "the Wayland display \"" + get(env, "WAYLAND_DISPLAY") +
                         "\" does not answer" + (x11 ? "" : " and DISPLAY is unset");
    } else {
        // Without a Wayland session DISPLAY must be set, or the first check would have returned,
        // so only the missing plugin can have ruled X11 out.
        choice.problem = "the Qt X11 platform plugin (xcb) is not installed";
    }
    return choice;
}

namespace {

QStringList platformPluginFolders() {
    QStringList folders;
    const QByteArray extra = qgetenv("QT_QPA_PLATFORM_PLUGIN_PATH");
    if (!extra.isEmpty()) folders << pathToQString(extra.toStdString());
    for (const QString& p : QCoreApplication::libraryPaths()) folders << p + "/platforms";
    return folders;
}

// Gives `key` the keys of the platform plugins whose file names match `nameFilters` (all
// files when empty), read from their metadata, until it returns true.
bool forEachPluginKey(const QStringList& nameFilters,
                      const std::function<bool(const std::string&)>& key) {
    for (const QString& folder : platformPluginFolders()) {
        QDir dir(folder);
        for (const QString& file : dir.entryList(nameFilters, QDir::Files)) {
            QPluginLoader loader(dir.filePath(file));
            // A file without plugin metadata gives an empty array here, so it adds no keys and the
            // walk goes on.
            const QJsonArray names =
                loader.metaData().value("MetaData").toObject().value("Keys").toArray();
            // Keys are lowered before they are compared, so callers must ask for them in lower
            // case.
            for (const auto& name : names)
                if (key(name.toString().toLower().toStdString())) return true;
        }
    }
    return false;
}

}  // namespace

std::set<std::string> installedQtPlatforms() {
    std::set<std::string> keys;
    forEachPluginKey({}, [&](const std::string& k) {
        keys.insert(k);
        // False keeps the walk going through every file; the set drops keys that several plugins
        // share.
        return false;
    });
    return keys;
}

bool qtPlatformInstalled(const std::string& key) {
    const auto isKey = [&](const std::string& k) { return k == key; };
    const QString named = QStringLiteral("libq") + QString::fromStdString(key) + "*";
    // The file name only narrows the search, the key in the metadata decides. A plugin that is not
    // installed therefore costs the full second walk.
    return forEachPluginKey({named}, isKey) || forEachPluginKey({}, isKey);
}

bool waylandDisplayReachable(const Environment& env) {
    std::string name = get(env, "WAYLAND_DISPLAY");
    if (name.empty()) name = "wayland-0";
    std::string path = name;
    // An absolute name is the socket path itself; "wayland-1" with XDG_RUNTIME_DIR=/run/user/1000
    // becomes /run/user/1000/wayland-1.
    if (name[0] != '/') {
        const std::string runtime = get(env, "XDG_RUNTIME_DIR");
        if (runtime.empty()) return false;
        path = runtime + "/" + name;
    }
    sockaddr_un addr{};
    // A path that exactly fills sun_path is refused too, because the copy below includes the
    // terminating null.
    if (path.size() >= sizeof addr.sun_path) return false;
    addr.sun_family = AF_UNIX;
    std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
    const UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    return fd && ::connect(fd.get(), reinterpret_cast<const sockaddr*>(&addr), sizeof addr) == 0;
}

}  // namespace murivex
