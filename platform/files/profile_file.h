// SPDX-License-Identifier: MIT
#pragma once

#include <optional>
#include <span>
#include <string>

namespace murivex {

// The profile-file (INI) service with the Windows reading and writing rules:
// case-insensitive names, blanks and one pair of quotes removed, first duplicate
// wins, ';' comments, values cut to 2047 characters; writes keep every other line
// byte for byte, end written lines in CR LF and replace the file atomically.
// Not QSettings: its INI format rewrites the whole file (comments, order and line ends
// lost), reads "\" escapes and names case-sensitively, and knows no UTF-16 file.
namespace profile {

// The stored value, or nothing when the file, section or key is missing.
std::optional<std::string> readString(const std::string& filePath, const std::string& section,
                                      const std::string& key);
// False when the file cannot be written (the old file is left intact), and for what
// could not be read back as written: a value holding a line break or NUL or longer than
// 2047 characters, names with such bytes or blanks at an end, a key holding "=" or
// starting with ";" or "[". A value the reader would trim or unquote is stored inside a
// pair of quotes, so the next read gives back exactly the value written.
bool writeString(const std::string& filePath, const std::string& section, const std::string& key,
                 const std::string& value);

// Several keys of one section in one replacement of the file, each as writeString would
// write it, in order. A file that would come out byte for byte as it is stays untouched.
struct KeyValue {
    std::string key;
    std::string value;
};
bool writeStrings(const std::string& filePath, const std::string& section,
                  std::span<const KeyValue> values);

// Where a bare settings name lives: $XDG_CONFIG_HOME (default $HOME/.config) + "/" + name.
std::string resolveBareName(const std::string& bareName);

}  // namespace profile
}  // namespace murivex
