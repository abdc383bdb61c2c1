// SPDX-License-Identifier: MIT
#pragma once

#include <string>

namespace fuzzcheck {

// A folder of this process's own for the files a target writes: in /dev/shm where
// there is one (no disk writes, cheap fsync), else in $TMPDIR. Removed at exit.
const std::string& scratchFolder();

}  // namespace fuzzcheck
