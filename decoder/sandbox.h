// SPDX-License-Identifier: MIT
#pragma once

#include <string>

namespace murivex::decoder {

// Closes the decoder in, once everything it needs is loaded: resource limits (address
// space, processor time, file size, no new descriptors or processes, no core file), no
// new privileges, and a seccomp filter that allows only reading and writing the
// descriptors it holds, memory (never executable: PROT_EXEC fails with EPERM), futexes
// and the end of the process. Any other system call kills the process. With `threads` (a decoder
// that starts threads of its own) it may make threads, and only threads: clone(2) with
// CLONE_THREAD. Returns false with the reason when the filter cannot be set.
bool enterSandbox(bool threads, std::string* why);

}  // namespace murivex::decoder
