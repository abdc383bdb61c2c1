// SPDX-License-Identifier: MIT
#pragma once

#include <string>

namespace murivex {

// A part of a file name that no other call gives, in this process or any other:
// "<microseconds>-<process id>-<count>" in lower-case hexadecimal, so it is made only
// of [0-9a-f-]. Callers still create the file exclusively (O_EXCL, link) and try again
// with a fresh tag when the name is taken after all.
std::string uniqueNameTag();

}  // namespace murivex
