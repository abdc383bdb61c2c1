// SPDX-License-Identifier: MIT
#include "platform/wallpaper/pcmanfm.h"

#include <dirent.h>
#include <unistd.h>
#include <QStandardPaths>
#include <algorithm>
#include <cstdlib>
#include <sstream>

#include "platform/files/read_file.h"
#include "platform/system/qt_path.h"
#include "platform/wallpaper/dbus_parts.h"
#include "platform/wallpaper/log.h"
#include "platform/wallpaper/run_tool.h"

namespace murivex {
namespace {

// For text of nothing but spaces the first erase empties the string. The second search then finds
// nothing, and npos + 1 wraps to 0, which is a valid start for an erase on an empty string.
std::string trim(std::string s) {
    const char* space = " \t\r\n";
    s.erase(0, s.find_first_not_of(space));
    s.erase(s.find_last_not_of(space) + 1);
    return s;
}

// A key of an INI (or GKeyFile) file's section; nothing when the file, the section
// or the key is missing.
bool iniValue(const std::string& path, const std::string& section, const std::string& key,
              std::string* value) {
    std::istringstream in(readSmallFile(path));
    std::string line;
    bool inSection = false;
    while (std::getline(in, line)) {
        line = trim(line);
        if (line.empty() || line[0] == '#' || line[0] == ';') continue;
        if (line[0] == '[') {
            // The whole header is compared as plain text, so the section "*" means a line "[*]"
            // and is no wildcard. Another header ends the section.
            inSection = line == "[" + section + "]";
            continue;
        }
        // The first "=" splits the line, so a value may hold more of them. The first matching key
        // wins, and an empty value still counts as found.
        size_t eq = line.find('=');
        if (inSection && eq != std::string::npos && trim(line.substr(0, eq)) == key) {
            *value = trim(line.substr(eq + 1));
            return true;
        }
    }
    // *value is untouched here, so what the caller put in it stays.
    return false;
}

}  // namespace

// A pid of 0 in the result means there is no instance. It is filled in after the command line was
// read, so a process that went away in between also gives 0.
PcmanfmInstance pcmanfmInstanceOf(pid_t pid) {
    PcmanfmInstance instance;
    if (pid <= 0) return instance;
    const std::string cmdline = readSmallFile("/proc/" + std::to_string(pid) + "/cmdline");
    if (cmdline.empty()) return instance;  // gone, or not ours to read
    std::vector<std::string> args;
    std::istringstream in(cmdline);
    // The kernel separates the arguments with zero bytes: "pcmanfm\0--desktop\0-p\0LXDE\0" gives
    // four of them, and the last zero adds no empty one.
    for (std::string a; std::getline(in, a, '\0');) args.push_back(a);
    instance.pid = pid;
    instance.profile = profileFromCommandLine(args);
    return instance;
}

namespace {

// The inode of the listening Unix socket bound to `path`, 0 when none listens.
unsigned long listeningSocketInode(const std::string& path) {
    std::istringstream in(readSmallFile("/proc/net/unix"));
    std::string line;
    std::getline(in, line);  // header
    while (std::getline(in, line)) {
        // Num RefCount Protocol Flags Type St Inode Path
        std::istringstream f(line);
        std::string num, ref, proto, flags, type, state, inode, name;
        // Sockets bound to no path have no last column, so reading the name fails and the line is
        // skipped.
        if (!(f >> num >> ref >> proto >> flags >> type >> state >> inode >> name)) continue;
        const unsigned long acceptsConnections = 0x10000;
        // Connections accepted from a listener show the same path, so the path alone is not
        // enough; the flag, printed in hexadecimal, picks out the listener.
        if (name == path && (std::strtoul(flags.c_str(), nullptr, 16) & acceptsConnections))
            return std::strtoul(inode.c_str(), nullptr, 10);
    }
    return 0;
}

// A process of ours that holds the socket with that inode.
pid_t socketHolder(unsigned long inode) {
    // This is how a socket reads as the target of a link in /proc/PID/fd, such as
    // "socket:[48213]".
    const std::string target = "socket:[" + std::to_string(inode) + "]";
    DIR* proc = opendir("/proc");
    if (!proc) return 0;
    pid_t found = 0;
    while (dirent* e = readdir(proc)) {
        char* end = nullptr;
        long pid = std::strtol(e->d_name, &end, 10);
        // Names in /proc that are not whole numbers, such as "self" or "meminfo", are no
        // processes.
        if (pid <= 0 || *end) continue;
        const std::string fdDir = "/proc/" + std::string(e->d_name) + "/fd";
        DIR* fds = opendir(fdDir.c_str());
        if (!fds) continue;  // another user's process
        while (dirent* fd = readdir(fds)) {
            char link[64];
            ssize_t n = readlink((fdDir + "/" + fd->d_name).c_str(), link, sizeof link - 1);
            // readlink adds no zero byte, so the length it returned bounds the text. The target is
            // far shorter than the buffer, so a longer link that was cut off cannot match it.
            if (n > 0 && std::string(link, static_cast<size_t>(n)) == target) {
                found = static_cast<pid_t>(pid);
                break;
            }
        }
        // Closed before the outer loop is left, so finding the process leaks no folder handle.
        closedir(fds);
        if (found) break;
    }
    closedir(proc);
    return found;
}

}  // namespace

// Goes from DISPLAY to the socket's path, from there to its inode, to the process that holds it,
// and to the profile on that process's command line. A step that finds nothing ends in a pid of 0.
PcmanfmInstance findPcmanfmInstance() {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    const char* display = std::getenv("DISPLAY");
    if (!runtime || !*runtime || !display || !*display) return {};
    // pcmanfm names its socket after the host and display number of DISPLAY.
    const std::string d = display;
    const size_t colon = d.rfind(':');
    if (colon == std::string::npos) return {};
    const std::string host = d.substr(0, colon);
    // atoi stops at the dot, so the screen number is dropped: ":1.0" gives an empty host and 1,
    // and the name "pcmanfm-socket--1".
    const int number = std::atoi(d.c_str() + colon + 1);
    const std::string socket =
        std::string(runtime) + "/pcmanfm-socket-" + host + "-" + std::to_string(number);
    const unsigned long inode = listeningSocketInode(socket);
    // When the listener's holder is not found socketHolder gives 0, which pcmanfmInstanceOf turns
    // into an empty instance.
    return inode ? pcmanfmInstanceOf(socketHolder(inode)) : PcmanfmInstance{};
}

std::string profileFromCommandLine(const std::vector<std::string>& args) {
    // Starts after the program's name and takes the first form that fits: "-p LXDE", "--profile
    // LXDE", "--profile=LXDE" or "-pLXDE". A "-p" at the very end has no value and leads to
    // "default".
    for (size_t i = 1; i < args.size(); ++i) {
        const std::string& a = args[i];
        if ((a == "-p" || a == "--profile") && i + 1 < args.size()) return args[i + 1];
        if (a.rfind("--profile=", 0) == 0) return a.substr(10);
        if (a.rfind("-p", 0) == 0 && a.size() > 2 && a[2] != '-') return a.substr(2);
    }
    return "default";
}

std::string pcmanfmQtWallpaperMode(const std::string& profile) {
    // pcmanfm-qt reads only the user's own profile file; without one it starts
    // with no wallpaper ("none").
    const std::string config =
        pathFromQString(QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation));
    std::string mode;
    // The result is not needed: without the file or the key `mode` stays empty, and
    // wallpaperModeShowsNoPicture treats that like "none".
    iniValue(config + "/pcmanfm-qt/" + profile + "/settings.conf", "Desktop", "WallpaperMode",
             &mode);
    return mode;
}

