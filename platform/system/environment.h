// SPDX-License-Identifier: MIT
#pragma once

#include <map>
#include <string>

namespace murivex {

// A process environment: variable name to value.
using Environment = std::map<std::string, std::string>;

// The environment of this process as a map.
Environment processEnvironment();

}  // namespace murivex
