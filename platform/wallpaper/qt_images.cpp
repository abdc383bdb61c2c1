// SPDX-License-Identifier: MIT
#include "platform/wallpaper/qt_images.h"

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
    [](const std::string&, RowSink&) { return missingCause(); },
};

const QtImages* load() {
    using Entry = const QtImages* (*)();
    auto entry = reinterpret_cast<Entry>(
        companionLibraryEntry(kQtImagesFile, MURIVEX_BUILT_IMAGES_MODULE, kQtImagesEntry,
                              "picture reader", &missingCause()));
    return entry ? entry() : nullptr;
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
