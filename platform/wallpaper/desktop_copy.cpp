// SPDX-License-Identifier: MIT
#include "platform/wallpaper/desktop_copy.h"

#include "platform/system/paths.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/files/file_enum.h"
#include "platform/files/io_loops.h"
#include "platform/files/read_file.h"
#include "platform/files/unique_name.h"
#include "platform/system/ascii.h"
#include "platform/system/unique_fd.h"

namespace murivex {
namespace {

// Keeps copies of pictures in one folder, under fresh names that start with this prefix and end in
// an extension chosen from the picture's first bytes. make opens the source and makeFrom links or
// copies it; the caller then finishes with commit, which removes the other copies, or discard,
// which removes the new one, and settle picks between the two. commit and current recognise copies
// by listing the folder, so making and finding must agree on the prefix.
constexpr const char* kPrefix = "wallpaper-";

bool copyFile(int in, const std::string& to) {
    // The descriptor may have been read before, and copying must start at the first byte.
    if (::lseek(in, 0, SEEK_SET) != 0) return false;
    // O_EXCL makes a taken name fail with EEXIST instead of overwriting that file; makeFrom then
    // tries another name.
    UniqueFd out(::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644));
    if (!out) return false;
    bool ok = true;
    char buf[1 << 16];
    for (ssize_t n; ok && (n = readSome(in, buf, sizeof buf)) != 0;)
        ok = n > 0 && writeAll(out.get(), buf, static_cast<size_t>(n));
    // Closing can report a write error that the writes did not, so it counts towards success.
    if (!out.close()) ok = false;
    if (!ok) ::unlink(to.c_str());
    return ok;
}

bool isCopyName(const char* name) {
    if (std::strncmp(name, kPrefix, std::strlen(kPrefix)) != 0) return false;
    return isSafePathText(name);
}

}  // namespace

// Only ASCII letters, digits and . _ / - pass, so a space, a quote or any byte of an accented
// letter fails. Empty text passes.
bool isSafePathText(const std::string& text) {
    for (unsigned char c : text) {
        bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                  c == '.' || c == '_' || c == '/' || c == '-';
        if (!ok) return false;
    }
    return true;
}

std::string desktopCopyFolder() {
    return userDataFolder();
}

std::string copyExtensionFor(const std::string& path) {
    UniqueFd fd(openRegularFile(path));
    return fd ? copyExtensionOf(fd.get(), path) : std::string();
}

// pread leaves the descriptor's offset alone. Empty text means a read error; an empty file matches
// no signature and goes on to the name's extension.
std::string copyExtensionOf(int fd, const std::string& path) {
    unsigned char h[16] = {};
    ssize_t n = ::pread(fd, h, sizeof h, 0);
    if (n < 0) return {};
    auto starts = [&](const char* magic, size_t len, size_t at = 0) {
        // Checking n keeps the zero-filled rest of h from matching: a file of just the three bytes
        // II* is not taken for a TIFF.
        return static_cast<size_t>(n) >= at + len && std::memcmp(h + at, magic, len) == 0;
    };
    if (starts("BM", 2)) return ".bmp";
    if (starts("\xFF\xD8\xFF", 3)) return ".jpg";
    if (starts("\x89PNG\r\n\x1A\n", 8)) return ".png";
    if (starts("GIF8", 4)) return ".gif";
    if (starts("RIFF", 4) && starts("WEBP", 4, 8)) return ".webp";
    if (starts("II*\0", 4) || starts("MM\0*", 4)) return ".tif";
    if (starts("\0\0\1\0", 4)) return ".ico";
    if (starts("P1", 2) || starts("P4", 2)) return ".pbm";
    if (starts("P2", 2) || starts("P5", 2)) return ".pgm";
    if (starts("P3", 2) || starts("P6", 2)) return ".ppm";
    // Not a format we know by its first bytes: the file's own extension when it is
    // plain, so a desktop that goes by extension still has a chance.
    // A name that is all extension (".hidden") has none.
    const std::string_view extension = fileExtension(path);
    // For "/p/a.JPEG", 9 - 5 gives dot 4, and the 'a' before it lets ".jpeg" through; for
    // "/p/.hidden", dot is 3 with a separator before it, so the result is ".bmp".
    const std::size_t dot = path.size() - extension.size();
    if (!extension.empty() && (dot == 0 || path[dot - 1] != kPathSeparator)) {
        const std::string ext = asciiLowered(std::string(extension));
        // The size includes the dot: a lone "." is refused, and at most seven characters may
        // follow it.
        if (ext.size() > 1 && ext.size() <= 8 && isSafePathText(ext) &&
            ext.find('/') == std::string::npos)
            return ext;
    }
    return ".bmp";
}

