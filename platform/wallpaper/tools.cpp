// SPDX-License-Identifier: MIT
#include <xcb/randr.h>
#include <xcb/xcb.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>

#include "platform/system/paths.h"
#include "platform/wallpaper/backends.h"
#include "platform/wallpaper/dbus_parts.h"
#include "platform/wallpaper/log.h"
#include "platform/wallpaper/qt_images.h"
#include "platform/wallpaper/run_tool.h"
#include "platform/wallpaper/x11/scale.h"
#include "platform/wallpaper/x11/screen.h"

namespace murivex {

namespace {

// Whether the tool did its job; when it did not, why is logged for `backend`.
bool done(const std::string& backend, const ToolResult& r) {
    // refuse gives false, so a chain of these calls joined by && or || ends at the first tool that
    // fails, with that tool's command line in the log.
    return r.ok() || refuse(backend, r.describe());
}

// GNOME's, Cinnamon's and MATE's picture-options, which all three name alike.
const char* gsettingsPictureOption(PlacementMode mode) {
    // "spanned" is not among these: it belongs to a composed picture, not to a mode, and apply
    // puts it in place of this answer.
    switch (mode) {
        case PlacementMode::Fill:
            return "zoom";
        case PlacementMode::Fit:
            return "scaled";
        case PlacementMode::Stretch:
            return "stretched";
        case PlacementMode::Center:
            return "centered";
        case PlacementMode::Tile:
            return "wallpaper";
    }
    // Reached just for a value outside the enumerators, which is then treated as Fill.
    return "zoom";
}

// xfdesktop's image-style.
int xfceImageStyle(PlacementMode mode) {
    switch (mode) {
        case PlacementMode::Fill:
            return 5;  // zoomed
        case PlacementMode::Fit:
            return 4;  // scaled
        case PlacementMode::Stretch:
            return 3;  // stretched
        case PlacementMode::Center:
            return 1;  // centered
        case PlacementMode::Tile:
            return 2;  // tiled
    }
    return 5;
}

// A colour channel as xfconf reads a double, whatever the program's locale: "0.501961".
std::string channelText(std::uint8_t value) {
    char text[32];
    // to_chars ignores the locale, so the decimal sign stays a point. The longest result is
    // "1.000000" for 255, well within the buffer, which is why the error code is not looked at. No
    // terminator is written; the string ends at r.ptr.
    const auto r =
        std::to_chars(text, text + sizeof text, value / 255.0, std::chars_format::fixed, 6);
    return std::string(text, r.ptr);
}

}  // namespace

// ---- gsettings: GNOME family, Cinnamon, MATE ----

GsettingsWallpaperBackend::GsettingsWallpaperBackend(GsettingsDesktop desktop, DesktopCopy copy)
    : PathWallpaperBackend(std::move(copy)), desktop_(desktop) {}

// The label under which this backend's refusals are logged.
std::string GsettingsWallpaperBackend::name() const {
    switch (desktop_) {
        case GsettingsDesktop::Gnome:
            return "gnome";
        case GsettingsDesktop::Cinnamon:
            return "cinnamon";
        case GsettingsDesktop::Mate:
            return "mate";
    }
    return "gnome";
}

// Sets the placement keys first, when there is something to set, and then the picture under the
// key of the desktop at hand. The first refusal ends it; keys set before that keep their new
// values.
bool GsettingsWallpaperBackend::apply(const std::string& copyPath) {
    // With neither a chosen placement nor a composed picture, the picture-options and colours the
    // user has set are left alone.
    if (placement_.chosen || spanned_) {
        // Before the picture, so that it shows placed as chosen at once. The values are
        // the program's own: quoted as GVariant strings ('#' would begin a comment).
        const char* schema = desktop_ == GsettingsDesktop::Gnome ? "org.gnome.desktop.background"
                             : desktop_ == GsettingsDesktop::Cinnamon
                                 ? "org.cinnamon.desktop.background"
                                 : "org.mate.background";
        // A composed picture covers the whole desktop and its parts are already placed, so
        // "spanned" takes precedence over the chosen mode. The result carries its own quotes, as
        // in 'zoom'.
        const std::string option =
            std::string("'") + (spanned_ ? "spanned" : gsettingsPictureOption(placement_.mode)) +
            "'";
        // A refusal here returns before the picture is touched, so the new picture does not appear
        // with the old placement.
        if (!done(name(), runTool({"gsettings", "set", schema, "picture-options", option})) ||
            !done(name(), runTool({"gsettings", "set", schema, "primary-color",
                                   "'" + colorText(placement_.color) + "'"})) ||
            !done(name(), runTool({"gsettings", "set", schema, "color-shading-type", "'solid'"})))
            return false;
    }
    // The value goes as one bare argument: gsettings stores text that does not parse
    // as a typed value as the string itself, and neither a percent-encoded URI nor an
    // absolute path ever parses as one.
    switch (desktop_) {
        case GsettingsDesktop::Gnome: {
            // The same URI goes to the light and the dark key, so the wallpaper does not depend on
            // the colour scheme in use.
            std::string uri = fileUriFor(copyPath);
            if (!done(name(), runTool({"gsettings", "set", "org.gnome.desktop.background",
                                       "picture-uri", uri})))
                return false;
            // Older schemas have no dark variant; that is no refusal. (Asked of the
            // schema rather than read from the error, which is translated.)
            ToolResult dark = runTool(
                {"gsettings", "set", "org.gnome.desktop.background", "picture-uri-dark", uri});
            if (dark.ok()) return true;
            // Asked after the dark key was refused, to tell a schema without that key from a real
            // failure.
            ToolResult keys = runTool({"gsettings", "list-keys", "org.gnome.desktop.background"});
            // The line break put in front lets the first line match as well, and the one on either
            // side of the name makes it match a whole line, so a longer key name that contains it
            // does not count.
            if (keys.ok() && ("\n" + keys.out).find("\npicture-uri-dark\n") == std::string::npos) {
                qCDebug(lcWallpaper, "gnome: the schema has no picture-uri-dark key");
                return true;
            }
            // Reports the failed set, not the listing, since the set is what the caller needs
            // explained. A listing that itself failed ends here too.
            return refuse(name(), dark.describe());
        }
        case GsettingsDesktop::Cinnamon:
            return done(name(), runTool({"gsettings", "set", "org.cinnamon.desktop.background",
                                         "picture-uri", fileUriFor(copyPath)}));
        // MATE's key takes a plain file name where the other two take a URI.
        case GsettingsDesktop::Mate:
            // The leading slash is what keeps gsettings from parsing the text as a typed value or
            // taking it for an option, so it is checked before the tool runs.
            if (copyPath.empty() || copyPath[0] != '/')
                return refuse(name(), "not an absolute path: " + copyPath);
            return done(name(), runTool({"gsettings", "set", "org.mate.background",
                                         "picture-filename", copyPath}));
    }
    return false;
}

namespace {

// The RandR 1.5 monitors of the X display ($DISPLAY), named by RandR (the monitor's name, or
// with `byOutput` its first output's, where a monitor without an output is left out); none
// without an X display.
std::vector<WallpaperMonitor> x11Monitors(bool byOutput) {
    std::vector<WallpaperMonitor> out;
    const char* display = std::getenv("DISPLAY");
    // An unset or empty DISPLAY, as in a pure Wayland session, gives no monitors without a
    // connection being tried.
    if (!display || !*display) return out;
    int number = 0;
    xcb_connection_t* c = xcb_connect(display, &number);
    ScreenLayout layout;
    std::vector<std::string> names, outputs;
    // xcb_connect returns an object even when it fails, so the error is asked for here, and the
    // disconnect below runs in either case to release it.
    if (!xcb_connection_has_error(c))
        if (const xcb_screen_t* s = screenOf(c, number);
            s && queryScreenLayout(c, s, layout, &names, &outputs))
            for (std::size_t i = 0; i < layout.monitors.size(); ++i) {
                const PixelRect& r = layout.monitors[i];
                // The names may be fewer than the monitors; the missing ones are empty rather than
                // read past the end.
                std::string name = i < names.size() ? names[i] : std::string();
                if (byOutput) {
                    const std::string output = i < outputs.size() ? outputs[i] : std::string();
                    if (output.empty()) {
                        qCDebug(lcWallpaper, "monitor %s left out: it has no output",
                                printable(name).c_str());
                        // Later monitors move up one place. The paths given to setWallpapers are
                        // matched by position in the returned list, not by RandR's own numbering.
                        continue;
                    }
                    name = output;
                }
                out.push_back({name, r.x, r.y, r.w, r.h});
            }
    xcb_disconnect(c);
    return out;
}

}  // namespace

// RandR's monitor names will do here, since composing uses the position and size and not the name.
std::vector<WallpaperMonitor> GsettingsWallpaperBackend::monitors() {
    return x11Monitors(false);
}

std::string composeMonitorPictures(const std::vector<WallpaperMonitor>& monitors,
                                   const std::vector<std::string>& paths,
                                   const Placement& placement, const std::string& composed) {
    return qtImages().composeMonitorPictures(monitors, paths, placement, composed);
}

// Draws one picture for the whole desktop and sets it through the ordinary setWallpaper, with
// spanned_ telling apply to stretch it over the monitors instead of using the chosen mode.
bool GsettingsWallpaperBackend::setWallpapers(const std::vector<std::string>& paths) {
    const std::vector<WallpaperMonitor> monitors = this->monitors();
    if (monitors.empty()) return refuse(name(), "no X display tells the monitors apart");
    // The name stays the same from run to run because the last composed picture is read back from
    // it: a monitor with an empty path keeps its part of that picture.
    const std::string composed = desktopCopy().folder() + "/desktop.bmp_mv";
    // An empty answer means the file was written; any other text is the reason it was not.
    if (std::string why = composeMonitorPictures(monitors, paths, placement_, composed);
        !why.empty())
        return refuse(name(), why);
    // Raised just around this one call. Left on, it would make the next single picture span the
    // monitors as well.
    spanned_ = true;
    const bool ok = setWallpaper(composed);
    spanned_ = false;
    return ok;
}

// ---- XFCE ----

std::vector<std::string> xfceNewImageProperties(const std::vector<std::string>& monitors) {
    std::vector<std::string> props;
    // For a monitor "HDMI-1" this gives /backdrop/screen0/monitorHDMI-1/workspace0/last-image.
    for (const auto& m : monitors)
        props.push_back("/backdrop/screen0/monitor" + m + "/workspace0/last-image");
    // Without any name, as when there is no X display, one property for "monitor0" is given, so
    // the caller has something to create.
    if (props.empty()) props.push_back("/backdrop/screen0/monitor0/workspace0/last-image");
    return props;
}

// Names of the outputs with a monitor plugged in, whether or not it is switched on. No display, a
// failed connection or a missing RandR gives an empty list.
std::vector<std::string> connectedOutputNames(const char* display) {
    std::vector<std::string> names;
    if (!display || !*display) return names;
    xcb_connection_t* c = xcb_connect(display, nullptr);
    if (xcb_connection_has_error(c)) {
        // A failed connection is still an allocated object and has to be released.
        xcb_disconnect(c);
        return names;
    }
    // This reply belongs to the connection and must not be freed, unlike the replies below.
    const xcb_query_extension_reply_t* ext = xcb_get_extension_data(c, &xcb_randr_id);
    if (ext && ext->present) {
        // The root of the first screen, in keeping with the fixed "screen0" in the property names
        // built from this list.
        xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
        // The "current" request returns what the server already knows, without the slow probing of
        // the hardware that the plain one may cause. The reply is malloc'd and ours to free; an
        // error comes back as null.
        std::unique_ptr<xcb_randr_get_screen_resources_current_reply_t, decltype(&std::free)> res(
            xcb_randr_get_screen_resources_current_reply(
                c, xcb_randr_get_screen_resources_current(c, root), nullptr),
            &std::free);
        if (res) {
            // Points into the reply, so it is valid for as long as res is.
            const xcb_randr_output_t* outputs =
                xcb_randr_get_screen_resources_current_outputs(res.get());
            int n = xcb_randr_get_screen_resources_current_outputs_length(res.get());
            for (int i = 0; i < n; ++i) {
                std::unique_ptr<xcb_randr_get_output_info_reply_t, decltype(&std::free)> info(
                    xcb_randr_get_output_info_reply(
                        c, xcb_randr_get_output_info(c, outputs[i], res->config_timestamp),
                        nullptr),
                    &std::free);
                // No reply means the output could not be asked about; it is passed over like an
                // unplugged one.
                if (!info || info->connection != XCB_RANDR_CONNECTION_CONNECTED) continue;
                const char* name =
                    reinterpret_cast<const char*>(xcb_randr_get_output_info_name(info.get()));
                // The name in the reply has no terminating zero, so its length has to be given.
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
    // Drops "/last-image", which leaves the folder of that workspace, where the style properties
    // sit beside the picture.
    const std::string base = imageProperty.substr(0, imageProperty.rfind('/'));
    // Ends in -p, so what is appended must begin with the property. -n creates a property that is
    // not there yet, which is why each call below also gives a type.
    const std::vector<std::string> set = {"xfconf-query", "-c", "xfce4-desktop", "-n", "-p"};
    auto with = [&](std::vector<std::string> rest) {
        std::vector<std::string> argv = set;
        argv.insert(argv.end(), rest.begin(), rest.end());
        return argv;
    };
    // Stops at the first refusal, so a later property may stay unset. rgba1 is an array of four
    // doubles: the types come first, then red, green, blue and an opaque alpha in that order.
    return done(backend, runTool(with({base + "/image-style", "-t", "int", "-s",
                                       std::to_string(xfceImageStyle(placement.mode))}))) &&
           done(backend, runTool(with({base + "/color-style", "-t", "int", "-s", "0"}))) &&
           done(backend,
                runTool(with({base + "/rgba1", "-t", "double", "-t", "double", "-t", "double", "-t",
                              "double", "-s", channelText(redOf(placement.color)), "-s",
                              channelText(greenOf(placement.color)), "-s",
                              channelText(blueOf(placement.color)), "-s", "1.000000"})));
}

}  // namespace

namespace {

// The last-image properties the xfce4-desktop channel holds; nothing when xfconf-query
// cannot be run (logged as a refusal of `backend`).
std::optional<std::vector<std::string>> xfceImageProperties(const std::string& backend) {
    // The list holds property names of all kinds, one on a line; the loop below picks out those
    // that hold a picture.
    ToolResult list = runTool({"xfconf-query", "-c", "xfce4-desktop", "-l"});
    // An empty channel lists nothing and exits non-zero; a missing tool or a hang is
    // a refusal.
    if (!list.started || list.timedOut) {
        refuse(backend, list.describe());
        // Kept apart from an empty list, which tells the callers to create properties.
        return std::nullopt;
    }
    std::vector<std::string> existing;
    size_t start = 0;
    const std::string suffix = "/last-image";
    while (start < list.out.size()) {
        size_t end = list.out.find('\n', start);
        // The last line may come without a line break and is then read up to the end of the text.
        if (end == std::string::npos) end = list.out.size();
        std::string prop = list.out.substr(start, end - start);
        // Must end in the whole suffix with something before it: ".../workspace0/last-image" is
        // taken, ".../workspace0/image-style" is not.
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
    bool ok = true;
    // A refused placement does not hold back the picture; it is remembered and makes the result
    // false.
    if (placement.chosen) ok = setXfcePlacement(backend, prop, placement);
    std::vector<std::string> argv = {"xfconf-query", "-c", "xfce4-desktop", "-p", prop};
    // xfconf-query needs a type to create a property; an existing one keeps the type it has.
    if (create) argv.insert(argv.end(), {"-n", "-t", "string"});
    argv.insert(argv.end(), {"-s", copyPath});
    // The call stands left of && so that the tool runs even when the placement was refused.
    return done(backend, runTool(argv)) && ok;
}

}  // namespace

// Gives the same picture to every last-image property the channel holds, or creates one for each
// connected output when it holds none.
bool XfceWallpaperBackend::apply(const std::string& copyPath) {
    const std::optional<std::vector<std::string>> existing = xfceImageProperties(name());
    // The reason was logged when the list was asked for, so nothing is added here.
    if (!existing) return false;
    if (!existing->empty()) {
        bool ok = true;
        // Each property is tried even after a refusal, since the call comes before "&& ok"; one
        // refusal still makes the whole result false.
        for (const auto& prop : *existing)
            ok = setXfceImage(name(), prop, copyPath, placement_, false) && ok;
        return ok;
    }
    bool ok = true;
    // getenv may give null here; connectedOutputNames then returns no names, and the "monitor0"
    // property is created instead.
    for (const auto& prop : xfceNewImageProperties(connectedOutputNames(std::getenv("DISPLAY"))))
        ok = setXfceImage(name(), prop, copyPath, placement_, true) && ok;
    return ok;
}

std::vector<WallpaperMonitor> XfceWallpaperBackend::monitors() {
    // By output name, because that name is what follows "monitor" in the property paths the
    // pictures are set under.
    return x11Monitors(true);
}

// Expects properties that end in "/last-image", as xfceImageProperties returns them: it compares
// where the last part begins, not its text.
std::vector<std::string> xfceMonitorImageProperties(const std::vector<std::string>& properties,
                                                    const std::string& monitor) {
    std::vector<std::string> out;
    // The name is closed off by "/workspace", so "DP-1" does not also match "DP-10".
    const std::string part = "/monitor" + monitor + "/workspace";
    for (const std::string& prop : properties) {
        // /backdrop/screenN/monitorNAME/workspaceN/last-image
        if (prop.rfind("/backdrop/screen", 0) != 0) continue;
        // Finds the slash after the screen number, however many digits that has.
        const size_t at = prop.find('/', std::strlen("/backdrop/screen"));
        // The slash after the workspace number must be the one that begins "/last-image", which
        // rules out deeper paths. For /backdrop/screen0/monitorDP-1/workspace2/last-image, `at` is
        // 17, the part is 22 long, and the next slash is at 40, which is the length 51 less 11.
        if (at != std::string::npos && prop.compare(at, part.size(), part) == 0 &&
            prop.find('/', at + part.size()) == prop.size() - std::strlen("/last-image"))
            out.push_back(prop);
    }
    return out;
}

// Sets each monitor on its own, from its own copy. A picture that fails is logged and makes the
// result false, but the remaining monitors are still done.
bool XfceWallpaperBackend::setWallpapers(const std::vector<std::string>& paths) {
    const std::vector<WallpaperMonitor> monitors = this->monitors();
    if (monitors.empty()) return refuse(name(), "no X display tells the monitors apart");
    const std::optional<std::vector<std::string>> existing = xfceImageProperties(name());
    if (!existing) return false;
    bool ok = true;
    // Paths and monitors go together by index; whichever list is longer has its surplus ignored.
    for (std::size_t i = 0; i < paths.size() && i < monitors.size(); ++i) {
        // An empty path means this monitor keeps the picture it has.
        if (paths[i].empty()) continue;
        // Checked before copying, because the desktop is handed just a path and the tool's success
        // would not tell whether the file is a picture.
        if (std::string problem = pictureProblem(paths[i]); !problem.empty()) {
            ok = refuse(name(), problem);
            continue;
        }
        // One folder for each monitor, numbered from 1 by list position, so committing or
        // discarding one copy concerns that monitor's folder.
        DesktopCopy copy(desktopCopy().folder() + "/monitor-" + std::to_string(i + 1));
        const std::string copyPath = copy.make(paths[i]);
        if (copyPath.empty()) {
            ok = refuse(name(), copy.lastError());
            continue;
        }
        // Every workspace of this monitor; workspace 0 of a monitor the channel has none for.
        std::vector<std::string> props = xfceMonitorImageProperties(*existing, monitors[i].name);
        const bool create = props.empty();
        if (create) props = xfceNewImageProperties({monitors[i].name});
        bool taken = true;
        // The workspaces share one copy, and each is tried even if an earlier one refused it.
        for (const std::string& prop : props)
            taken = setXfceImage(name(), prop, copyPath, placement_, create) && taken;
        // The copy is committed after all the properties took it, not as soon as the file exists.
        if (taken) {
            copy.commit(copyPath);
        } else {
            copy.discard(copyPath);
            ok = false;
        }
    }
    return ok;
}

// ---- LXQt, LXDE ----

PcmanfmWallpaperBackend::PcmanfmWallpaperBackend(bool qt, DesktopCopy copy, Finder findInstance)
    : PathWallpaperBackend(std::move(copy)), qt_(qt), find_(std::move(findInstance)) {
    // Without a finder from the caller, the one that suits the variant is used: pcmanfm-qt's
    // through the bus, or pcmanfm's own.
    if (!find_) find_ = qt_ ? findPcmanfmQtInstanceOnBus : findPcmanfmInstance;
}

bool PcmanfmWallpaperBackend::apply(const std::string& copyPath) {
    const PcmanfmInstance desktop = find_();
    // A pid of 0 stands for no instance found; the tool is not run then.
    if (desktop.pid == 0)
        return refuse(name(), "no desktop instance is running to draw the wallpaper");
    // Comes before the chosen placement because the composed picture already has it drawn in. The
    // command names plain pcmanfm, as setWallpapers never sets spanned_ for the Qt variant.
    if (spanned_)
        return done(name(), runTool({"pcmanfm", "--set-wallpaper", copyPath, "--wallpaper-mode",
                                     "screen"}));
    if (placement_.chosen)
        return done(name(), runTool(pcmanfmPlacedWallpaperCommand(qt_, copyPath, placement_)));
    // Nothing was chosen, so the mode is looked up for the running instance's profile and passed
    // along with the picture.
    const std::string mode =
        qt_ ? pcmanfmQtWallpaperMode(desktop.profile) : pcmanfmWallpaperMode(desktop.profile);
    return done(name(), runTool(pcmanfmSetWallpaperCommand(qt_, copyPath, mode)));
}

std::vector<WallpaperMonitor> PcmanfmWallpaperBackend::monitors() {
    return x11Monitors(false);
}

// pcmanfm gets one composed picture spanning the monitors; pcmanfm-qt gets a single picture for
// all screens and a warning that says so.
bool PcmanfmWallpaperBackend::setWallpapers(const std::vector<std::string>& paths) {
    if (qt_) {
        // The nearest: the picture meant for the first monitor given one, on every screen.
        const auto first = std::find_if(paths.begin(), paths.end(),
                                        [](const std::string& p) { return !p.empty(); });
        qCWarning(lcWallpaper,
                  "lxqt: one picture for every screen: pcmanfm-qt takes neither a picture for "
                  "each screen nor one spanning them from its command line");
        // With no path given at all there is nothing to change, and that counts as success.
        return first == paths.end() || setWallpaper(*first);
    }
    const std::vector<WallpaperMonitor> monitors = this->monitors();
    if (monitors.empty()) return refuse(name(), "no X display tells the monitors apart");
    // A fixed name here too, so that monitors without a new path can take their part from the last
    // composed picture.
    const std::string composed = desktopCopy().folder() + "/desktop.bmp_mv";
    if (std::string why = composeMonitorPictures(monitors, paths, placement_, composed);
        !why.empty())
        return refuse(name(), why);
    spanned_ = true;
    const bool ok = setWallpaper(composed);
    spanned_ = false;
    return ok;
}

// ---- sway ----

bool SwayWallpaperBackend::apply(const std::string& copyPath) {
    // swaymsg joins its arguments into one command, and sway expands the path like a
    // shell word: anything but plain characters could run a command.
    if (copyPath.empty() || copyPath[0] != '/' || !isSafePathText(copyPath))
        return refuse(
            name(), "the path holds characters sway would expand, or is not absolute: " + copyPath);
    // sway names its modes as the program does. The mode and the colour are the program's
    // own words (a mode name, "#" and six hex digits), safe as they are.
    if (!placement_.chosen)
        return done(name(), runTool({"swaymsg", "output", "*", "bg", copyPath, "fill"}));
    // The "*" reaches sway as it is, since no shell sees the arguments, and means every output.
    // The colour comes last, as what sway shows where the picture does not cover.
    return done(name(), runTool({"swaymsg", "output", "*", "bg", copyPath,
                                 placementModeName(placement_.mode), colorText(placement_.color)}));
}

namespace {

// An output name sway may be handed back as a word of a command.
bool isSafeOutputName(const std::string& name) {
    if (name.empty()) return false;
    // Plain ASCII ranges, so the locale has no say. "HDMI-A-1" passes; a space, a quote, ";" or
    // "*" does not, as each could change the meaning of the command.
    for (char c : name)
        if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
              c == '.' || c == '_' || c == '-'))
            return false;
    return true;
}

}  // namespace

std::vector<WallpaperMonitor> SwayWallpaperBackend::monitors() {
    return swayOutputs();
}

// Asks sway for its outputs and returns the active ones with plain names. A failed call is logged
// and gives an empty list.
std::vector<WallpaperMonitor> swayOutputs() {
    std::vector<WallpaperMonitor> out;
    ToolResult r = runTool({"swaymsg", "-r", "-t", "get_outputs"});
    if (!r.ok()) {
        qCWarning(lcWallpaper, "sway: the outputs are unknown: %s", r.describe().c_str());
        return out;
    }
    // Text that is not JSON gives an empty document, whose array has no elements, so the result is
    // then simply empty.
    const QJsonDocument doc = QJsonDocument::fromJson(QByteArray::fromStdString(r.out));
    for (const QJsonValue& v : doc.array()) {
        const QJsonObject o = v.toObject();
        // A switched-off output has nothing to draw on; a missing "active" counts as off.
        if (!o.value(QStringLiteral("active")).toBool()) continue;
        const QJsonObject rect = o.value(QStringLiteral("rect")).toObject();
        const std::string outputName = o.value(QStringLiteral("name")).toString().toStdString();
        // The name becomes a word of a swaymsg command and part of a folder name in setWallpapers,
        // so it is checked here, where it enters the program.
        if (!isSafeOutputName(outputName)) {
            qCWarning(lcWallpaper, "sway: output %s left out: its name is not plain text",
                      printable(outputName).c_str());
            continue;
        }
        // A number missing from the rectangle reads as 0.
        out.push_back({outputName, rect.value(QStringLiteral("x")).toInt(),
                       rect.value(QStringLiteral("y")).toInt(),
                       rect.value(QStringLiteral("width")).toInt(),
                       rect.value(QStringLiteral("height")).toInt()});
    }
    return out;
}

// Sets each output by name with a command and a copy of its own. As on XFCE, a failure makes the
// result false without stopping the rest.
bool SwayWallpaperBackend::setWallpapers(const std::vector<std::string>& paths) {
    const std::vector<WallpaperMonitor> outputs = monitors();
    bool ok = true;
    for (std::size_t i = 0; i < paths.size() && i < outputs.size(); ++i) {
        if (paths[i].empty()) continue;
        if (std::string problem = pictureProblem(paths[i]); !problem.empty()) {
            ok = refuse(name(), problem);
            continue;
        }
        // Named after the output rather than its position, so an output finds its folder again
        // when sway lists the outputs in another order.
        DesktopCopy copy(desktopCopy().folder() + "/output-" + outputs[i].name);
        const std::string copyPath = copy.make(paths[i]);
        // The same test apply makes, repeated because this loop runs swaymsg itself and does not
        // go through apply.
        if (copyPath.empty() || copyPath[0] != '/' || !isSafePathText(copyPath)) {
            ok = refuse(name(), copyPath.empty() ? copy.lastError()
                                                 : "the path holds characters sway would "
                                                   "expand: " +
                                                       copyPath);
            copy.discard(copyPath);
            continue;
        }
        // The mode is passed whether or not a placement was chosen; the colour is added just for a
        // chosen one.
        std::vector<std::string> argv = {"swaymsg", "output", outputs[i].name,
                                         "bg",      copyPath, placementModeName(placement_.mode)};
        if (placement_.chosen) argv.push_back(colorText(placement_.color));
        // The copy is kept once sway has accepted the command that names it, and dropped
        // otherwise.
        if (done(name(), runTool(argv))) {
            copy.commit(copyPath);
        } else {
            copy.discard(copyPath);
            ok = false;
        }
    }
    return ok;
}

}  // namespace murivex
