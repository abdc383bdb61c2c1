// SPDX-License-Identifier: MIT
#include "core/scanner.h"

#include <utility>
#include <vector>

#include "core/list_file.h"
#include "core/texts.h"
#include "platform/files/file_enum.h"
#include "platform/system/paths.h"

namespace murivex {

namespace {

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
            if (!nameHasExtension(e.name, extension)) continue;
            entry.assign(folder).append(1, kPathSeparator).append(e.name);
            // The folder's own name may hold the line break as well.
            if (fitsListFile(entry)) hooks.append(entry);
        }
    }

    bool stopped = false;

    void run(const std::string& folder) {
        if (stopped) return;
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
            while (i < n && !stopped) {
                const FolderEntry& e = listing[i];
                if (e.directory) run(folder + kPathSeparator + std::string(e.name));
                do ++i;
                while (i < n && !visible(listing[i]));
                if (hooks.progress)
                    hooks.progress({folder, i < n ? listing[i].name : std::string_view()});
                if (hooks.stop && hooks.stop()) stopped = true;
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
