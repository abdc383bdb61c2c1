// SPDX-License-Identifier: MIT
#include "platform/system/environment.h"

#include <unistd.h>

#include <cstring>

extern char** environ;

namespace murivex {

Environment processEnvironment() {
    Environment env;
    for (char** e = environ; e && *e; ++e) {
        // Splits at the first "=", so "A=b=c" gives A the value "b=c"; an entry without one is
        // skipped. emplace keeps the first of duplicate names.
        const char* eq = std::strchr(*e, '=');
        if (!eq) continue;
        env.emplace(std::string(*e, static_cast<size_t>(eq - *e)), std::string(eq + 1));
    }
    return env;
}

}  // namespace murivex
