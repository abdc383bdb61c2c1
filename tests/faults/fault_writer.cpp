// SPDX-License-Identifier: MIT
// Saves the list file or writes a setting over and over, for the fault tests to kill
// at random moments or to run two at once.
//   fault_writer list PATH N       saves list A, then list B, ... N times (0: for ever)
//   fault_writer setting PATH N    writes [Dirs] SelDirDlgDir = value A, B, ... N times
// A mode ending in "-b" starts with B. Once ready to write, a line "ready" goes to
// standard output.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/list_file.h"
#include "fault_lists.h"
#include "platform/files/profile_file.h"
#include "platform/system/error.h"

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: fault_writer list|list-b|setting|setting-b PATH N\n");
        return 2;
    }
    std::string mode = argv[1];
    const int first = mode.size() > 2 && mode.compare(mode.size() - 2, 2, "-b") == 0 ? 1 : 0;
    if (first == 1) mode.resize(mode.size() - 2);
    const std::string path = argv[2];
    const long count = std::atol(argv[3]);
    const murivex::PictureList lists[2] = {faulttest::listA(), faulttest::listB()};
    std::fputs("ready\n", stdout);
    std::fflush(stdout);
    for (long i = 0; count == 0 || i < count; ++i) {
        const int which = static_cast<int>((i + first) % 2);
        if (mode == "setting") {
            if (!murivex::profile::writeString(path, "Dirs", "SelDirDlgDir",
                                               faulttest::settingValue(which)))
                return 1;
        } else {
            try {
                murivex::saveListFile(path, lists[which]);
            } catch (const murivex::PlatformError&) {
                return 1;
            }
        }
    }
    return 0;
}