std::string pcmanfmWallpaperMode(const std::string& profile) {
    // The first monitor's desktop file, then the profile's pcmanfm.conf, the user's
    // before the system's.
    const QStringList dirs =
        QStandardPaths::standardLocations(QStandardPaths::GenericConfigLocation);
    std::string mode;
    // Qt lists the user's own folder first, so front() is the one where a desktop file of the user
    // would be.
    if (!dirs.isEmpty() &&
        iniValue(pathFromQString(dirs.front()) + "/pcmanfm/" + profile + "/desktop-items-0.conf",
                 "*", "wallpaper_mode", &mode))
        return mode;
    // The first file that has the key wins, even when its value is empty.
    for (const QString& dir : dirs)
        if (iniValue(pathFromQString(dir) + "/pcmanfm/" + profile + "/pcmanfm.conf", "desktop",
                     "wallpaper_mode", &mode))
            return mode;
    return mode;
}

// Lists the modes that do show a picture, so an empty or unknown mode counts as showing none. The
// caller then names a mode itself, rather than set a wallpaper that stays hidden.
bool wallpaperModeShowsNoPicture(bool qt, const std::string& mode) {
    if (qt) {
        for (const char* shows : {"stretch", "fit", "center", "tile", "zoom"})
            if (mode == shows) return false;
        return true;
    }
    // pcmanfm also still reads the numbers older versions wrote (0 is "color").
    for (const char* shows :
         {"stretch", "fit", "crop", "center", "tile", "screen", "1", "2", "3", "4", "5", "6"})
        if (mode == shows) return false;
    return true;
}

