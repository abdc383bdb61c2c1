// SPDX-License-Identifier: MIT
#include "program/window_module.h"

#include <cstdio>
#include <string>

#include "platform/system/paths.h"

namespace murivex {

// Loads the window library's entry point once and hands the same result to each later call. The
// static's initialiser runs on the first call only, so a failed load is remembered too: null comes
// back again, without a second attempt or a second message.
const WindowModule* windowModule() {
    static const WindowModule* const module = []() -> const WindowModule* {
        std::string why;
        using Entry = const WindowModule* (*)();
        auto entry = reinterpret_cast<Entry>(
            companionLibraryEntry(kWindowModuleFile, MURIVEX_BUILT_WINDOW_MODULE,
                                  kWindowModuleEntry, "window part", &why));
        if (!entry) {
            std::fprintf(stderr, "murivex: %s\n", why.c_str());
            return nullptr;
        }
        return entry();
    }();
    return module;
}

}  // namespace murivex
