#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace murivex {

// Replaces the file at `path` so that a crash or a full disk never leaves it half
// written: `writeBody` fills a temporary file in the same folder, which is flushed
// to disk and renamed over the old file. A symbolic link is written through (the
// link stays); the old file's permission bits (and owner, where allowed) are kept;
// a new file gets 0666 less the umask. False, with errno set, when anything fails;
// the old file is then untouched and no temporary file is left.
bool replaceFileAtomically(const std::string& path, const std::function<bool(int fd)>& writeBody);
bool replaceFileAtomically(const std::string& path, std::string_view bytes);

// write(2) until everything is written; false on an error.
bool writeAllTo(int fd, const char* data, std::size_t size);

// The file a write really replaces: the target of a symbolic link, else the path.
std::string resolveWriteTarget(const std::string& path);

// The folder part of a path ("." when there is none, "/" for a file in the root).
std::string parentFolder(const std::string& path);

}  // namespace murivex
