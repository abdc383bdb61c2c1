// SPDX-License-Identifier: MIT
#pragma once

#include <string>
#include <vector>

namespace murivex::decoder {

// Closes the decoder in, once everything it needs is loaded: resource limits (address
// space, processor time, file size, no new descriptors or processes, no core file), no
// new privileges, and a seccomp filter that allows only reading and writing the
// descriptors it holds, memory (never executable: PROT_EXEC fails with EPERM), futexes
// and the end of the process. Any other system call kills the process. With `threads` (a decoder
// that starts threads of its own) it may make threads, and only threads: clone(2) with
// CLONE_THREAD. With `fonts` (a drawing, whose text opens the system's fonts while it is
// drawn) and where the kernel has Landlock, files may also be opened for reading, and
// only under the font folders (fontFolders()): Landlock refuses any other path, the
// filter any open that could write or create. Without Landlock nothing may be opened,
// and *fontsReadable says so. Returns false with the reason when the filter cannot be set.
bool enterSandbox(bool threads, bool fonts, bool* fontsReadable, std::string* why);

// The folders fontconfig reads fonts, its configuration and its caches from: the
// system's, and the user's under $HOME and the XDG folders.
std::vector<std::string> fontFolders();

}  // namespace murivex::decoder
