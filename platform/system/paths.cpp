#include "platform/system/paths.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QStandardPaths>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <vector>

#ifndef MURIVEX_INSTALLED_MARKER
#define MURIVEX_INSTALLED_MARKER "../share/murivex/installed"
#endif

namespace murivex {
namespace {

Q_LOGGING_CATEGORY(pathsLog, "murivex.paths", QtWarningMsg)

std::string homeFolder() {
    const char* home = std::getenv("HOME");
    if (home && *home) return home;
    if (const passwd* pw = ::getpwuid(::getuid()); pw && pw->pw_dir && *pw->pw_dir)
        return pw->pw_dir;
    return "/tmp";
}

}  // namespace

std::string executablePath() {
    std::vector<char> buf(PATH_MAX + 1);
    for (;;) {
        ssize_t n = readlink("/proc/self/exe", buf.data(), buf.size());
        if (n < 0) return {};
        if (static_cast<size_t>(n) < buf.size())
            return std::string(buf.data(), static_cast<size_t>(n));
        buf.resize(buf.size() * 2);
    }
}

std::string executableDirectory() {
    std::string exe = executablePath();
    auto slash = exe.rfind(kPathSeparator);
    if (slash == std::string::npos) return ".";
    if (slash == 0) return std::string(1, kPathSeparator);
    return exe.substr(0, slash);
}

bool makeFolders(const std::string& path, int* error) {
    int ignored = 0;
    if (!error) error = &ignored;
    *error = 0;
    if (path.empty()) {
        *error = ENOENT;
        return false;
    }
    for (size_t i = 1; i <= path.size(); ++i) {
        if (i == path.size() || path[i] == kPathSeparator) {
            std::string part = path.substr(0, i);
            if (::mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) {
                *error = errno;
                return false;
            }
        }
    }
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
    const char* data = std::getenv("XDG_DATA_HOME");
    std::string base =
        data && data[0] == kPathSeparator ? std::string(data) : homeFolder() + "/.local/share";
    while (base.size() > 1 && base.back() == kPathSeparator) base.pop_back();
    if (base == std::string(1, kPathSeparator)) base.clear();
    return base + kPathSeparator + "murivex";
}

std::string installedMarkerPath(const std::string& executableFolder) {
    return executableFolder + kPathSeparator + MURIVEX_INSTALLED_MARKER;
}

bool isInstalledCopy(const std::string& executableFolder) {
    struct stat st;
    return ::stat(installedMarkerPath(executableFolder).c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

std::string programDirectoryFor(const std::string& executableFolder) {
    if (!isInstalledCopy(executableFolder)) return executableFolder;
    std::string folder = userDataFolder();
    int error = 0;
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
    if (!pictures.isEmpty() && QFileInfo(pictures).isDir()) return pictures.toStdString();
    return homeFolder();
}

std::string dialogStartFolder() {
    return dialogStartFolderFor(executableDirectory());
}

std::string executableFileName() {
    std::string exe = executablePath();
    auto slash = exe.rfind(kPathSeparator);
    return slash == std::string::npos ? exe : exe.substr(slash + 1);
}

std::string programTitleFor(const std::string& fileName) {
    std::string title = fileName.substr(0, fileName.find('.'));
    for (size_t i = 1; i < title.size(); ++i)
        title[i] = static_cast<char>(std::tolower(static_cast<unsigned char>(title[i])));
    return title;
}

std::string programTitle() {
    return programTitleFor(executableFileName());
}

std::string settingsBareNameFor(const std::string& fileName) {
    auto dot = fileName.rfind('.');
    return (dot == std::string::npos || dot == 0 ? fileName : fileName.substr(0, dot)) + ".INI";
}

}  // namespace murivex
