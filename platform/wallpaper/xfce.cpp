// SPDX-License-Identifier: MIT
#include "platform/wallpaper/xfce.h"

#include <xcb/randr.h>
#include <xcb/xcb.h>

#include <charconv>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>

#include "platform/wallpaper/log.h"
#include "platform/wallpaper/run_tool.h"

namespace murivex {

namespace {

// A colour channel as xfconf reads a double, whatever the program's locale: "0.501961".
std::string channelText(std::uint8_t value) {
    // std::to_chars writes no terminator, so r.ptr marks the end. The quotient lies between 0 and
    // 1, eight characters at six decimals, so the buffer cannot run out: 128 gives 0.50196...,
    // written "0.501961", and 255 gives "1.000000".
    char text[32];
    const auto r =
        std::to_chars(text, text + sizeof text, value / 255.0, std::chars_format::fixed, 6);
    return std::string(text, r.ptr);
}

}  // namespace

std::vector<std::string> xfceNewImageProperties(const std::vector<std::string>& monitors) {
    std::vector<std::string> props;
    for (const auto& m : monitors)
        props.push_back("/backdrop/screen0/monitor" + m + "/workspace0/last-image");
    // Keeps the result from being empty: apply() loops over it and would otherwise report success
    // without having set a picture.
    if (props.empty()) props.push_back("/backdrop/screen0/monitor0/workspace0/last-image");
    return props;
}

// A failure on the way leaves the list short or empty instead of being reported;
// xfceNewImageProperties() then falls back to "monitor0".
std::vector<std::string> connectedOutputNames(const char* display) {
    std::vector<std::string> names;
    // xcb_connect() would look up DISPLAY itself for a null name, so a missing display is settled
    // here.
    if (!display || !*display) return names;
    xcb_connection_t* c = xcb_connect(display, nullptr);
    // xcb_connect() returns an object even when it fails, and that object still has to be released
    // with xcb_disconnect().
    if (xcb_connection_has_error(c)) {
        xcb_disconnect(c);
        return names;
    }
    // This reply belongs to the connection's cache: it must not be freed, and it is gone after
    // xcb_disconnect().
    const xcb_query_extension_reply_t* ext = xcb_get_extension_data(c, &xcb_randr_id);
    if (ext && ext->present) {
        xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
        // xcb hands out replies from malloc, hence std::free as the deleter. The "current" request
        // returns what the server already knows, without the slow probing of the hardware.
        std::unique_ptr<xcb_randr_get_screen_resources_current_reply_t, decltype(&std::free)> res(
            xcb_randr_get_screen_resources_current_reply(
                c, xcb_randr_get_screen_resources_current(c, root), nullptr),
            &std::free);
        if (res) {
            // Points into the reply, so it is valid just as long as `res` is.
            const xcb_randr_output_t* outputs =
                xcb_randr_get_screen_resources_current_outputs(res.get());
            int n = xcb_randr_get_screen_resources_current_outputs_length(res.get());
            for (int i = 0; i < n; ++i) {
                std::unique_ptr<xcb_randr_get_output_info_reply_t, decltype(&std::free)> info(
                    xcb_randr_get_output_info_reply(
                        c, xcb_randr_get_output_info(c, outputs[i], res->config_timestamp),
                        nullptr),
                    &std::free);
                // A null reply means the request failed for this output; the others are still
                // asked.
                if (!info || info->connection != XCB_RANDR_CONNECTION_CONNECTED) continue;
                // The name has no terminating zero and lies inside `info`, so it is copied by
                // length before `info` is freed at the end of the round.
                const char* name =
                    reinterpret_cast<const char*>(xcb_randr_get_output_info_name(info.get()));
                names.emplace_back(
                    name, static_cast<size_t>(xcb_randr_get_output_info_name_length(info.get())));
            }
        }
    }
    xcb_disconnect(c);
    return names;
}

namespace {

// The placement for the monitor and workspace whose last-image property is `imageProperty`:
// its image-style, and a solid colour (color-style 0, rgba1) behind the picture.
bool setXfcePlacement(const std::string& backend, const std::string& imageProperty,
                      const Placement& placement) {
    // ".../workspace0/last-image" becomes ".../workspace0", the parent that the style and colour
    // properties share with the picture.
    const std::string base = imageProperty.substr(0, imageProperty.rfind('/'));
    // With -n a property that does not exist yet is created, which is why each call below also
    // names the type.
    const std::vector<std::string> set = {"xfconf-query", "-c", "xfce4-desktop", "-n", "-p"};
    auto with = [&](std::vector<std::string> rest) {
        std::vector<std::string> argv = set;
        argv.insert(argv.end(), rest.begin(), rest.end());
        return argv;
    };
    // The chain stops at the first refusal, leaving the later properties as they were. For rgba1
    // the four types pair with the four values in order: red, green, blue, and an alpha of 1 for
    // opaque.
    return toolDone(backend,
                    runTool(with({base + "/image-style", "-t", "int", "-s",
                                  placementModeName(placement.mode, PlacementNames::Xfce)}))) &&
           toolDone(backend, runTool(with({base + "/color-style", "-t", "int", "-s", "0"}))) &&
           toolDone(backend,
                    runTool(with({base + "/rgba1", "-t", "double", "-t", "double", "-t", "double",
                                  "-t", "double", "-s", channelText(redOf(placement.color)), "-s",
                                  channelText(greenOf(placement.color)), "-s",
                                  channelText(blueOf(placement.color)), "-s", "1.000000"})));
}

}  // namespace

namespace {

// The last-image properties the xfce4-desktop channel holds; nothing when xfconf-query
// cannot be run (logged as a refusal of `backend`).
std::optional<std::vector<std::string>> xfceImageProperties(const std::string& backend) {
    ToolResult list = runTool({"xfconf-query", "-c", "xfce4-desktop", "-l"});
    // An empty channel lists nothing and exits non-zero; a missing tool or a hang is
    // a refusal.
    if (!list.started || list.timedOut) {
        refuse(backend, list.describe());
        return std::nullopt;
    }
    std::vector<std::string> existing;
    size_t start = 0;
    const std::string suffix = "/last-image";
    // Cuts the output into lines; a last line without a newline counts too, and `start` then lands
    // past the end and stops the loop.
    while (start < list.out.size()) {
        size_t end = list.out.find('\n', start);
        if (end == std::string::npos) end = list.out.size();
        std::string prop = list.out.substr(start, end - start);
        if (prop.size() > suffix.size() && prop[0] == '/' &&
            prop.compare(prop.size() - suffix.size(), suffix.size(), suffix) == 0)
            existing.push_back(prop);
        start = end + 1;
    }
    return existing;
}

// The picture for one last-image property (created when `create`), with the placement
// beside it when one was chosen.
bool setXfceImage(const std::string& backend, const std::string& prop, const std::string& copyPath,
                  const Placement& placement, bool create) {
    // A refused placement does not hold back the picture, but it does make the result false.
    bool ok = true;
    if (placement.chosen) ok = setXfcePlacement(backend, prop, placement);
    std::vector<std::string> argv = {"xfconf-query", "-c", "xfce4-desktop", "-p", prop};
    if (create) argv.insert(argv.end(), {"-n", "-t", "string"});
    argv.insert(argv.end(), {"-s", copyPath});
    return toolDone(backend, runTool(argv)) && ok;
}

}  // namespace

bool XfceWallpaperBackend::apply(const std::string& copyPath) {
    // No value means the tool could not be run, and nothing is tried; an empty list means there is
    // nothing to update, and properties are created below.
    const std::optional<std::vector<std::string>> existing = xfceImageProperties(name());
    if (!existing) return false;
    if (!existing->empty()) {
        // The call stands left of `&& ok` so that it runs for the remaining properties after one
        // has failed.
        bool ok = true;
        for (const auto& prop : *existing)
            ok = setXfceImage(name(), prop, copyPath, placement_, false) && ok;
        return ok;
    }
    bool ok = true;
    for (const auto& prop : xfceNewImageProperties(connectedOutputNames(std::getenv("DISPLAY"))))
        ok = setXfceImage(name(), prop, copyPath, placement_, true) && ok;
    return ok;
}

std::vector<WallpaperMonitor> XfceWallpaperBackend::monitors() {
    return x11Monitors(true);
}

// Expects last-image properties: the final part is measured, not compared. For "HDMI-1" and
// "/backdrop/screen0/monitorHDMI-1/workspace2/last-image", `at` is 17, `part` has 24 characters,
// and the next slash from 41 is at 42, which equals 53 - 11, so it matches.
std::vector<std::string> xfceMonitorImageProperties(const std::vector<std::string>& properties,
                                                    const std::string& monitor) {
    std::vector<std::string> out;
    // Ending the name with "/workspace" makes it match whole: "DP-1" does not take the properties
    // of "DP-10".
    const std::string part = "/monitor" + monitor + "/workspace";
    for (const std::string& prop : properties) {
        // /backdrop/screenN/monitorNAME/workspaceN/last-image
        if (prop.rfind("/backdrop/screen", 0) != 0) continue;
        const size_t at = prop.find('/', std::strlen("/backdrop/screen"));
        if (at != std::string::npos && prop.compare(at, part.size(), part) == 0 &&
            prop.find('/', at + part.size()) == prop.size() - std::strlen("/last-image"))
            out.push_back(prop);
    }
    return out;
}

bool XfceWallpaperBackend::setPictures(const std::vector<std::string>& paths) {
    const std::vector<WallpaperMonitor> monitors = this->monitors();
    if (monitors.empty()) return refuse(name(), "no X display tells the monitors apart");
    const std::optional<std::vector<std::string>> existing = xfceImageProperties(name());
    if (!existing) return false;
    bool ok = true;
    // Path i belongs to monitor i; surplus paths are ignored, and an empty path leaves its monitor
    // as it is.
    for (std::size_t i = 0; i < paths.size() && i < monitors.size(); ++i) {
        if (paths[i].empty()) continue;
        DesktopCopy copy(desktopCopy().folder() + "/monitor-" + std::to_string(i + 1));
        const std::string copyPath = copyPicture(copy, paths[i]);
        if (copyPath.empty()) {
            ok = false;
            continue;
        }
        // Every workspace of this monitor; workspace 0 of a monitor the channel has none for.
        std::vector<std::string> props = xfceMonitorImageProperties(*existing, monitors[i].name);
        // Decided per monitor, unlike in apply(), where a single existing property anywhere means
        // that none is created.
        const bool create = props.empty();
        if (create) props = xfceNewImageProperties({monitors[i].name});
        bool taken = true;
        for (const std::string& prop : props)
            taken = setXfceImage(name(), prop, copyPath, placement_, create) && taken;
        // settle() comes first in the expression so that this copy is settled with its own outcome
        // even when an earlier monitor failed.
        ok = copy.settle(copyPath, taken) && ok;
    }
    return ok;
}

}  // namespace murivex
