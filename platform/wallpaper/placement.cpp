// SPDX-License-Identifier: MIT
#include "platform/wallpaper/placement.h"

#include <array>
#include <cstdio>

namespace murivex {

namespace {

// Turns placement modes and colours into text and back. Both mode lookups walk this one table, so
// a name given out by one is understood by the other.
constexpr std::array<std::pair<PlacementMode, const char*>, 5> kNames{{
    {PlacementMode::Fill, "fill"},
    {PlacementMode::Fit, "fit"},
    {PlacementMode::Stretch, "stretch"},
    {PlacementMode::Center, "center"},
    {PlacementMode::Tile, "tile"},
}};

int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

const char* placementModeName(PlacementMode mode) {
    for (const auto& [m, name] : kNames)
        if (m == mode) return name;
    // Reached only by a value that is not in the table; the lookup by name returns nothing in the
    // matching case.
    return "fill";
}

std::optional<PlacementMode> placementModeNamed(std::string_view name) {
    for (const auto& [m, n] : kNames)
        if (name == n) return m;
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
        const int d = hexDigit(text[i]);
        if (d < 0) return std::nullopt;
        // Each digit moves the earlier ones up by four bits: "#1A2B3C" goes 0x1, 0x1A, 0x1A2 and
        // so on to 0x1A2B3C.
        rgb = rgb << 4 | static_cast<std::uint32_t>(d);
    }
    return rgb;
}

}  // namespace murivex
