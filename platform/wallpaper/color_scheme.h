// SPDX-License-Identifier: MIT
#pragma once

#include <QObject>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace murivex {

// The desktop's light or dark style.
enum class ColorScheme { noPreference, dark, light };

// The portal's org.freedesktop.appearance color-scheme value: 1 dark, 2 light, anything
// else no preference.
ColorScheme colorSchemeFromPortal(unsigned value);
// GNOME's org.gnome.desktop.interface color-scheme as `gsettings get` prints it
// ("'prefer-dark'"); none for text that is no value of that key.
std::optional<ColorScheme> colorSchemeFromGsettings(const std::string& printed);

// The style now: the desktop portal's org.freedesktop.appearance color-scheme
// (org.freedesktop.portal.Settings on the session bus, through the D-Bus part) where a
// portal runs, else GNOME's org.gnome.desktop.interface color-scheme; no preference when
// neither answers (why is logged). Each call asks afresh.
ColorScheme desktopColorScheme();

// Watches the portal's SettingChanged for org.freedesktop.appearance color-scheme and
// calls `changed` with the new style on the thread that made it, for as long as the
// object returned lives; null when the D-Bus part or the session bus is missing (logged).
std::unique_ptr<QObject> watchColorScheme(std::function<void(ColorScheme)> changed);

}  // namespace murivex
