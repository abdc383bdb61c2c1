// SPDX-License-Identifier: MIT
#include "settings/settings.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <string_view>
#include <utility>

#include "platform/files/profile_file.h"
#include "platform/system/error.h"
#include "platform/system/integer_text.h"
#include "platform/system/paths.h"

namespace murivex {

// Keeps settings as text in a profile file, one access at a time, holding only the bare name and
// the path resolved from it. Integers and booleans are formatted on the way out and go through
// parseSettingsInt on the way in, which sets *out only on success; otherwise the caller's default
// is returned. A write that the profile functions report as failed becomes a PlatformError.
bool parseSettingsInt(const std::string& text, int* out) {
    std::string_view rest(text);
    // For empty or all-blank text the search gives npos; std::min turns that into the full length,
    // because remove_prefix must not go past the end.
    rest.remove_prefix(std::min(rest.find_first_not_of(" \t"), rest.size()));
    const bool negative = !rest.empty() && rest.front() == '-';
    if (!rest.empty() && (negative || rest.front() == '+')) rest.remove_prefix(1);
    // The sign is already gone here, so it stands before the prefix: "-$10" gives -16.
    const std::size_t prefix = hexPrefixLength(rest);
    // The negative side reaches one further: INT_MIN is -2147483648, while INT_MAX is 2147483647.
    const std::uint64_t limit = negative ? std::uint64_t{INT_MAX} + 1 : std::uint64_t{INT_MAX};
    const auto value = parseDigits(rest.substr(prefix), prefix ? 16 : 10, limit);
    if (!value) return false;
    // long long holds 2147483648, so the negation below cannot overflow before the result is
    // narrowed to int.
    const auto magnitude = static_cast<long long>(*value);
    *out = static_cast<int>(negative ? -magnitude : magnitude);
    return true;
}

// bareName_ is declared before path_ and so is initialised first; path_ has to use the member,
// since the parameter has been moved from by then.
Settings::Settings(std::string bareName)
    : bareName_(std::move(bareName)), path_(profile::resolveBareName(bareName_)) {}

Settings Settings::forProgram() {
    return Settings(settingsBareNameFor(executableFileName()));
}

void Settings::writeString(const std::string& section, const std::string& key,
                           const std::string& value) {
    if (!profile::writeString(path_, section, key, value))
        throw PlatformError("Unable to write to " + bareName_);
}

std::string Settings::readString(const std::string& section, const std::string& key,
                                 const std::string& defaultValue) const {
    return profile::readString(path_, section, key).value_or(defaultValue);
}

void Settings::writeBool(const std::string& section, const std::string& key, bool value) {
    writeString(section, key, value ? "1" : "0");
}

bool Settings::readBool(const std::string& section, const std::string& key,
                        bool defaultValue) const {
    // As the value is read as an integer, "2" and "-1" count as true, and text that is no integer
    // gives defaultValue.
    return readInt(section, key, defaultValue ? 1 : 0) != 0;
}

void Settings::writeInt(const std::string& section, const std::string& key, int value) {
    writeString(section, key, std::to_string(value));
}

int Settings::readInt(const std::string& section, const std::string& key, int defaultValue) const {
    auto text = profile::readString(path_, section, key);
    int value = 0;
    if (text && parseSettingsInt(*text, &value)) return value;
    return defaultValue;
}

void Settings::savePlacement(const std::string& objectName, const WindowPlacement& placement) {
    // One replacement of the file for the four keys, which come out as four single
    // writes in this order would leave them.
    const profile::KeyValue keys[] = {{"Left", std::to_string(placement.left)},
                                      {"Top", std::to_string(placement.top)},
                                      {"Width", std::to_string(placement.width)},
                                      {"Height", std::to_string(placement.height)}};
    if (!profile::writeStrings(path_, objectName + "_poz", keys))
        throw PlatformError("Unable to write to " + bareName_);
}

// Each key is read separately and falls back on its own, to the same numbers as WindowPlacement's
// initialisers: a section holding only Left=50 gives 50, 0, 400, 300.
WindowPlacement Settings::restorePlacement(const std::string& objectName) const {
    const std::string section = objectName + "_poz";
    WindowPlacement p;
    p.left = readInt(section, "Left", 0);
    p.top = readInt(section, "Top", 0);
    p.width = readInt(section, "Width", 400);
    p.height = readInt(section, "Height", 300);
    return p;
}

}  // namespace murivex
