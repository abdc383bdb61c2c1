#include "core/scanner.h"

#include <utility>
#include <vector>

#include "core/texts.h"
#include "platform/file_enum.h"
#include "platform/paths.h"

namespace murivex {

namespace {

bool storable(const std::string& name) {
    return name.find_first_of("\r\n") == std::string::npos;
}

struct Scan {
    const ScanHooks& hooks;
    bool recursive;
    std::vector<std::pair<dev_t, ino_t>> path;  // the folders of the current descent

    void appendMatching(const std::string& folder, const char* extension) {
        FolderReader reader(folder);
        FolderEntry e;
        while (reader.next(e)) {
            if (e.hidden || e.system || e.directory) continue;
            if (!nameHasExtension(e.name, extension) || !storable(e.name)) continue;
            hooks.append(folder + kPathSeparator + e.name);
        }
    }

    bool stopped = false;

    void run(const std::string& folder) {
        if (stopped) return;
        dev_t dev;
        ino_t ino;
        if (!folderIdentity(folder, &dev, &ino)) return;
        for (const auto& p : path)
            if (p.first == dev && p.second == ino) return;
        path.emplace_back(dev, ino);

        appendMatching(folder, ".bmp");
        appendMatching(folder, ".jpg");
        if (recursive) {
            FolderReader reader(folder);
            FolderEntry e;
            bool more = reader.next(e);
            while (more && !stopped) {
                if (!e.hidden && !e.system && e.directory && e.name != "." && e.name != "..")
                    run(folder + kPathSeparator + e.name);
                more = reader.next(e);
                while (more && (e.hidden || e.system)) more = reader.next(e);
                if (hooks.progress)
                    hooks.progress(kSearchingCaption + folder + kPathSeparator +
                                   (more ? e.name : ""));
                if (hooks.stop && hooks.stop()) stopped = true;
            }
        }
        path.pop_back();
    }
};

}  // namespace

void scanFolder(const std::string& folder, bool recursive, const ScanHooks& hooks) {
    Scan scan{hooks, recursive, {}, false};
    scan.run(folder);
    if (hooks.progress) hooks.progress(kWindowCaption);
}

}  // namespace murivex
