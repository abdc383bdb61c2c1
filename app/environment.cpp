// SPDX-License-Identifier: MIT
#include "app/environment.h"

#include "core/apply_wallpaper.h"
#include "core/list_file.h"
#include "platform/system/paths.h"

namespace murivex {

namespace {

// Adds the separator when dir does not already end in one: with "/" as the separator, "/opt" and
// "/opt/" both join with "a" to "/opt/a". An empty dir gives "/a".
std::string joinPath(const std::string& dir, const std::string& name) {
    if (!dir.empty() && dir.back() == kPathSeparator) return dir + name;
    return dir + kPathSeparator + name;
}

}  // namespace

std::string AppEnvironment::listFilePath() const {
    return joinPath(programDirectory, kListFileName);
}

std::string AppEnvironment::bitmapPath() const {
    return joinPath(programDirectory, kConvertedBitmapName);
}

}  // namespace murivex
