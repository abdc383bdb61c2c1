// SPDX-License-Identifier: MIT
#pragma once

#include <ctime>
#include <string>

// The background XML that GNOME, Cinnamon and MATE play: a fade from one picture to another,
// which the shell draws itself, then the second picture for good.
namespace murivex {

// The document: starting at `start` (the local time of the change), a transition of `ms`
// milliseconds from `from` to `to`, then `to` for a hundred years (the shells loop a slide
// show from its start, and it must not begin again). The paths are written as they are,
// with the characters XML gives a meaning to escaped.
std::string transitionXml(const std::string& from, const std::string& to, int ms,
                          std::time_t start);

// Whether a path can be written into such a document and read back the same: valid UTF-8
// (the shells' XML parser takes nothing else) without control characters other than tab
// and line feed (a carriage return would be read back as a line feed).
bool xmlCanHoldPath(const std::string& path);

// The picture a document of transitionXml() ends on; empty when it holds none.
std::string transitionXmlTarget(const std::string& xml);

}  // namespace murivex
