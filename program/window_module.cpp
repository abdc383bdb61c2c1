// SPDX-License-Identifier: MIT
#include "program/window_module.h"

#include <dlfcn.h>
#include <unistd.h>
#include <cstdio>
#include <string>

#include "platform/system/paths.h"

namespace murivex {

const WindowModule* windowModule() {
    static const WindowModule* const module = []() -> const WindowModule* {
        const std::string path =
            companionFile(kWindowModuleFile, MURIVEX_BUILT_WINDOW_MODULE, R_OK);
        if (path.empty()) {
            std::fprintf(stderr, "murivex: the window part (%s) is missing beside %s\n",
                         kWindowModuleFile, executablePath().c_str());
            return nullptr;
        }
        void* library = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!library) {
            std::fprintf(stderr, "murivex: the window part could not be loaded: %s\n", ::dlerror());
            return nullptr;
        }
        // Kept loaded for the rest of the run: its objects live until the program ends.
        using Entry = const WindowModule* (*)();
        auto entry = reinterpret_cast<Entry>(::dlsym(library, kWindowModuleEntry));
        if (!entry) {
            std::fprintf(stderr, "murivex: %s is not the program's window part: %s\n", path.c_str(),
                         ::dlerror());
            return nullptr;
        }
        return entry();
    }();
    return module;
}

}  // namespace murivex
