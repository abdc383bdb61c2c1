// SPDX-License-Identifier: MIT
#include "decoder/test_modes.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

namespace murivex::decoder {

namespace {

// A real memory fault, out of the sanitizers' sight in their builds (they would report
// it first, reading files the sandbox forbids).
[[gnu::no_sanitize("address", "undefined")]] void writeNowhere() {
    volatile int* volatile nowhere = nullptr;
    *nowhere = 1;
}

}  // namespace

void runTestMode(const std::string& mode) {
    if (mode == "open") {
        const int fd = ::open("/etc/passwd", O_RDONLY);
        std::exit(fd >= 0 ? 0 : 4);
    }
    if (mode == "fork") std::exit(::fork() >= 0 ? 0 : 4);
    if (mode == "exec") {
        char* args[] = {const_cast<char*>("/bin/true"), nullptr};
        ::execv(args[0], args);
        std::exit(4);
    }
    if (mode == "connect") std::exit(::socket(AF_INET, SOCK_STREAM, 0) >= 0 ? 0 : 4);
    if (mode == "crash") writeNowhere();
    if (mode == "loop") {
        volatile unsigned long spin = 0;
        for (;;) spin = spin + 1;
    }
    if (mode == "memory") {
        // 8 GiB: beyond the address-space limit.
        const std::size_t size = std::size_t(8) << 30;
        char* volatile p = new char[size];  // volatile: the allocation cannot be left out
        std::memset(p, 1, size);
        std::exit(p[size - 1]);
    }
}

}  // namespace murivex::decoder
