// SPDX-License-Identifier: MIT
#include "platform/wallpaper/color_scheme.h"

#include "platform/wallpaper/dbus_parts.h"
#include "platform/wallpaper/log.h"
#include "platform/wallpaper/run_tool.h"

namespace murivex {

// Turns the desktop's light or dark setting into a ColorScheme, from the portal's number or from
// the text gsettings prints. desktopColorScheme asks the portal first and runs gsettings only when
// that gives no number, so a portal answering 0 settles the matter as no preference.
// watchColorScheme maps later portal values by the same function as the first reading, and has no
// gsettings counterpart.
ColorScheme colorSchemeFromPortal(unsigned value) {
    return value == 1   ? ColorScheme::dark
           : value == 2 ? ColorScheme::light
                        : ColorScheme::noPreference;
}

std::optional<ColorScheme> colorSchemeFromGsettings(const std::string& printed) {
    std::string value = printed;
    while (!value.empty() && (value.back() == '\n' || value.back() == ' ')) value.pop_back();
    // The quotes are part of what gsettings prints: "'prefer-dark'\n" loses its newline above and
    // matches here, while a bare prefer-dark gives none.
    if (value == "'prefer-dark'") return ColorScheme::dark;
    if (value == "'prefer-light'") return ColorScheme::light;
    if (value == "'default'") return ColorScheme::noPreference;
    return std::nullopt;
}

ColorScheme desktopColorScheme() {
    std::string why;
    if (const std::optional<unsigned> portal = readPortalColorSchemeOnBus(&why)) {
        qCDebug(lcWallpaper, "the portal's color-scheme is %u", *portal);
        return colorSchemeFromPortal(*portal);
    }
    qCDebug(lcWallpaper, "no portal's color-scheme (%s); asking GNOME's", printable(why).c_str());
    const ToolResult r =
        runTool({"gsettings", "get", "org.gnome.desktop.interface", "color-scheme"}, 5000);
    if (r.ok())
        if (const std::optional<ColorScheme> scheme = colorSchemeFromGsettings(r.out))
            return *scheme;
    // Reached when both sources failed, so the line gives both causes: the portal's, kept in why,
    // and the tool's.
    qCWarning(lcWallpaper, "the desktop's style is not known, taking the light picture: %s; %s",
              printable(why).c_str(), printable(r.describe()).c_str());
    return ColorScheme::noPreference;
}

std::unique_ptr<QObject> watchColorScheme(std::function<void(ColorScheme)> changed) {
    return watchPortalColorSchemeOnBus(
        [changed = std::move(changed)](unsigned value) { changed(colorSchemeFromPortal(value)); });
}

}  // namespace murivex
