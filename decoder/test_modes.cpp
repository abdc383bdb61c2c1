// SPDX-License-Identifier: MIT
#include "decoder/test_modes.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>

#include "decoder/protocol.h"

namespace murivex::decoder {

namespace {

// A real memory fault, out of the sanitizers' sight in their builds (they would report
// it first, reading files the sandbox forbids).
[[gnu::no_sanitize("address", "undefined")]] void writeNowhere() {
    volatile int* volatile nowhere = nullptr;
    *nowhere = 1;
}

// "allowed", or why the kernel said no.
std::string outcome(bool ok) {
    return ok ? "allowed" : std::strerror(errno);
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
    if (mode == "exec-memory") {
        // Memory made executable, as a JIT or injected code would: the outcome of each
        // way, reported as the error text.
        const long page = ::sysconf(_SC_PAGESIZE);
        void* fresh = ::mmap(nullptr, std::size_t(page), PROT_READ | PROT_WRITE | PROT_EXEC,
                             MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        std::string line = "error text mmap PROT_EXEC: " + outcome(fresh != MAP_FAILED);
        void* data = ::mmap(nullptr, std::size_t(page), PROT_READ | PROT_WRITE,
                            MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (data == MAP_FAILED) std::exit(4);
        line += "; mprotect PROT_EXEC: " +
                outcome(::mprotect(data, std::size_t(page), PROT_READ | PROT_EXEC) == 0) + '\n';
        if (::write(kReportFd, line.data(), line.size()) < 0) std::exit(4);
        std::exit(1);
    }
    if (mode == "read") {
        // What reading reaches (a drawing may read the font folders): each path's
        // outcome, reported as the error text.
        const std::string home = std::getenv("HOME") ? std::getenv("HOME") : "/root";
        std::string line = "error text";
        for (const std::string& path : {std::string("/etc/passwd"), std::string("/usr/share/fonts"),
                                        home + "/.bashrc", std::string("/tmp")}) {
            // As a folder is opened to be listed (opendir), or a file to be read.
            const bool folder = path == "/usr/share/fonts" || path == "/tmp";
            const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | (folder ? O_DIRECTORY : 0));
            line += ' ' + path + ": " + outcome(fd >= 0) + ';';
            if (fd >= 0) ::close(fd);
        }
        line.back() = '\n';
        if (::write(kReportFd, line.data(), line.size()) < 0) std::exit(4);
        std::exit(1);
    }
    if (mode == "write-fonts") {
        // Writing where fonts are read from.
        const int fd =
            ::open("/usr/share/fonts/murivex-test", O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
        std::exit(fd >= 0 ? 0 : 4);
    }
    if (mode == "stderr") {
        // What a library under a hostile picture's control could write to standard error:
        // escape sequences (a window title, colours), then a megabyte more; then the
        // picture is decoded as ever. A full pipe (non-blocking) is tried again for a
        // while: the program reads it as it goes.
        auto put = [](const char* bytes, std::size_t size) {
            const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(2);
            while (size > 0 && std::chrono::steady_clock::now() < until) {
                const ssize_t n = ::write(STDERR_FILENO, bytes, size);
                if (n < 0 && errno != EAGAIN && errno != EINTR) return;
                if (n <= 0) continue;
                bytes += n;
                size -= static_cast<std::size_t>(n);
            }
        };
        static const char hostile[] = "\x1b]0;owned\x07\x1b[31mred\x1b[0m text\r\n";
        put(hostile, sizeof hostile - 1);
        static char filler[4096];
        std::memset(filler, 'x', sizeof filler);
        for (int i = 0; i < 256; ++i) put(filler, sizeof filler);
        return;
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
