// SPDX-License-Identifier: MIT
#pragma once

#include <string>

namespace murivex {

struct WindowPlacement {
    int left = 0;
    int top = 0;
    int width = 400;
    int height = 300;
};

// The settings file: each operation opens the file afresh, performs one access and
// closes it again. Writes that the system refuses throw PlatformError
// "Unable to write to <bare name>".
class Settings {
  public:
    // bareName is "murivex.INI"; the folder is resolved by the profile-file service.
    explicit Settings(std::string bareName);
    // The program's own settings file (named after the executable).
    static Settings forProgram();

    const std::string& bareName() const { return bareName_; }
    const std::string& filePath() const { return path_; }

    void writeString(const std::string& section, const std::string& key, const std::string& value);
    std::string readString(const std::string& section, const std::string& key,
                           const std::string& defaultValue) const;
    void writeBool(const std::string& section, const std::string& key, bool value);
    bool readBool(const std::string& section, const std::string& key, bool defaultValue) const;
    void writeInt(const std::string& section, const std::string& key, int value);
    int readInt(const std::string& section, const std::string& key, int defaultValue) const;

    // Section objectName + "_poz", keys Left, Top, Width, Height in that order.
    void savePlacement(const std::string& objectName, const WindowPlacement& placement);
    WindowPlacement restorePlacement(const std::string& objectName) const;

  private:
    std::string bareName_;
    std::string path_;
};

// Integer text as the settings file reads it: decimal, or hexadecimal after "$", "x"
// or "0x"; leading blanks and a sign allowed; anything else gives nothing.
bool parseSettingsInt(const std::string& text, int* out);

}  // namespace murivex
