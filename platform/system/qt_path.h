// SPDX-License-Identifier: MIT
#pragma once

#include <QString>
#include <string>
#include <string_view>

namespace murivex {

// File paths between the bytes the system hands us (std::string) and the QString Qt
// shows and takes. Paths are bytes on Linux, not text in any one encoding, so they go
// the way Qt converts file names itself, QFile::decodeName and QFile::encodeName (the
// locale's encoding: UTF-8 wherever Qt 6 runs); every path crossing over goes here.
QString pathToQString(std::string_view path);
std::string pathFromQString(const QString& path);

}  // namespace murivex
