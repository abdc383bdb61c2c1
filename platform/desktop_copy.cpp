/*
 * Puts a picture into a folder under a fresh name and later clears out the older copies. make()
 * picks an extension from the content, creates the folder, then links or copies the source and
 * returns the new path, or an empty string with lastError_ set. It leaves earlier copies in place,
 * so commit() is what removes them, keeping the one it is given, while discard() drops a single
 * copy. The name prefix ties the two halves together: uniqueStem() writes it and commit() deletes
 * only names that carry it.
 */
#include "platform/desktop_copy.h"

#include "platform/paths.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>

namespace murivex {
namespace {

constexpr const char* kPrefix = "wallpaper-";

// Creates each missing level in turn: "/a/b" tries "/a", then "/a/b". EEXIST is accepted for a
// plain file too, so the closing stat() checks that the result really is a folder.
bool makeFolders(const std::string& path) {
    if (path.empty()) return false;
    for (size_t i = 1; i <= path.size(); ++i) {
        if (i == path.size() || path[i] == '/') {
            std::string part = path.substr(0, i);
            if (::mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) return false;
        }
    }
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool copyFile(const std::string& from, const std::string& to) {
    int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) return false;
    // O_EXCL refuses a name already taken, so an existing file is never overwritten and the
    // unlink() below can only remove what this call created.
    int out = ::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (out < 0) {
        ::close(in);
        return false;
    }
    bool ok = true;
    char buf[1 << 16];
    for (;;) {
        ssize_t n = ::read(in, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            ok = false;
            break;
        }
        if (n == 0) break;
        // write() may take less than asked: with n = 65536 and a first write of 4096, the next
        // starts at buf + 4096 with 61440 left.
        for (ssize_t done = 0; done < n;) {
            ssize_t w = ::write(out, buf + done, static_cast<size_t>(n - done));
            if (w < 0 && errno == EINTR) continue;
            if (w <= 0) {
                ok = false;
                break;
            }
            done += w;
        }
        if (!ok) break;
    }
    ::close(in);
    // Some file systems report a failed write only at close, so its result decides success too.
    if (::close(out) != 0) ok = false;
    if (!ok) ::unlink(to.c_str());
    return ok;
}

// The counter separates calls of one process within the same microsecond, the process id separates
// processes. Hex digits and dashes keep the stem within isSafePathText(), which isCopyName()
// requires before commit() may delete it.
std::string uniqueStem() {
    static std::atomic<unsigned> counter{0};
    auto now = std::chrono::system_clock::now().time_since_epoch();
    long long us = std::chrono::duration_cast<std::chrono::microseconds>(now).count();
    char buf[96];
    std::snprintf(buf, sizeof buf, "%s%llx-%x-%x", kPrefix, static_cast<unsigned long long>(us),
                  static_cast<unsigned>(::getpid()), counter.fetch_add(1));
    return buf;
}

bool isCopyName(const char* name) {
    if (std::strncmp(name, kPrefix, std::strlen(kPrefix)) != 0) return false;
    return isSafePathText(name);
}

}  // namespace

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
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return {};
    unsigned char h[16] = {};
    ssize_t n = ::read(fd, h, sizeof h);
    ::close(fd);
    if (n < 0) return {};
    // Compares only bytes that were really read: "WEBP" at offset 8 needs n to be at least 12, so
    // a short file cannot match on the zero padding.
    auto starts = [&](const char* magic, size_t len, size_t at = 0) {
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
    auto slash = path.rfind('/');
    auto dot = path.rfind('.');
    // The dot must belong to the file name and not start it: in "/a.b/c" it lies before the slash,
    // and "/a/.bmp" has slash 2 and dot 3, so both get ".bmp" from the last line.
    if (dot != std::string::npos && (slash == std::string::npos || dot > slash + 1)) {
        std::string ext = path.substr(dot);
        for (auto& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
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
    auto fail = [&](const std::string& what) {
        lastError_ = what + ": " + std::strerror(errno);
        return std::string();
    };
    std::string ext = copyExtensionFor(source);
    if (ext.empty()) return fail("cannot read " + source);
    if (!makeFolders(folder_)) return fail("cannot create the folder " + folder_);
    for (int attempt = 0; attempt < 8; ++attempt) {
        std::string target = folder_ + "/" + uniqueStem() + ext;
        // A hard link needs no data copied, but cannot cross file systems; other failures than a
        // taken name fall through to copyFile().
        if (::link(source.c_str(), target.c_str()) == 0) return target;
        if (errno == EEXIST) continue;
        if (copyFile(source, target)) return target;
        if (errno != EEXIST) return fail("cannot copy " + source + " to " + target);
    }
    lastError_ = "no free name for a copy in " + folder_;
    return {};
}

void DesktopCopy::commit(const std::string& current) {
    DIR* dir = ::opendir(folder_.c_str());
    if (!dir) return;
    // Without a slash rfind() gives npos, and npos + 1 wraps to 0, so the whole text is the name.
    // An empty path keeps nothing, and every copy goes.
    std::string keep = current.substr(current.rfind('/') + 1);
    while (dirent* e = ::readdir(dir)) {
        if (!isCopyName(e->d_name) || keep == e->d_name) continue;
        ::unlinkat(::dirfd(dir), e->d_name, 0);
    }
    ::closedir(dir);
}

void DesktopCopy::discard(const std::string& current) {
    if (!current.empty()) ::unlink(current.c_str());
}

}  // namespace murivex
