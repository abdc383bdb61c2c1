// SPDX-License-Identifier: MIT
// libFuzzer target of one picture decoder (MURIVEX_FUZZ_FORMAT): see
// fuzzcheck::decodeInProcess.
#include <cstdio>
#include <cstdlib>

#include "fuzz_checks.h"
#include "fuzz_scratch.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string broken =
        fuzzcheck::decodeInProcess(MURIVEX_FUZZ_FORMAT, data, size, fuzzcheck::scratchFolder());
    if (!broken.empty()) {
        std::fprintf(stderr, "decode_" MURIVEX_FUZZ_FORMAT ": %s\n", broken.c_str());
        std::abort();
    }
    return 0;
}
