// SPDX-License-Identifier: MIT
#include "core/scanner.h"

#include <condition_variable>
#include <deque>
#include <memory>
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

// Reads the folder listings of a recursive scan ahead of it, on a second thread, in the
// very order the scan visits the folders: the system calls and the sorting of one folder
// overlap the scan's work on the one before. The scan takes each listing as it reaches
// its folder; where the two disagree (the tree changed between them) or the reader is
// behind, the scan reads the folder itself. At most kAhead listings wait at a time.
class ListingReader {
  public:
    explicit ListingReader(std::string root) : thread_([this, root] { walk(root); }) {}
    ~ListingReader() {
        {
            std::lock_guard lock(mutex_);
            stop_ = true;
        }
        changed_.notify_all();
        thread_.join();
    }

    // The listing of `folder` (null when the scan must read it itself); *ok says whether
    // the folder could be read.
    std::unique_ptr<FolderListing> take(const std::string& folder, bool* ok) {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [this] { return !ready_.empty() || done_ || stop_; });
        if (ready_.empty() || stop_) return nullptr;
        Read next = std::move(ready_.front());
        ready_.pop_front();
        changed_.notify_all();
        if (next.folder != folder) {  // out of step: the scan goes on alone
            stop_ = true;
            changed_.notify_all();
            return nullptr;
        }
        *ok = next.ok;
        return std::move(next.listing);
    }

  private:
    static constexpr std::size_t kAhead = 256;
    struct Read {
        std::string folder;
        std::unique_ptr<FolderListing> listing;
        bool ok = false;
    };

    // The scan's own descent (see Scan::run), reading only.
    bool visit(const std::string& folder, std::vector<std::pair<dev_t, ino_t>>& path) {
        auto listing = std::make_unique<FolderListing>();
        const bool ok = listing->read(folder);
        // What the descent needs is taken before the listing goes to the scan, which may
        // be done with it (and free it) at once.
        bool descend = ok;
        for (const auto& p : path)
            if (p.first == listing->device() && p.second == listing->inode()) descend = false;
        std::vector<std::string> subfolders;
        if (descend) {
            path.emplace_back(listing->device(), listing->inode());
            for (const FolderEntry& e : *listing)
                if (e.directory && !e.hidden && !e.system)
                    subfolders.push_back(folder + kPathSeparator + std::string(e.name));
        }
        {
            std::unique_lock lock(mutex_);
            changed_.wait(lock, [this] { return ready_.size() < kAhead || stop_; });
            if (stop_) return false;
            ready_.push_back({folder, std::move(listing), ok});
        }
        changed_.notify_all();
        if (!descend) return true;
        for (const std::string& sub : subfolders)
            if (!visit(sub, path)) return false;
        path.pop_back();
        return true;
    }

    void walk(const std::string& root) {
        std::vector<std::pair<dev_t, ino_t>> path;
        visit(root, path);
        {
            std::lock_guard lock(mutex_);
            done_ = true;
        }
        changed_.notify_all();
    }

    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<Read> ready_;
    bool done_ = false;
    bool stop_ = false;
    std::thread thread_;
};

struct Scan {
    const ScanHooks& hooks;
    bool recursive;
    bool allFormats;
    ListingReader* reader;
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
        bool ok = false;
        std::unique_ptr<FolderListing> read = reader ? reader->take(folder, &ok) : nullptr;
        if (!read) {
            read = std::make_unique<FolderListing>();
            ok = read->read(folder);
        }
        if (!ok) return;
        const FolderListing& listing = *read;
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
    // A single folder is one listing: nothing to read ahead.
    std::unique_ptr<ListingReader> reader;
    if (recursive) reader = std::make_unique<ListingReader>(folder);
    Scan scan{hooks, recursive, allFormats, reader.get(), {}, {}, {}, {}};
    scan.run(folder);
}

}  // namespace murivex
