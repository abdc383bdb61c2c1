/*
 * Works out the program's folder, title and settings file name from the path of the running
 * executable. Nothing is cached: what needs that path reads the link again through
 * executablePath(). When the link cannot be read the path is empty, and the folder then becomes
 * ".".
 */
#include "platform/paths.h"

#include <unistd.h>
#include <cctype>
#include <climits>
#include <vector>

namespace murivex {

std::string executablePath() {
    std::vector<char> buf(PATH_MAX + 1);
    for (;;) {
        ssize_t n = readlink("/proc/self/exe", buf.data(), buf.size());
        if (n < 0) return {};
        // readlink cuts a long target without an error, so a result that fills the buffer may be
        // incomplete and is read again.
        if (static_cast<size_t>(n) < buf.size())
            return std::string(buf.data(), static_cast<size_t>(n));
        buf.resize(buf.size() * 2);
    }
}

std::string programDirectory() {
    std::string exe = executablePath();
    auto slash = exe.rfind(kPathSeparator);
    if (slash == std::string::npos) return ".";
    if (slash == 0) return std::string(1, kPathSeparator);
    return exe.substr(0, slash);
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
    // A dot in first place starts a hidden name, not an extension: ".tool" gives ".tool.INI".
    auto dot = fileName.rfind('.');
    return (dot == std::string::npos || dot == 0 ? fileName : fileName.substr(0, dot)) + ".INI";
}

}  // namespace murivex
