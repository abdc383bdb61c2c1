// SPDX-License-Identifier: MIT
#pragma once

#include <string>
#include <vector>

#include "core/history.h"

namespace murivex {

// How long a hook may run before the log says it still runs; it is left running.
inline constexpr int kChangeHookLogAfterMs = 30000;

// Runs the hook `line` ("Wallpaper/OnChange", quoted as parseExecLine reads it) once for
// each picture of a change that succeeded: %f is the entry (the file the user chose, not
// the bitmap made of it), %m its monitor's index from 0, or "*" for one picture on every
// monitor. An empty line runs nothing.
//
// A hook never delays or fails the change: it starts in its own session (so it outlives
// us), with /dev/null as its three streams and none of our other descriptors, never
// through a shell. A line that is refused or a program that cannot start is logged
// (murivex.wallpaper) here; a thread of ours waits for the hook, reaps it and logs an
// exit status other than 0, a signal, or that it still runs after kChangeHookLogAfterMs.
// A run that ends before its hook is not told how the hook ended (the hook is then
// reaped by the system).
void runChangeHook(const std::string& line, const std::vector<ShownPicture>& shown);

}  // namespace murivex
