// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <QApplication>
#include <cstdio>
#include <cstdlib>

#include "env_guard.h"
#include "wm_display.h"

namespace testsupport {

Xvfb* wmDisplay = nullptr;

}  // namespace testsupport

// The widgets of these tests run on a private Xvfb managed by a real window
// manager (openbox), the way a user's desktop runs them.
int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    testsupport::Xvfb xvfb("1280x800x24", true);
    if (!xvfb.available() || !xvfb.windowManagerRunning()) {
        std::fprintf(stderr, "Xvfb with openbox could not be started (scripts/install-deps.sh)\n");
        return 1;
    }
    testsupport::wmDisplay = &xvfb;
    const testsupport::EnvGuard display("DISPLAY", xvfb.display());
    const testsupport::EnvGuard platform("QT_QPA_PLATFORM", "xcb");
    const testsupport::EnvGuard wayland("WAYLAND_DISPLAY", std::nullopt);
    QApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
