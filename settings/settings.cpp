#include "settings/settings.h"

#include <climits>
#include <utility>

#include "platform/files/profile_file.h"
#include "platform/system/error.h"
#include "platform/system/hex_digits.h"
#include "platform/system/paths.h"

namespace murivex {

bool parseSettingsInt(const std::string& text, int* out) {
    size_t i = 0;
    const size_t n = text.size();
    while (i < n && (text[i] == ' ' || text[i] == '\t')) ++i;
    bool negative = false;
    if (i < n && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    int base = 10;
    if (i < n && (text[i] == '$' || text[i] == 'x' || text[i] == 'X')) {
        base = 16;
        ++i;
    } else if (i + 1 < n && text[i] == '0' && (text[i + 1] == 'x' || text[i + 1] == 'X')) {
        base = 16;
        i += 2;
    }
    if (i == n) return false;
    const long long limit = negative ? -static_cast<long long>(INT_MIN) : INT_MAX;
    long long value = 0;
    for (; i < n; ++i) {
        int d = hexDigitValue(text[i]);
        if (d < 0 || d >= base) return false;
        value = value * base + d;
        if (value > limit) return false;
    }
    *out = static_cast<int>(negative ? -value : value);
    return true;
}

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
    const std::string section = objectName + "_poz";
    writeInt(section, "Left", placement.left);
    writeInt(section, "Top", placement.top);
    writeInt(section, "Width", placement.width);
    writeInt(section, "Height", placement.height);
}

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
