// SPDX-License-Identifier: MIT
// libFuzzer target: see fuzzcheck::settingsRoundTrip.
#include <cstdio>
#include <cstdlib>

#include "fuzz_checks.h"
#include "fuzz_scratch.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string broken = fuzzcheck::settingsRoundTrip(data, size, fuzzcheck::scratchFolder());
    if (!broken.empty()) {
        std::fprintf(stderr, "settings_file: %s\n", broken.c_str());
        std::abort();
    }
    // Reached only when the properties held: a broken one ends the process above, and 0 tells
    // libFuzzer to carry on with the next input.
    return 0;
}
