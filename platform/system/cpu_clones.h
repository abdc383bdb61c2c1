// SPDX-License-Identifier: MIT
#pragma once

// Put before a function: it is built for AVX2 as well as for the baseline, and the
// build to run is chosen once, when the program starts (an ifunc). Nothing under the
// sanitizers, whose start-up the ifunc resolver would run ahead of, or off x86-64.
#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define MURIVEX_NO_CPU_CLONES
#endif
#endif
#if defined(__x86_64__) && !defined(__SANITIZE_ADDRESS__) && !defined(MURIVEX_NO_CPU_CLONES)
#define MURIVEX_AVX2_CLONES __attribute__((target_clones("avx2", "default")))
#else
#define MURIVEX_AVX2_CLONES
#endif
