#include <QApplication>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "app/commands.h"
#include "platform/paths.h"
#include "program/program.h"

namespace {

bool haveDisplay() {
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) {
        const char* v = std::getenv(name);
        if (v && *v) return true;
    }
    return false;
}

}  // namespace

int main(int argc, char** argv) {
    using namespace murivex;
    if (!haveDisplay()) {
        std::fprintf(stderr,
                     "murivex: no display (DISPLAY and WAYLAND_DISPLAY are unset); to run it "
                     "without a desktop use a virtual X server: xvfb-run -a -s '-screen 0 "
                     "1920x1080x24' %s\n",
                     argv[0]);
        return 1;
    }
    const bool unattended = argc > 1 && std::strcmp(argv[1], kUnattendedSwitch) == 0;

    QApplication app(argc, argv);
    app.setQuitOnLastWindowClosed(false);
    const QString title = QString::fromLocal8Bit(programTitle().c_str());
    app.setApplicationName(title);
    app.setApplicationDisplayName(title);

    Program program(unattended);
    program.start();
    return app.exec();
}
