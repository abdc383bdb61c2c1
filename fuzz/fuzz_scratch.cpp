// SPDX-License-Identifier: MIT
#include "fuzz_scratch.h"

#include <sys/stat.h>
#include <cstdlib>
#include <filesystem>

namespace fuzzcheck {

namespace {
struct Scratch {
    std::string path;
    Scratch() {
        struct stat st;
        const char* tmp = std::getenv("TMPDIR");
        std::string base = ::stat("/dev/shm", &st) == 0 && S_ISDIR(st.st_mode) ? "/dev/shm"
                           : tmp && *tmp                                       ? tmp
                                                                               : "/tmp";
        std::string tmpl = base + "/murivex-fuzz-XXXXXX";
        // mkdtemp fills in the X's in place, so path is set only once the folder exists; after a
        // failure it stays empty and the destructor removes nothing.
        if (::mkdtemp(tmpl.data())) path = tmpl;
    }
    ~Scratch() {
        std::error_code ec;
        if (!path.empty()) std::filesystem::remove_all(path, ec);
    }
};
}  // namespace

const std::string& scratchFolder() {
    // Built on the first call, so later inputs in the process share one folder.
    static Scratch scratch;
    return scratch.path;
}

}  // namespace fuzzcheck
