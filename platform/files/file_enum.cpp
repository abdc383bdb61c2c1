// SPDX-License-Identifier: MIT
#include "platform/files/file_enum.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <algorithm>
#include <cstring>

#include "platform/system/ascii.h"
#include "platform/system/paths.h"
#include "platform/system/unique_fd.h"

namespace murivex {

namespace {

struct Found {
    std::size_t offset;
    std::size_t length;
    bool hidden;
    bool directory;
    bool system;
};

// Names sort by their bytes folded to upper case, compared as unsigned.
unsigned char foldCase(char c) {
    return static_cast<unsigned char>(asciiUpper(c));
}

}  // namespace

bool FolderListing::read(const std::string& folder) {
    names_.clear();
    entries_.clear();
    UniqueFd fd(::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!fd) return false;
    struct stat self;
    DIR* dir = ::fstat(fd.get(), &self) == 0 ? ::fdopendir(fd.get()) : nullptr;
    if (!dir) return false;
    fd.release();  // closedir closes it
    device_ = self.st_dev;
    inode_ = self.st_ino;

    std::vector<Found> found;
    while (const dirent* d = ::readdir(dir)) {
        Found f{names_.size(), std::strlen(d->d_name), d->d_name[0] == '.', false, false};
        switch (d->d_type) {
            case DT_REG:
                break;
            case DT_DIR:
                f.directory = true;
                break;
            case DT_LNK:
            case DT_UNKNOWN:
                if (!f.hidden) {
                    // Follow links: a link to a folder is a folder, a dangling link is nothing.
                    struct stat st;
                    if (::fstatat(::dirfd(dir), d->d_name, &st, 0) != 0) {
                        f.system = true;
                    } else {
                        f.directory = S_ISDIR(st.st_mode);
                        f.system = !f.directory && !S_ISREG(st.st_mode);
                    }
                }
                break;
            default:  // FIFO, socket, device
                f.system = true;
                break;
        }
        names_.append(d->d_name, f.length + 1);
        found.push_back(f);
    }
    ::closedir(dir);

    // Sorted by a key made of the first eight folded bytes, which decides most
    // comparisons in one step, and by the whole name where those are equal.
    struct Keyed {
        std::uint64_t key;
        FolderEntry entry;
    };
    std::vector<Keyed> keyed;
    keyed.reserve(found.size());
    for (const Found& f : found) {
        std::uint64_t key = 0;
        for (std::size_t i = 0; i < 8; ++i)
            key = key << 8 | (i < f.length ? foldCase(names_[f.offset + i]) : 0);
        keyed.push_back({key,
                         {std::string_view(names_.data() + f.offset, f.length), f.hidden,
                          f.directory, f.system}});
    }
    std::sort(keyed.begin(), keyed.end(), [](const Keyed& a, const Keyed& b) {
        return a.key != b.key ? a.key < b.key : nameOrderLess(a.entry.name, b.entry.name);
    });
    entries_.reserve(keyed.size());
    for (const Keyed& k : keyed) entries_.push_back(k.entry);
    return true;
}

bool nameOrderLess(std::string_view a, std::string_view b) {
    const std::size_t n = std::min(a.size(), b.size());
    std::size_t i = 0;
    // Bytes equal as they stand are equal folded: skip them quickly.
    while (i < n && a[i] == b[i]) ++i;
    for (; i < n; ++i) {
        const unsigned char x = foldCase(a[i]);
        const unsigned char y = foldCase(b[i]);
        if (x != y) return x < y;
    }
    if (a.size() != b.size()) return a.size() < b.size();
    return a < b;  // unsigned byte order
}

std::string_view fileExtension(std::string_view path) {
    const std::size_t dot = path.rfind('.');
    if (dot == std::string_view::npos) return {};
    const std::size_t separator = path.rfind(kPathSeparator);
    if (separator != std::string_view::npos && dot < separator) return {};
    return path.substr(dot);
}

bool nameHasExtension(std::string_view name, const char* dotExtension) {
    const std::size_t n = std::strlen(dotExtension);
    if (name.size() < n) return false;
    const char* tail = name.data() + name.size() - n;
    return equalsIgnoringAsciiCase(std::string_view(tail, n), std::string_view(dotExtension, n));
}

}  // namespace murivex
