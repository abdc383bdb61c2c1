// SPDX-License-Identifier: MIT
// libFuzzer target: see fuzzcheck::backgroundXml.
#include <cstdio>
#include <cstdlib>

#include "fuzz_checks.h"
#include "fuzz_scratch.h"

// Runs each input through the background XML checks and turns a non-empty answer into a crash.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string broken = fuzzcheck::backgroundXml(data, size, fuzzcheck::scratchFolder());
    if (!broken.empty()) {
        std::fprintf(stderr, "background_xml: %s\n", broken.c_str());
        // Returning would count as a pass; the abort makes libFuzzer save the input.
        std::abort();
    }
    return 0;
}
