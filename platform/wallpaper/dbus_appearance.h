// SPDX-License-Identifier: MIT
#pragma once

#include <QObject>
#include <functional>
#include <string>

namespace murivex {

// The desktop portal's org.freedesktop.appearance color-scheme on the session bus
// (org.freedesktop.portal.Settings at /org/freedesktop/portal/desktop): ReadOne, or Read
// where the portal is older. True with the value in *value; false with why (no bus, no
// portal, no such setting, an answer of another type).
bool readPortalColorScheme(unsigned* value, std::string* why);

// A receiver of the portal's SettingChanged for that setting, calling `changed` with each
// new value; null with why when there is no session bus.
QObject* watchPortalColorScheme(std::function<void(unsigned)> changed, std::string* why);

}  // namespace murivex
