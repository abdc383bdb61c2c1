// SPDX-License-Identifier: MIT
#pragma once

#include <dlfcn.h>

#include <string>

// What the formats whose libraries are loaded with dlopen share (heif.cpp, jxl.cpp,
// svg.cpp): each keeps a table of the functions it calls, null until its loader fills it
// before the sandbox closes; after that dlopen could not read the library's file.
namespace murivex::decoder {

// A function of a loaded library, typed as its header declares it.
#define MURIVEX_LOADED(name) decltype(&::name) name = nullptr

// The library by its soname, its symbols bound now and kept to the decoder that asked
// for it; null, with "<what> is not installed" in *why, when it is not.
inline void* openLibrary(const char* soname, const char* what, std::string* why) {
    void* library = ::dlopen(soname, RTLD_NOW | RTLD_LOCAL);
    if (!library) *why = std::string(what) + " is not installed";
    return library;
}

// Sets `function` to the library's `name`; false, with the reason in *why, when the
// library has no such function.
template <typename F>
bool findFunction(void* library, const char* name, F& function, std::string* why) {
    function = reinterpret_cast<F>(::dlsym(library, name));
    if (!function) *why = std::string("no ") + name + " in the library";
    return function != nullptr;
}

// Fills table.name from the library `lib`, the reason of a failure in a `why` in scope.
#define MURIVEX_FIND(lib, table, name) findFunction(lib, #name, table.name, why)

}  // namespace murivex::decoder
