// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#include <QCoreApplication>
#include <cstring>

#include "platform/system/qt_platform.h"
#include "platform/system/unique_fd.h"
#include "temp_dir.h"

using murivex::chooseQtPlatform;
using murivex::Environment;

namespace {

// Checks which Qt platform is picked for a given environment, set of plugins and state of the
// Wayland display, and what is reported when none can start. The choice itself gets all three as
// arguments, so its table gives the same result on any machine. The other tests look at the real
// system behind those arguments: the installed plugins, and whether something answers on a Wayland
// socket.
TEST(QtPlatformChoice, KeepsQtsOwnChoiceWhenItCanStartElseTakesTheOtherElseSaysWhy) {
    const std::set<std::string> both = {"xcb", "wayland", "offscreen"};
    const std::set<std::string> x11Only = {"xcb", "offscreen"};
    const Environment waylandSession = {{"XDG_SESSION_TYPE", "wayland"},
                                        {"WAYLAND_DISPLAY", "wayland-1"},
                                        {"XDG_CURRENT_DESKTOP", "Hyprland"}};
    // The environments build on one another: this one adds an X display to the Wayland session,
    // and the GNOME one below changes only the desktop name, so a different result comes from that
    // single entry.
    Environment withXwayland = waylandSession;
    withXwayland["DISPLAY"] = ":1";
    Environment gnomeWayland = withXwayland;
    gnomeWayland["XDG_CURRENT_DESKTOP"] = "GNOME";
    // No session type and no desktop name, just the display.
    const Environment bareCompositor = {{"WAYLAND_DISPLAY", "wayland-1"}};

    struct Case {
        const char* what;
        Environment env;
        std::set<std::string> plugins;
        bool reachable;
        // Empty means Qt's own choice is left alone. That also holds in rows with a problem, where
        // there is nothing better to switch to.
        const char* platform;
        const char* problemPart;  // empty: no problem
    } cases[] = {
        {"plain X11", {{"DISPLAY", ":0"}}, x11Only, false, "", ""},
        {"the user's QT_QPA_PLATFORM stands",
         {{"QT_QPA_PLATFORM", "offscreen"}},
         {},
         false,
         "",
         ""},
        {"Wayland with its plugin", waylandSession, both, true, "", ""},
        {"Wayland without the plugin, XWayland there", withXwayland, x11Only, true, "xcb", ""},
        {"Wayland display gone, XWayland there", withXwayland, both, false, "xcb", ""},
        {"Wayland without the plugin and no XWayland", waylandSession, x11Only, true, "",
         "apt install qt6-wayland"},
        {"Wayland display that does not answer", waylandSession, both, false, "",
         "\"wayland-1\" does not answer"},
        {"GNOME: Qt keeps to XWayland", gnomeWayland, both, true, "", ""},
        {"a compositor with WAYLAND_DISPLAY only: Qt tries Wayland first", bareCompositor, both,
         true, "", ""},
        {"an X11 session type where only Wayland answers",
         {{"XDG_SESSION_TYPE", "x11"}, {"WAYLAND_DISPLAY", "wayland-1"}},
         both,
         true,
         "wayland",
         ""},
        {"nothing at all", {}, both, true, "", "xvfb-run"},
        {"X11 without the xcb plugin",
         {{"DISPLAY", ":0"}},
         {"offscreen"},
         false,
         "",
         "(xcb) is not installed"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        murivex::QtPlatformChoice choice = chooseQtPlatform(c.env, c.plugins, c.reachable);
        EXPECT_EQ(choice.platform, c.platform);
        // Looks at the first character: an empty text means no problem may be reported at all,
        // otherwise the message must contain the given part.
        if (*c.problemPart)
            EXPECT_NE(choice.problem.find(c.problemPart), std::string::npos) << choice.problem;
        else
            EXPECT_EQ(choice.problem, "");
    }
}

// Needs both plugins on the machine that runs the tests.
TEST(QtPlatformChoice, InstalledPluginsIncludeX11) {
    EXPECT_TRUE(murivex::installedQtPlatforms().count("xcb"));
    EXPECT_TRUE(murivex::installedQtPlatforms().count("offscreen"));
}

TEST(QtPlatformChoice, WaylandDisplayReachableOnlyWhenSomethingListens) {
    testsupport::TempDir run;
    // The display is a bare name, to be looked up in the runtime folder. No socket exists there
    // yet, so the first answer must be no.
    Environment env = {{"XDG_RUNTIME_DIR", run.path()}, {"WAYLAND_DISPLAY", "wayland-9"}};
    EXPECT_FALSE(murivex::waylandDisplayReachable(env));
    // Held to the end of the test, because closing the descriptor would end the listening that the
    // checks below depend on.
    const murivex::UniqueFd socket(::socket(AF_UNIX, SOCK_STREAM, 0));
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::string path = run.file("wayland-9");
    std::strcpy(addr.sun_path, path.c_str());
    // bind creates the socket file, but a connection is refused until listen is called, so both
    // steps are needed before the display counts as reachable.
    ASSERT_EQ(bind(socket.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    ASSERT_EQ(listen(socket.get(), 1), 0);
    EXPECT_TRUE(murivex::waylandDisplayReachable(env));
    EXPECT_TRUE(murivex::waylandDisplayReachable({{"WAYLAND_DISPLAY", path}}));  // absolute
    // Something is listening, but without XDG_RUNTIME_DIR a bare name gives no folder to look in,
    // so the answer is no.
    EXPECT_FALSE(murivex::waylandDisplayReachable({{"WAYLAND_DISPLAY", "wayland-9"}}));
}

}  // namespace

// The quick lookup reads the plugin named after its key first, but a plugin is known by
// its metadata: one under any other file name is found too, and a key no plugin has is not.
TEST(QtPlatformChoice, APluginIsFoundByItsKeysWhateverItsFileName) {
    // The quick lookup must agree with the full list for each key, whether or not this machine has
    // the plugin.
    for (const char* key : {"xcb", "offscreen", "wayland", "minimal"})
        EXPECT_EQ(murivex::qtPlatformInstalled(key), murivex::installedQtPlatforms().count(key) > 0)
            << key;
    EXPECT_FALSE(murivex::qtPlatformInstalled("nosuchplatform"));

    testsupport::TempDir folder;
    std::string offscreen;
    for (const char* dir :
         {"/usr/lib/x86_64-linux-gnu/qt6/plugins/platforms", "/usr/lib/qt6/plugins/platforms"})
        if (access((std::string(dir) + "/libqoffscreen.so").c_str(), R_OK) == 0)
            offscreen = std::string(dir) + "/libqoffscreen.so";
    // The test needs a real plugin file to link to, from one of the two folders above.
    ASSERT_FALSE(offscreen.empty());
    // The link's name has nothing to do with the key; the metadata inside still says "offscreen".
    ASSERT_EQ(symlink(offscreen.c_str(), folder.file("libplainname.so").c_str()), 0);
    // Only that folder is searched.
    const QStringList libraryPaths = QCoreApplication::libraryPaths();
    // The library paths and the variable set next belong to the whole process. Both are put back
    // before the results are checked, which is why the three answers are kept in variables.
    QCoreApplication::setLibraryPaths({});
    ASSERT_EQ(setenv("QT_QPA_PLATFORM_PLUGIN_PATH", folder.path().c_str(), 1), 0);
    const bool found = murivex::qtPlatformInstalled("offscreen");
    // The file's own name must not pass for a key.
    const bool wrongKey = murivex::qtPlatformInstalled("plainname");
    // The folder holds no xcb plugin, so finding one here would mean that the usual folders were
    // still searched.
    const bool other = murivex::qtPlatformInstalled("xcb");
    unsetenv("QT_QPA_PLATFORM_PLUGIN_PATH");
    QCoreApplication::setLibraryPaths(libraryPaths);
    EXPECT_TRUE(found);
    EXPECT_FALSE(wrongKey);
    EXPECT_FALSE(other);
}
