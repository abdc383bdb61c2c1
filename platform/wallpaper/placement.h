// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace murivex {

// How a picture covers a monitor.
enum class PlacementMode {
    Fill,     // scaled to cover it, aspect kept, centred and cropped
    Fit,      // scaled to show all of it, aspect kept, centred; bars in the colour
    Stretch,  // scaled to its size, aspect lost
    Center,   // unscaled and centred; cropped when larger, the colour around it when smaller
    Tile,     // unscaled, repeated from its top-left corner
};

// The user's choice of placement. Without one (chosen false) every desktop keeps its own
// setting and the X11 root is filled, as the program has always done it.
struct Placement {
    PlacementMode mode = PlacementMode::Fill;
    std::uint32_t color = 0x000000;  // 0xRRGGBB: bars and whatever no picture covers
    bool chosen = false;
    bool operator==(const Placement&) const = default;
};

// Whose names for the modes: the program's own (which sway, swaybg and the settings file
// use too) or a desktop's, as its setting spells them.
enum class PlacementNames {
    Murivex,    // "fill", "fit", "stretch", "center", "tile"
    Gsettings,  // GNOME's, Cinnamon's and MATE's picture-options
    Plasma,     // Plasma's image FillMode (Qt's Image.fillMode), as a number
    Xfce,       // xfdesktop's image-style, as a number
    Pcmanfm,    // pcmanfm's --wallpaper-mode
    PcmanfmQt,  // pcmanfm-qt's --wallpaper-mode: stretch for fill (it takes no zoom there)
};

// The mode's name in those names.
const char* placementModeName(PlacementMode mode, PlacementNames names = PlacementNames::Murivex);
// The mode of that name (exactly as placementModeName spells it); nothing for any other.
std::optional<PlacementMode> placementModeNamed(std::string_view name);

// "#RRGGBB", upper-case hex digits.
std::string colorText(std::uint32_t rgb);
// 0xRRGGBB from "#RRGGBB" (either case); nothing for any other text.
std::optional<std::uint32_t> colorFromText(std::string_view text);

// The colour's channels.
inline std::uint8_t redOf(std::uint32_t rgb) {
    return static_cast<std::uint8_t>(rgb >> 16);
}
inline std::uint8_t greenOf(std::uint32_t rgb) {
    return static_cast<std::uint8_t>(rgb >> 8);
}
inline std::uint8_t blueOf(std::uint32_t rgb) {
    return static_cast<std::uint8_t>(rgb);
}

}  // namespace murivex