// Keeps the user's mode where it shows a picture: with "center" the command ends after the path.
// With "color" or an empty mode, pcmanfm gets "--wallpaper-mode crop" added.
std::vector<std::string> pcmanfmSetWallpaperCommand(bool qt, const std::string& path,
                                                    const std::string& currentMode) {
    std::vector<std::string> command = {qt ? "pcmanfm-qt" : "pcmanfm", "--set-wallpaper", path};
    if (wallpaperModeShowsNoPicture(qt, currentMode)) {
        // Fill the screen: pcmanfm crops to keep the aspect ratio; pcmanfm-qt (up to
        // 1.2 at least) takes no "zoom" from the command line, so it stretches.
        command.push_back("--wallpaper-mode");
        command.push_back(qt ? "stretch" : "crop");
    }
    return command;
}

// Unlike pcmanfmSetWallpaperCommand this names a mode in any case, since a chosen placement goes
// before the one in the desktop's settings.
std::vector<std::string> pcmanfmPlacedWallpaperCommand(bool qt, const std::string& path,
                                                       const Placement& placement) {
    const char* mode =
        placementModeName(placement.mode, qt ? PlacementNames::PcmanfmQt : PlacementNames::Pcmanfm);
    if (qt && placement.mode == PlacementMode::Fill)
        qCDebug(lcWallpaper,
                "lxqt: pcmanfm-qt takes no zoom mode from its command line; "
                "stretch instead of fill");
    if (placement.color != 0x000000)
        qCDebug(lcWallpaper,
                "%s: the background colour is not set: %s takes none from its "
                "command line",
                qt ? "lxqt" : "lxde", qt ? "pcmanfm-qt" : "pcmanfm");
    return {qt ? "pcmanfm-qt" : "pcmanfm", "--set-wallpaper", path, "--wallpaper-mode", mode};
}

// ---- the backend ----

PcmanfmWallpaperBackend::PcmanfmWallpaperBackend(bool qt, DesktopCopy copy, Finder findInstance)
    : PathWallpaperBackend(std::move(copy)), qt_(qt), find_(std::move(findInstance)) {
    // An empty std::function would throw when called, so a finder that was not given is replaced
    // by the one that suits the program.
    if (!find_) find_ = qt_ ? findPcmanfmQtInstanceOnBus : findPcmanfmInstance;
}

bool PcmanfmWallpaperBackend::apply(const std::string& copyPath) {
    // Looked up again for each picture, because the desktop may have started, ended or changed its
    // profile since the last one.
    const PcmanfmInstance desktop = find_();
    if (desktop.pid == 0)
        return refuse(name(), "no desktop instance is running to draw the wallpaper");
    // Comes before the placement, which is already worked into the composed picture. setPictures
    // composes just for pcmanfm, so the program's name can be fixed here; "screen" stretches the
    // one picture over all monitors.
    if (spanned_)
        return toolDone(name(), runTool({"pcmanfm", "--set-wallpaper", copyPath, "--wallpaper-mode",
                                         "screen"}));
    if (placement_.chosen)
        return toolDone(name(), runTool(pcmanfmPlacedWallpaperCommand(qt_, copyPath, placement_)));
    // The running instance's profile decides which settings are read; those of another profile
    // could name a mode that is not in use.
    const std::string mode =
        qt_ ? pcmanfmQtWallpaperMode(desktop.profile) : pcmanfmWallpaperMode(desktop.profile);
    return toolDone(name(), runTool(pcmanfmSetWallpaperCommand(qt_, copyPath, mode)));
}

std::vector<WallpaperMonitor> PcmanfmWallpaperBackend::monitors() {
    // With false, monitors carry RandR's own names, and one without an output stays in the list.
    return x11Monitors(false);
}

bool PcmanfmWallpaperBackend::setPictures(const std::vector<std::string>& paths) {
    if (qt_) {
        // The nearest: the picture meant for the first monitor given one, on every screen.
        const auto first = std::find_if(paths.begin(), paths.end(),
                                        [](const std::string& p) { return !p.empty(); });
        qCWarning(lcWallpaper,
                  "lxqt: one picture for every screen: pcmanfm-qt takes neither a picture for "
                  "each screen nor one spanning them from its command line");
        // When all paths are empty there is nothing to change, which counts as success.
        return first == paths.end() || setPicture(*first);
    }
    // pcmanfm gets one picture composed for the whole screen, which comes back to apply() with
    // spanned_ set.
    return setComposedWallpaper(paths);
}

}  // namespace murivex
