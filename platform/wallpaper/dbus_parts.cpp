// SPDX-License-Identifier: MIT
#include "platform/wallpaper/dbus_parts.h"

#include "platform/system/paths.h"
#include "platform/wallpaper/log.h"

namespace murivex {
namespace {

// Forwards each request to a function pointer in a companion library, loaded at the first request.
// dbusParts keeps the outcome for the life of the process, null included, so a failed load is not
// tried again and missingCause still has the reason for later callers. The functions below check
// for null before using a pointer and then return an empty result of their own type.
std::string& missingCause() {
    static std::string cause;
    return cause;
}

// The library's parts, loaded once; null (the cause logged) when it cannot be loaded.
const DbusParts* dbusParts() {
    // A local static is initialised once even when several threads arrive together; the others
    // wait until the load is done.
    static const DbusParts* const parts = [] {
        using Entry = const DbusParts* (*)();
        auto entry = reinterpret_cast<Entry>(
            companionLibraryEntry(kDbusPartsFile, MURIVEX_BUILT_DBUS_MODULE, kDbusPartsEntry,
                                  "D-Bus part", &missingCause()));
        const DbusParts* loaded = entry ? entry() : nullptr;
        if (!loaded) qCWarning(lcWallpaper, "%s", missingCause().c_str());
        return loaded;
    }();
    return parts;
}

}  // namespace

std::unique_ptr<WallpaperBackend> makeDbusBackend(const std::string& name, std::string* why) {
    const DbusParts* parts = dbusParts();
    if (!parts) {
        *why = missingCause();
        return nullptr;
    }
    // The unique_ptr takes over the raw pointer at once, so the caller owns the backend.
    if (name == "kde") return std::unique_ptr<WallpaperBackend>(parts->makeKde());
    if (name == "enlightenment")
        return std::unique_ptr<WallpaperBackend>(parts->makeEnlightenment());
    *why = "no D-Bus backend is named " + name;
    return nullptr;
}

PcmanfmInstance findPcmanfmQtInstanceOnBus() {
    const DbusParts* parts = dbusParts();
    return parts ? parts->findPcmanfmQtInstance() : PcmanfmInstance{};
}

std::vector<WallpaperMonitor> mutterMonitorsOnBus(std::string* why) {
    const DbusParts* parts = dbusParts();
    if (!parts) {
        *why = missingCause();
        return {};
    }
    return parts->mutterMonitors(why);
}

std::optional<unsigned> readPortalColorSchemeOnBus(std::string* why) {
    const DbusParts* parts = dbusParts();
    if (!parts) {
        *why = missingCause();
        return std::nullopt;
    }
    unsigned value = 0;
    // The value counts only after a true return; otherwise the 0 it starts with would pass for a
    // portal's answer of no preference.
    if (!parts->readPortalColorScheme(&value, why)) return std::nullopt;
    return value;
}

std::unique_ptr<QObject> watchPortalColorSchemeOnBus(std::function<void(unsigned)> changed) {
    const DbusParts* parts = dbusParts();
    // Silent here because dbusParts logged the cause when the load failed.
    if (!parts) return nullptr;
    std::string why;
    std::unique_ptr<QObject> watch(parts->watchPortalColorScheme(std::move(changed), &why));
    if (!watch)
        qCWarning(lcWallpaper, "the wallpaper will not follow the desktop's style: %s",
                  printable(why).c_str());
    return watch;
}

}  // namespace murivex
