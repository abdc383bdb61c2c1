#pragma once

#include <string>

namespace murivex {

// The one path separator of this platform: entries are D + kPathSeparator + name.
inline constexpr char kPathSeparator = '/';

// Full path of the running executable (/proc/self/exe).
std::string executablePath();
// The folder holding the running executable, without a trailing separator.
std::string programDirectory();
// The executable's own file name, without its folder.
std::string executableFileName();
// Title from a file name: up to its first ".", first character unchanged, the rest
// lower-cased ("MURIVEX.EXE" -> "Murivex", "murivex" -> "murivex").
std::string programTitleFor(const std::string& fileName);
std::string programTitle();
// Settings file bare name from an executable name: extension replaced by ".INI"
// ("murivex" -> "murivex.INI", "murivex.exe" -> "murivex.INI").
std::string settingsBareNameFor(const std::string& fileName);

}  // namespace murivex
