// SPDX-License-Identifier: MIT
#pragma once

#include <string>

namespace murivex::decoder {

// Built only into murivex-decode-test: once sandboxed, does what a subverted decoder
// would try ("open", "fork", "exec", "connect", "crash", "loop", "memory", "exec-memory"),
// so that the tests see each stopped and reported. "stderr" writes escape sequences and a
// megabyte to standard error and returns, so that the picture is decoded after it.
// Returns only for that and an unknown mode.
void runTestMode(const std::string& mode);

}  // namespace murivex::decoder
