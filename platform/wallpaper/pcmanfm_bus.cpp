// SPDX-License-Identifier: MIT
#include <QDBusConnection>
#include <QDBusConnectionInterface>

#include "platform/wallpaper/pcmanfm.h"

namespace murivex {

// Finds the running pcmanfm-qt by asking the session bus which process owns its service name, then
// lets pcmanfmInstanceOf read the profile. Without a bus or an owner the instance is empty.
PcmanfmInstance findPcmanfmQtInstance() {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected() || !bus.interface()) return {};
    const QString name = QStringLiteral("org.pcmanfm.PCManFM");
    if (!bus.interface()->isServiceRegistered(name).value()) return {};
    // If the owner leaves between the two calls, the failed reply's value is 0, which gives an
    // empty instance.
    return pcmanfmInstanceOf(static_cast<pid_t>(bus.interface()->servicePid(name).value()));
}

}  // namespace murivex
