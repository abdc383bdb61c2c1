// SPDX-License-Identifier: MIT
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
// Not QSaveFile: it reports a QFileDevice error in place of the errno callers report,
// and does not sync the folder after the rename, so a power cut can bring back the old
// file; its writers are also QIODevice ones, where ours write to a descriptor.
// `failedStep`, when given, names the step that failed ("create a temporary file in
// FOLDER", "write", "sync", "rename it over FILE", ...), for the log beside errno.
bool replaceFileAtomically(const std::string& path, const std::function<bool(int fd)>& writeBody,
                           std::string* failedStep = nullptr);
bool replaceFileAtomically(const std::string& path, std::string_view bytes);

// The file a write really replaces: the target of a symbolic link, else the path.
std::string resolveWriteTarget(const std::string& path);

// Whether a replace of `path` may go ahead: `path` is missing, a regular file, or a
// symbolic link to a regular file. Anything else (a device, a FIFO, a folder, a socket,
// or a link to one, or a link that names nothing) is never replaced: false, with *why
// saying what is there. A replace would swap such a node for a regular file (a link
// to /dev/zero, replaced as root, leaves a regular file in /dev), and a dangling link
// would itself be replaced by a file, cutting the link the user made.
bool replaceableAsRegularFile(const std::string& path, std::string* why);

// unlink(2), for a file about to be written again in the program's time: the name is gone
// at return, as with unlink, but the pages of a large regular file are given back on a
// thread of its own, while the program goes on (freeing 70 MB of page cache takes 5 ms).
// 0, or -1 with errno set, as unlink returns.
int unlinkFreeingLater(const std::string& path);

// The temporaries a whole-file writer makes beside `target` before renaming one into
// place (replaceFileAtomically, the picture decoder's bitmap): hidden, named
// "." + target's name + ".tmp" + a unique tag.
std::string temporaryPathFor(const std::string& target);
// True when `name` (a name in a folder, no path) is one of targetName's temporaries: a
// writer killed before its rename leaves one behind.
bool isTemporaryNameFor(std::string_view name, std::string_view targetName);
// Gives an unnamed file (O_TMPFILE) a temporary name beside target (through /proc, so
// no privilege is needed); false, with errno set, when it cannot.
bool nameUnnamedBeside(int fd, const std::string& target, std::string* tempPath);

}  // namespace murivex
