// SPDX-License-Identifier: MIT
#include "platform/wallpaper/enlightenment.h"

#include <QDBusError>
#include <QDBusMessage>
#include <QString>
#include <QVariant>
#include <algorithm>
#include <cstdlib>

#include "platform/wallpaper/log.h"
#include "platform/wallpaper/run_tool.h"

namespace murivex {

namespace {

// Sets one picture as the background of every desk through D-Bus calls to Enlightenment. apply()
// checks the bus and the path's encoding, asks for the desk grid, counts the connected outputs as
// zones, and then sends one Add call for each entry that enlightenmentBackgrounds() lists. The
// calls block one after another under the same time limit, and the first without a proper reply
// ends the run with a refusal worded by callFailure(). The grid has to be known first, since the
// entries are derived from it.
const QString kService = QStringLiteral("org.enlightenment.wm.service");
const QString kObject = QStringLiteral("/org/enlightenment/wm/RemoteObject");

// Why a call got no answer, with what to do when the interface is missing.
std::string callFailure(const std::string& method, const QDBusMessage& reply) {
    const std::string error =
        reply.errorName().toStdString() + ": " + reply.errorMessage().toStdString();
    const QString name = reply.errorName();
    // Nobody owns the service name, so the hint about loading a module would mislead here.
    if (name == QStringLiteral("org.freedesktop.DBus.Error.ServiceUnknown") ||
        name == QStringLiteral("org.freedesktop.DBus.Error.NameHasNoOwner"))
        return method + " failed: Enlightenment does not answer on the session bus (" + error + ")";
    // Silence within the time limit does not point to a missing module, so the bare error is
    // reported.
    if (name == QStringLiteral("org.freedesktop.DBus.Error.NoReply") ||
        name == QStringLiteral("org.freedesktop.DBus.Error.Timeout"))
        return method + " failed: " + error;
    return method + " failed: " + error +
           "; Enlightenment sets its wallpaper from other programs only through its "
           "\"DBus Extension\" module (msgbus): load it in Settings > Modules > System";
}

}  // namespace

// Each zone gives 1 + deskCountX * deskCountY entries: 2 zones with 3 x 2 desks give 14. Within a
// zone the any-desk entry comes first, then the desks row by row with x running fastest.
std::vector<EnlightenmentBackground> enlightenmentBackgrounds(int zones, int deskCountX,
                                                              int deskCountY) {
    std::vector<EnlightenmentBackground> entries;
    // A count of zero outputs still yields zone 0, so the list is not empty.
    for (int zone = 0; zone < std::max(zones, 1); ++zone) {
        entries.push_back({zone, -1, -1});
        for (int y = 0; y < deskCountY; ++y)
            for (int x = 0; x < deskCountX; ++x) entries.push_back({zone, x, y});
    }
    return entries;
}

EnlightenmentWallpaperBackend::EnlightenmentWallpaperBackend(DesktopCopy copy)
    : EnlightenmentWallpaperBackend(QDBusConnection::sessionBus(), std::move(copy)) {}

EnlightenmentWallpaperBackend::EnlightenmentWallpaperBackend(const QDBusConnection& bus,
                                                             DesktopCopy copy)
    : PathWallpaperBackend(std::move(copy)), bus_(bus) {}

bool EnlightenmentWallpaperBackend::apply(const std::string& copyPath) {
    if (!bus_.isConnected())
        return refuse(name(), "no D-Bus session bus: " + bus_.lastError().message().toStdString());
    // A D-Bus string is UTF-8: a path that is not would name another file.
    const QString path = QString::fromStdString(copyPath);
    // Decoding replaces an invalid byte with U+FFFD, so a name holding the byte FF comes back as
    // EF BF BD and the comparison fails.
    if (path.toStdString() != copyPath)
        return refuse(name(), "the path is not UTF-8 text: " + copyPath);
    // A chosen placement is not a reason to refuse: the mismatch is logged and the picture is
    // still set.
    if (placement_.chosen)
        qCInfo(lcWallpaper,
               "enlightenment: its D-Bus module offers no placement; the picture fills each "
               "monitor as Enlightenment places it, not %s on %s",
               placementModeName(placement_.mode), colorText(placement_.color).c_str());
    // The desks of each zone. (The module's List answer is malformed in 0.25, so the
    // existing entries are replaced by position rather than read.)
    QDBusMessage count =
        bus_.call(QDBusMessage::createMethodCall(kService, kObject,
                                                 QStringLiteral("org.enlightenment.wm.Desktop"),
                                                 QStringLiteral("GetVirtualCount")),
                  QDBus::Block, kToolTimeoutMs);
    if (count.type() != QDBusMessage::ReplyMessage)
        return refuse(name(), callFailure("org.enlightenment.wm.Desktop.GetVirtualCount", count));
    const QList<QVariant> desks = count.arguments();
    // Checked before indexing, because a reply of another shape may have no second value to read.
    if (desks.size() != 2 || !desks[0].canConvert<int>() || !desks[1].canConvert<int>())
        return refuse(name(), "org.enlightenment.wm.Desktop.GetVirtualCount answered " +
                                  count.signature().toStdString() + ", not (ii)");
    // One zone for each monitor; a zone with no monitor just keeps an unused entry.
    const int zones = static_cast<int>(connectedOutputNames(std::getenv("DISPLAY")).size());
    // Bounded: a desk grid this large is no real configuration.
    const int deskX = std::clamp(desks[0].toInt(), 0, 64);
    // With both limits at 64 a zone needs at most 4097 Add calls. A zero or negative count leaves
    // just the any-desk entry for each zone.
    const int deskY = std::clamp(desks[1].toInt(), 0, 64);
    qCDebug(lcWallpaper, "enlightenment: %d zone(s), %dx%d desks", std::max(zones, 1), deskX,
            deskY);
    for (const auto& entry : enlightenmentBackgrounds(zones, deskX, deskY)) {
        QDBusMessage add = QDBusMessage::createMethodCall(
            kService, kObject, QStringLiteral("org.enlightenment.wm.Desktop.Background"),
            QStringLiteral("Add"));
        // The arguments travel as three integers and a string, in this order; the types of the
        // entry's fields decide the D-Bus signature, so changing them changes the call.
        add << entry.zone << entry.deskX << entry.deskY << path;
        QDBusMessage reply = bus_.call(add, QDBus::Block, kToolTimeoutMs);
        if (reply.type() != QDBusMessage::ReplyMessage)
            return refuse(name(),
                          callFailure("org.enlightenment.wm.Desktop.Background.Add", reply));
    }
    return true;
}

}  // namespace murivex
