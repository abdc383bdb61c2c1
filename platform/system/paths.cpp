// SPDX-License-Identifier: MIT
#include "platform/system/paths.h"

#include <dlfcn.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QStandardPaths>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/system/ascii.h"
#include "platform/system/qt_path.h"

#ifndef MURIVEX_INSTALLED_MARKER
// Works out where the program's files live: its executable, the user's data, state and runtime
// folders, and the files that come with the program. The folder functions read the environment
// afresh at each call and keep nothing between calls. The executable's folder leads to the
// installed marker, and whether that is a regular file decides between the executable's own folder
// and the user's folders. programDirectory, dialogStartFolder and programTitle only feed the
// running executable's folder or name to the function of the same name ending in For.
#define MURIVEX_INSTALLED_MARKER "../share/murivex/installed"
#endif

namespace murivex {
namespace {

Q_LOGGING_CATEGORY(pathsLog, "murivex.paths", QtWarningMsg)

}  // namespace

std::string parentFolder(const std::string& path) {
    auto slash = path.rfind(kPathSeparator);
    if (slash == std::string::npos) return ".";
    // Without this case a file in the root, "/a", would give an empty folder, since substr(0, 0)
    // holds nothing.
    if (slash == 0) return std::string(1, kPathSeparator);
    return path.substr(0, slash);
}

std::string fileNameOf(const std::string& path) {
    return path.substr(path.rfind(kPathSeparator) + 1);  // npos + 1 == 0: the whole path
}

std::string pathIn(const std::string& folder, const std::string& name) {
    if (folder == std::string(1, kPathSeparator)) return folder + name;
    return folder + kPathSeparator + name;
}

std::string homeFolder() {
    const char* home = std::getenv("HOME");
    // A HOME that is set but empty counts as unset; otherwise pathIn would build paths from the
    // root.
    if (home && *home) return home;
    if (const passwd* pw = ::getpwuid(::getuid()); pw && pw->pw_dir && *pw->pw_dir)
        return pw->pw_dir;
    return "/tmp";
}

std::string xdgBaseFolder(const char* variable, const char* belowHome) {
    const char* value = std::getenv(variable);
    // Only a leading separator makes the value count, so XDG_DATA_HOME=data with HOME=/home/u
    // gives /home/u/.local/share. The trimming below stops at one character, so "/" stays "/".
    std::string base =
        value && value[0] == kPathSeparator ? std::string(value) : pathIn(homeFolder(), belowHome);
    while (base.size() > 1 && base.back() == kPathSeparator) base.pop_back();
    return base;
}

std::string executablePath() {
    std::vector<char> buf(PATH_MAX + 1);
    for (;;) {
        ssize_t n = readlink("/proc/self/exe", buf.data(), buf.size());
        if (n < 0) return {};
        // readlink cuts a long target without an error and adds no terminator. A result that fills
        // the buffer may therefore be cut, so it is read again into one twice the size.
        if (static_cast<size_t>(n) < buf.size())
            return std::string(buf.data(), static_cast<size_t>(n));
        buf.resize(buf.size() * 2);
    }
}

std::string executableDirectory() {
    return parentFolder(executablePath());
}

bool makeFolders(const std::string& path, int* error) {
    int ignored = 0;
    if (!error) error = &ignored;
    *error = 0;
    if (path.empty()) {
        *error = ENOENT;
        return false;
    }
    // Starts at 1 so that a leading separator is never taken for an empty first part. "/a/b" makes
    // "/a" at i = 2 and "/a/b" at i = 4, each parent before its child.
    for (size_t i = 1; i <= path.size(); ++i) {
        if (i == path.size() || path[i] == kPathSeparator) {
            std::string part = path.substr(0, i);
            if (::mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) {
                *error = errno;
                return false;
            }
        }
    }
    // EEXIST above says only that the name is taken, perhaps by a file, so the final path is
    // looked at once more. stat follows links, so a link to a folder passes.
    struct stat st;
    if (::stat(path.c_str(), &st) != 0) {
        *error = errno;
        return false;
    }
    if (!S_ISDIR(st.st_mode)) {
        *error = ENOTDIR;
        return false;
    }
    return true;
}

std::string userDataFolder() {
    return pathIn(xdgBaseFolder("XDG_DATA_HOME", ".local/share"), "murivex");
}

std::string userStateFolder() {
    return pathIn(xdgBaseFolder("XDG_STATE_HOME", ".local/state"), "murivex");
}

std::string userRuntimeFolder(std::string* why) {
    std::string ignored;
    if (!why) why = &ignored;
    int error = 0;
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    struct stat st;
    // An unset, relative or dead XDG_RUNTIME_DIR falls through to /tmp. Once it names a folder, a
    // failure inside it is reported and /tmp is not tried.
    if (runtime && runtime[0] == kPathSeparator && ::stat(runtime, &st) == 0 &&
        S_ISDIR(st.st_mode)) {
        const std::string folder = pathIn(runtime, "murivex");
        if (makeFolders(folder, &error)) return folder;
        *why = folder + ": " + std::strerror(error);
        return {};
    }
    // No runtime folder (su, cron): one of our own in /tmp, which others could have
    // made first: only taken when it is ours and no one else may enter it.
    const std::string own = "/tmp/murivex-" + std::to_string(::getuid());
    if (::mkdir(own.c_str(), 0700) != 0 && errno != EEXIST) {
        *why = own + ": " + std::strerror(errno);
        return {};
    }
    // lstat does not follow a link, so a link planted under this name fails the folder test even
    // when it points to a folder of this user's.
    if (::lstat(own.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::getuid()) {
        *why = own + " is not a folder of this user's";
        return {};
    }
    ::chmod(own.c_str(), 0700);
    return own;
}

std::string installedMarkerPath(const std::string& executableFolder) {
    // The ".." stays in the result: /usr/bin gives /usr/bin/../share/murivex/installed, which the
    // kernel resolves when the path is used.
    return executableFolder + kPathSeparator + MURIVEX_INSTALLED_MARKER;
}

std::string companionFile(const std::string& name, const std::string& built, int access) {
    auto usable = [access](const std::string& path) {
        struct stat st;
        return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
               ::access(path.c_str(), access) == 0;
    };
    const std::string folder = executableDirectory();
    for (const std::string& candidate :
         {folder + "/" + name, folder + "/" MURIVEX_COMPANIONS_FROM_BINDIR "/" + name})
        if (usable(candidate)) return candidate;
    const std::string tree = MURIVEX_BUILD_TREE;
    // The separator added to the tree keeps a sibling out: with the tree at /b/out, /b/out/tests
    // matches but /b/out2 does not.
    if ((folder == tree || folder.starts_with(tree + "/")) && usable(built)) return built;
    return {};
}

void* companionLibraryEntry(const std::string& name, const std::string& built, const char* entry,
                            const std::string& what, std::string* why) {
    const std::string path = companionFile(name, built, R_OK);
    if (path.empty()) {
        *why = "the " + what + " (" + name + ") is missing beside " + executablePath();
        return nullptr;
    }
    // RTLD_NOW resolves every function the library needs here, so a missing one fails with a
    // message now instead of ending the program at its first call.
    void* library = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!library) {
        *why = "the " + what + " could not be loaded: " + ::dlerror();
        return nullptr;
    }
    // Never closed: what it made lives until the program ends.
    void* function = ::dlsym(library, entry);
    if (!function) *why = path + " is not the program's " + what + ": " + ::dlerror();
    return function;
}

bool isInstalledCopy(const std::string& executableFolder) {
    struct stat st;
    return ::stat(installedMarkerPath(executableFolder).c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

std::string programDirectoryFor(const std::string& executableFolder) {
    if (!isInstalledCopy(executableFolder)) return executableFolder;
    std::string folder = userDataFolder();
    int error = 0;
    // A failure is only logged, and the folder's path is returned all the same, so callers can't
    // take the result as proof that it exists.
    if (!makeFolders(folder, &error))
        qCWarning(pathsLog, "cannot create the data folder %s: %s", folder.c_str(),
                  std::strerror(error));
    return folder;
}

std::string programDirectory() {
    return programDirectoryFor(executableDirectory());
}

std::string dialogStartFolderFor(const std::string& executableFolder) {
    if (!isInstalledCopy(executableFolder)) return executableFolder;
    const QString pictures = QStandardPaths::writableLocation(QStandardPaths::PicturesLocation);
    if (!pictures.isEmpty() && QFileInfo(pictures).isDir()) return pathFromQString(pictures);
    return homeFolder();
}

std::string dialogStartFolder() {
    return dialogStartFolderFor(executableDirectory());
}

std::string executableFileName() {
    return fileNameOf(executablePath());
}

std::string programTitleFor(const std::string& fileName) {
    // Cuts at the first dot, unlike settingsBareNameFor, which cuts at the last: "A.B.EXE" gives
    // the title "A" but the settings name "A.B.INI". With no dot, find gives npos and the whole
    // name is kept.
    std::string title = fileName.substr(0, fileName.find('.'));
    for (size_t i = 1; i < title.size(); ++i) title[i] = asciiLower(title[i]);
    return title;
}

std::string programTitle() {
    return programTitleFor(executableFileName());
}

std::string settingsBareNameFor(const std::string& fileName) {
    // A dot in first place starts a hidden file's name and is no extension: ".tool" becomes
    // ".tool.INI", not ".INI".
    auto dot = fileName.rfind('.');
    return (dot == std::string::npos || dot == 0 ? fileName : fileName.substr(0, dot)) + ".INI";
}

}  // namespace murivex
