// SPDX-License-Identifier: MIT
#include "platform/wallpaper/qt_images.h"

#include <dlfcn.h>
#include <unistd.h>

#include "platform/system/paths.h"
#include "platform/wallpaper/log.h"

namespace murivex {
namespace {

std::string& missingCause() {
    static std::string cause;
    return cause;
}

// Stands in for the library when it cannot be loaded: every picture it would have read
// is refused with the cause.
const QtImages kMissing = {
    [](const std::string&) { return missingCause(); },
    [](const std::string&, const ScreenLayout&, const Placement&,
       std::vector<std::vector<std::uint8_t>>&) { return refuse("x11", missingCause()); },
    [](const std::vector<WallpaperMonitor>&, const std::vector<std::string>&, const Placement&,
       const std::string&) { return missingCause(); },
};

const QtImages* load() {
    const std::string path = companionFile(kQtImagesFile, MURIVEX_BUILT_IMAGES_MODULE, R_OK);
    if (path.empty()) {
        missingCause() = std::string("the picture reader (") + kQtImagesFile +
                         ") is missing beside " + executablePath();
        return nullptr;
    }
    void* library = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!library) {
        missingCause() = std::string("the picture reader could not be loaded: ") + ::dlerror();
        return nullptr;
    }
    // Kept loaded for the rest of the run.
    using Entry = const QtImages* (*)();
    auto entry = reinterpret_cast<Entry>(::dlsym(library, kQtImagesEntry));
    if (!entry) {
        missingCause() = path + " is not the program's picture reader";
        return nullptr;
    }
    return entry();
}

}  // namespace

const QtImages& qtImages() {
    static const QtImages* const images = [] {
        const QtImages* loaded = load();
        if (!loaded) qCWarning(lcWallpaper, "%s", missingCause().c_str());
        return loaded ? loaded : &kMissing;
    }();
    return *images;
}

}  // namespace murivex
