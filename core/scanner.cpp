// SPDX-License-Identifier: MIT
#include "core/scanner.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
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

// The subfolders of one folder, shared by two threads: this one takes them from the
// first onwards, a helper from the last backwards, each scanning whole subtrees, until
// they meet. The helper's entries wait in its buffers until this thread reaches them.
struct SplitFolders {
    std::vector<std::string> folders;
    // Each subtree's scan as the hooks would have seen it: records of a letter and
    // text ended by '\0': 'A' an entry, 'F' the folder of the progress that follows,
    // 'P' a progress (the name reached).
    std::vector<std::string> found;
    std::vector<char> done;
    std::size_t front = 0;      // every subfolder before it is this thread's
    std::size_t back = 0;       // every subfolder from it on is the helper's
    bool helperFailed = false;  // it stopped on an error: what it left is ours
    std::atomic<bool> abandon{false};
    std::mutex m;
    std::condition_variable cv;
};

struct Scan {
    Scan(const ScanHooks& h, bool r, bool a, std::vector<std::pair<dev_t, ino_t>> ancestors = {})
        : hooks(h), recursive(r), allFormats(a), path(std::move(ancestors)) {}

    const ScanHooks& hooks;
    bool recursive;
    bool allFormats;
    std::vector<std::pair<dev_t, ino_t>> path;  // the folders of the current descent
    std::string entry;                          // reused for every entry
    // The listing indices of each group's files, reused for every folder.
    std::vector<std::size_t> jpegs, others;
    // A helper's scan: what it finds is recorded here instead of going to the hooks
    // (see SplitFolders::found), and `abandon` stops it.
    std::string* collected = nullptr;
    const std::atomic<bool>* abandon = nullptr;
    std::string recordedFolder;
    // The subfolders of at most one folder are shared with a helper thread.
    bool splitUsed = false;

    void appendEntry(const std::string& folder, std::string_view name) {
        entry.assign(folder).append(1, kPathSeparator).append(name);
        // The folder's own name may hold the line break as well.
        if (!fitsListFile(entry)) return;
        if (collected)
            collected->append(1, 'A').append(entry).push_back('\0');
        else
            hooks.append(entry);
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

    // After each entry of a subfolder listing: the progress and the stop request (a
    // helper only looks whether it was abandoned).
    void step(std::string_view folder, std::string_view reached) {
        if (abandon) {
            if (folder != recordedFolder) {
                recordedFolder = folder;
                collected->append(1, 'F').append(folder).push_back('\0');
            }
            collected->append(1, 'P').append(reached).push_back('\0');
            stopped = abandon->load(std::memory_order_relaxed);
            return;
        }
        if (hooks.progress) hooks.progress({folder, reached});
        if (hooks.stop && hooks.stop()) stopped = true;
    }

    // The helper's part: subtrees from the last one backwards, each into its buffer.
    void helpWith(SplitFolders& split, std::vector<std::pair<dev_t, ino_t>> ancestors) {
        Scan helper(hooks, recursive, allFormats, std::move(ancestors));
        helper.abandon = &split.abandon;
        helper.splitUsed = true;
        try {
            for (;;) {
                std::size_t k;
                {
                    std::lock_guard lock(split.m);
                    if (split.back <= split.front || split.abandon) return;
                    k = --split.back;
                }
                helper.collected = &split.found[k];
                helper.recordedFolder.clear();
                helper.run(split.folders[k]);
                std::lock_guard lock(split.m);
                split.done[k] = 1;
                split.cv.notify_one();
            }
        } catch (...) {
            std::lock_guard lock(split.m);
            split.helperFailed = true;
            split.cv.notify_one();
        }
    }

    // Gives the hooks what a helper recorded, in its order, until a stop request.
    void replay(const std::string& found) {
        std::string_view folder;
        for (std::size_t at = 0; at < found.size() && !stopped;) {
            const std::size_t end = found.find('\0', at);
            const std::string_view text(found.data() + at + 1, end - at - 1);
            switch (found[at]) {
                case 'A':
                    entry.assign(text);
                    hooks.append(entry);
                    break;
                case 'F':
                    folder = text;
                    break;
                default:
                    step(folder, text);
                    break;
            }
            at = end + 1;
        }
    }

    // Subfolder k of a shared folder: scanned here, or its entries taken from the helper.
    // While the helper is still at it, the progress and the stop request are looked at as
    // often as a scan of its own would (the window stays alive, a close is not kept
    // waiting).
    void runShared(SplitFolders& split, std::size_t k, const std::string& folder,
                   std::string_view name) {
        {
            std::unique_lock lock(split.m);
            if (k < split.back) {
                split.front = k + 1;
            } else {
                const auto ready = [&] { return split.done[k] || split.helperFailed; };
                while (!split.cv.wait_for(lock, std::chrono::milliseconds(15), ready)) {
                    lock.unlock();
                    step(folder, name);
                    if (stopped) return;
                    lock.lock();
                }
                if (split.done[k]) {
                    lock.unlock();
                    replay(split.found[k]);
                    std::string().swap(split.found[k]);
                    return;
                }
            }
        }
        run(split.folders[k]);
    }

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
            // The first folder with two subfolders or more shares them with a helper.
            SplitFolders split;
            std::thread helper;
            if (!splitUsed) {
                for (std::size_t j = 0; j < n; ++j)
                    if (visible(listing[j]) && listing[j].directory)
                        split.folders.push_back(folder + kPathSeparator +
                                                std::string(listing[j].name));
                if (split.folders.size() >= 2) {
                    splitUsed = true;
                    split.found.resize(split.folders.size());
                    split.done.assign(split.folders.size(), 0);
                    split.back = split.folders.size();
                    // Its descent starts from here: the path is copied now, while it is still.
                    helper = std::thread(
                        [this, &split, ancestors = path] { helpWith(split, ancestors); });
                }
            }
            std::size_t sub = 0;
            std::size_t i = 0;
            while (i < n && !visible(listing[i])) ++i;
            while (i < n && !stopped) {
                const FolderEntry& e = listing[i];
                if (e.directory) {
                    if (helper.joinable())
                        runShared(split, sub++, folder, e.name);
                    else
                        run(folder + kPathSeparator + std::string(e.name));
                }
                do ++i;
                while (i < n && !visible(listing[i]));
                step(folder, i < n ? listing[i].name : std::string_view());
            }
            if (helper.joinable()) {
                split.abandon = true;
                helper.join();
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
    Scan scan(hooks, recursive, allFormats);
    scan.run(folder);
}

}  // namespace murivex
