// SPDX-License-Identifier: MIT
#include "platform/wallpaper/placement.h"

#include <array>
#include <cstdio>

#include "platform/system/hex_digits.h"

namespace murivex {

namespace {

constexpr std::array kModes{PlacementMode::Fill, PlacementMode::Fit, PlacementMode::Stretch,
                            PlacementMode::Center, PlacementMode::Tile};

// Each desktop's names for the modes, a row for each PlacementNames in its order, a column
// for each mode in kModes' order. Plasma's are Qt's Image.fillMode values (PreserveAspectCrop,
// PreserveAspectFit, Stretch, Pad, Tile); xfdesktop's its image-style values (zoomed, scaled,
// stretched, centered, tiled).
using NameRow = std::array<const char*, kModes.size()>;
// clang-format off
constexpr std::array<NameRow, 6> kNames{{
    // fill      fit       stretch      center      tile
    {"fill",    "fit",    "stretch",   "center",   "tile"},       // Murivex
    {"zoom",    "scaled", "stretched", "centered", "wallpaper"},  // Gsettings
    {"2",       "1",      "0",         "6",        "3"},          // Plasma
    {"5",       "4",      "3",         "1",        "2"},          // Xfce
    {"crop",    "fit",    "stretch",   "center",   "tile"},       // Pcmanfm
    {"stretch", "fit",    "stretch",   "center",   "tile"},       // PcmanfmQt
}};
// clang-format on

}  // namespace

const char* placementModeName(PlacementMode mode, PlacementNames names) {
    const NameRow& row = kNames[static_cast<std::size_t>(names)];
    for (std::size_t i = 0; i < kModes.size(); ++i)
        if (kModes[i] == mode) return row[i];
    return row[0];
}

std::optional<PlacementMode> placementModeNamed(std::string_view name) {
    const NameRow& row = kNames[static_cast<std::size_t>(PlacementNames::Murivex)];
    for (std::size_t i = 0; i < kModes.size(); ++i)
        if (name == row[i]) return kModes[i];
    return std::nullopt;
}

std::string colorText(std::uint32_t rgb) {
    // Room for '#', six digits and the terminator; the mask below keeps the number within six
    // digits.
    char text[8];
    std::snprintf(text, sizeof text, "#%06X", static_cast<unsigned>(rgb & 0xFFFFFF));
    return text;
}

std::optional<std::uint32_t> colorFromText(std::string_view text) {
    if (text.size() != 7 || text[0] != '#') return std::nullopt;
    std::uint32_t rgb = 0;
    for (std::size_t i = 1; i < 7; ++i) {
        const int d = hexDigitValue(text[i]);
        if (d < 0) return std::nullopt;
        rgb = rgb << 4 | static_cast<std::uint32_t>(d);
    }
    return rgb;
}

}  // namespace murivex
