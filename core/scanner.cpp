#include "core/scanner.h"

#include <utility>
#include <vector>

#include "core/texts.h"
#include "platform/file_enum.h"
#include "platform/paths.h"

namespace murivex {

namespace {

bool storable(std::string_view name) {
    for (char c : name)
        if (c == '\r' || c == '\n') return false;
    return true;
}

bool visible(const FolderEntry& e) {
    return !e.hidden && !e.system;
}

struct Scan {
    const ScanHooks& hooks;
    bool recursive;
    std::vector<std::pair<dev_t, ino_t>> path;  // the folders of the current descent
    std::string entry;                          // reused for every entry

    void appendMatching(const std::string& folder, const FolderListing& listing,
                        const char* extension) {
        for (const FolderEntry& e : listing) {
            if (!visible(e) || e.directory) continue;
            if (!nameHasExtension(e.name, extension) || !storable(e.name)) continue;
            entry.assign(folder).append(1, kPathSeparator).append(e.name);
            hooks.append(entry);
        }
    }

    void run(const std::string& folder) {
        // The folder is read once; its bitmaps, its JPEG files and its subfolders all
        // come from that one listing, in name order.
        FolderListing listing;
        if (!listing.read(folder)) return;
        for (const auto& p : path)
            if (p.first == listing.device() && p.second == listing.inode()) return;
        path.emplace_back(listing.device(), listing.inode());

        appendMatching(folder, listing, ".bmp");
        appendMatching(folder, listing, ".jpg");
        if (recursive) {
            const std::size_t n = listing.size();
            std::size_t i = 0;
            while (i < n && !visible(listing[i])) ++i;
            while (i < n) {
                const FolderEntry& e = listing[i];
                if (e.directory) run(folder + kPathSeparator + std::string(e.name));
                do ++i;
                while (i < n && !visible(listing[i]));
                if (hooks.progress)
                    hooks.progress({folder, i < n ? listing[i].name : std::string_view()});
            }
        }
        path.pop_back();
    }
};

}  // namespace

std::string ScanProgress::caption() const {
    std::string c(kSearchingCaption);
    c.append(folder).append(1, kPathSeparator).append(reached);
    return c;
}

void scanFolder(const std::string& folder, bool recursive, const ScanHooks& hooks) {
    Scan scan{hooks, recursive, {}, {}};
    scan.run(folder);
}

}  // namespace murivex
