// SPDX-License-Identifier: MIT
#include "core/scanner.h"

#include <utility>
#include <vector>

#include "core/list_file.h"
#include "core/picture_formats.h"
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
    bool allFormats;
    std::vector<std::pair<dev_t, ino_t>> path;  // the folders of the current descent
    std::string entry;                          // reused for every entry
    // The listing indices of each group's files, reused for every folder.
    std::vector<std::size_t> jpegs, others;

    void appendEntry(const std::string& folder, std::string_view name) {
        entry.assign(folder).append(1, kPathSeparator).append(name);
        // The folder's own name may hold the line break as well.
        if (fitsListFile(entry)) hooks.append(entry);
    }

    // One pass over the listing sorts its files into the groups: the bitmaps go out at
    // once, the JPEG files and (with all formats) the others after them, each group in
    // name order.
    void appendPictures(const std::string& folder, const FolderListing& listing) {
        jpegs.clear();
        others.clear();
        for (std::size_t i = 0; i < listing.size(); ++i) {
            const FolderEntry& e = listing[i];
            if (!visible(e) || e.directory) continue;
            switch (pictureGroup(e.name, allFormats)) {
                case PictureGroup::bitmap:
                    appendEntry(folder, e.name);
                    break;
                case PictureGroup::jpeg:
                    jpegs.push_back(i);
                    break;
                case PictureGroup::other:
                    others.push_back(i);
                    break;
                case PictureGroup::none:
                    break;
            }
        }
        for (std::size_t i : jpegs) appendEntry(folder, listing[i].name);
        for (std::size_t i : others) appendEntry(folder, listing[i].name);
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

        appendPictures(folder, listing);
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

void scanFolder(const std::string& folder, bool recursive, const ScanHooks& hooks,
                bool allFormats) {
    Scan scan{hooks, recursive, allFormats, {}, {}, {}, {}};
    scan.run(folder);
}

}  // namespace murivex