DesktopCopy::DesktopCopy(std::string folder)
    : folder_(folder.empty() ? desktopCopyFolder() : std::move(folder)) {}

std::string DesktopCopy::make(const std::string& source) {
    lastError_.clear();
    // Everything goes through one descriptor of a regular file: the copy is of the
    // very file that was checked, even when the path is swapped meanwhile.
    UniqueFd fd(openRegularFile(source));
    if (!fd) {
        lastError_ = "cannot read " + source + ": " + std::strerror(errno);
        return {};
    }
    return makeFrom(fd.get(), source);
}

std::string DesktopCopy::makeFrom(int fd, const std::string& source) {
    auto fail = [&](const std::string& what) {
        lastError_ = what + ": " + std::strerror(errno);
        return std::string();
    };
    std::string ext = copyExtensionOf(fd, source);
    if (ext.empty()) return fail("cannot read " + source);
    if (!makeFolders(folder_)) return fail("cannot create the folder " + folder_);
    // Following this /proc link reaches the open file itself, whatever its path names by now.
    const std::string self = "/proc/self/fd/" + std::to_string(fd);
    for (int attempt = 0; attempt < 8; ++attempt) {
        std::string target = folder_ + "/" + kPrefix + uniqueNameTag() + ext;
        if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, target.c_str(), AT_SYMLINK_FOLLOW) == 0)
            return target;
        // A taken name gets a new one on the next round. Any other link failure, such as a folder
        // on another file system, falls through to copying the bytes.
        if (errno == EEXIST) continue;
        if (copyFile(fd, target)) return target;
        if (errno != EEXIST) return fail("cannot copy " + source + " to " + target);
    }
    // No errno text here, since the loop ends only when all eight names were taken.
    lastError_ = "no free name for a copy in " + folder_;
    return {};
}

void DesktopCopy::commit(const std::string& current) {
    commit(std::vector<std::string>{current});
}

// Compares file names alone, so the folders in keep do not matter. An empty list removes every
// copy.
void DesktopCopy::commit(const std::vector<std::string>& keep) {
    DIR* dir = ::opendir(folder_.c_str());
    if (!dir) return;
    std::vector<std::string> names;
    for (const std::string& path : keep) names.push_back(fileNameOf(path));
    while (dirent* e = ::readdir(dir)) {
        if (!isCopyName(e->d_name) ||
            std::find(names.begin(), names.end(), e->d_name) != names.end())
            continue;
        ::unlinkat(::dirfd(dir), e->d_name, 0);
    }
    ::closedir(dir);
}

std::string DesktopCopy::current() const {
    DIR* dir = ::opendir(folder_.c_str());
    if (!dir) return {};
    std::string found;
    int copies = 0;
    while (dirent* e = ::readdir(dir)) {
        if (!isCopyName(e->d_name)) continue;
        ++copies;
        found = folder_ + "/" + e->d_name;
    }
    ::closedir(dir);
    // With two or more copies, as between make and commit, nothing tells which one is in use, so
    // the answer is empty as it is for none.
    return copies == 1 ? found : std::string();
}

void DesktopCopy::discard(const std::string& current) {
    // An empty path is what a failed make returns, and there is then nothing to remove.
    if (!current.empty()) ::unlink(current.c_str());
}

bool DesktopCopy::settle(const std::string& current, bool taken) {
    if (taken)
        commit(current);
    else
        discard(current);
    return taken;
}

}  // namespace murivex
