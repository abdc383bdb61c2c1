// SPDX-License-Identifier: MIT
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "temp_dir.h"

namespace testsupport {

struct HostileEntry {
    std::string what;
    std::string path;
};

// List entries that name no readable regular file, made in `dir`, their names ending in
// `extension` (".jpg", ".bmp"): a FIFO, /dev/zero itself and links to /dev/zero and
// /dev/urandom, a folder,
// a socket, a dangling symbolic link and, unless the tests run as root (who reads
// anything), a file without read permission.
std::vector<HostileEntry> hostileEntries(const TempDir& dir, const std::string& extension);

// Runs f in a child process and hands back the text it returned, or "hung" when it
// did not end within `seconds` (the child is killed then), or "crashed".
std::string inChild(const std::function<std::string()>& f, int seconds = 10);

}  // namespace testsupport
