// SPDX-License-Identifier: MIT
#pragma once

#include <string>

namespace murivex::decoder {

// Built only into murivex-decode-test: once sandboxed, does what a subverted decoder
// would try ("open", "fork", "exec", "connect", "crash", "loop", "memory"), so that the
// tests see each stopped and reported. Returns only for an unknown mode.
void runTestMode(const std::string& mode);

}  // namespace murivex::decoder
