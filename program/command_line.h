// SPDX-License-Identifier: MIT
#pragma once

#include <string>

namespace murivex {

// What the command line asks for. A first argument of exactly "-random_and_quit" is the
// unattended run; "--help"/"-h" and "--version" print and exit; anything else (the switch
// in another case or position among it) starts the window as if it were not there.
enum class CommandLineAction { Window, Unattended, Help, Version };

CommandLineAction parseCommandLine(int argc, const char* const* argv);

// The text "--help" prints: the switch, the exit statuses, the backend variable, the files.
std::string usageText();
// The line "--version" prints.
std::string versionText();

}  // namespace murivex
