// SPDX-License-Identifier: MIT
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/wallpaper/color_scheme.h"

namespace murivex {

// A picture with a variant for the desktop's light style and one for its dark style.
struct PicturePair {
    std::string light;
    std::string dark;
    bool operator==(const PicturePair&) const = default;
};

// The folders GNOME's background properties are read from, first found first:
// $XDG_DATA_HOME (default ~/.local/share), then each of $XDG_DATA_DIRS (default
// /usr/local/share:/usr/share), each with "/gnome-background-properties".
std::vector<std::string> backgroundPropertiesFolders();

// The pair `entry` is one of, told in this order:
// - a <wallpaper> of a properties file (*.xml in `propertiesFolders`, in name order) whose
//   <filename> or <filename-dark> is the entry's text, and that names both;
// - its name: a file name whose stem ends in "-l" or "-d", or "-light" or "-dark" (ASCII
//   letters in any case), when the file with the other ending and the same extension is
//   beside it as a regular file ("adwaita-l.webp" and "adwaita-d.webp").
// None for any other entry. A properties file that cannot be read or breaks the reader's
// rules (background_xml.h) is logged and passed over.
std::optional<PicturePair> pictureLightDarkPair(const std::string& entry,
                                                const std::vector<std::string>& propertiesFolders);

// The variant of `pair` that fits `scheme`: the dark one for a dark style, the light one
// for a light style or none.
const std::string& variantFor(const PicturePair& pair, ColorScheme scheme);

}  // namespace murivex
