// SPDX-License-Identifier: MIT
#include "platform/wallpaper/mutter.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QList>
#include <QVariantMap>
#include <cmath>

#include "platform/wallpaper/log.h"

namespace murivex {

// Joins the two lists by connector name: a logical monitor brings position, scale and transform,
// and the physical monitor behind it brings the size in pixels.
std::vector<WallpaperMonitor> mutterWallpaperMonitors(const MutterDisplayState& state) {
    std::vector<WallpaperMonitor> out;
    for (const auto& logical : state.logicalMonitors) {
        const MutterDisplayState::Monitor* shown = nullptr;
        for (const std::string& connector : logical.connectors) {
            for (const auto& m : state.monitors)
                if (m.connector == connector && m.width > 0 && m.height > 0) shown = &m;
            // With mirrored monitors the first connector that has a current mode gives the size,
            // and the later ones are not looked at.
            if (shown) break;
        }
        if (!shown) continue;
        // Example in the logical layout: a mode of 3840x2160 with transform 1 becomes 2160x3840,
        // and scale 2 then makes it 1080x1920. The odd transforms 1, 3, 5 and 7 are the quarter
        // turns.
        int width = shown->width, height = shown->height;
        // A quarter turn (alone or after a flip) swaps the sides.
        if (logical.transform % 2 == 1) std::swap(width, height);
        // In the physical layout the stage counts mode pixels, so the scale must not be applied. A
        // scale of 0 or less is left out to keep the division sound.
        if (state.layoutMode == MutterDisplayState::kLogicalLayout && logical.scale > 0) {
            // As Mutter sizes a logical monitor: the mode over the scale, rounded.
            width = static_cast<int>(std::lround(width / logical.scale));
            height = static_cast<int>(std::lround(height / logical.scale));
        }
        // front() is there to take, since a size was found through one of the connectors. The name
        // is the first connector's even when the size came from a later one.
        out.push_back({logical.connectors.front(), logical.x, logical.y, width, height});
    }
    return out;
}

namespace {

// Serves as the bus name and as the interface name in the call.
constexpr char kService[] = "org.gnome.Mutter.DisplayConfig";
// GetCurrentState's answer: serial, monitors, logical monitors, properties.
constexpr char kStateSignature[] = "ua((ssss)a(siiddada{sv})a{sv})a(iiduba(ssss)a{sv})a{sv}";

// (ssss): the monitor's connector, vendor, product and serial; the connector alone counts.
std::string readMonitorSpec(const QDBusArgument& arg) {
    QString connector, vendor, product, serial;
    arg.beginStructure();
    // A QDBusArgument is read in sequence, so the three strings that are not used must still be
    // taken out before the structure can end.
    arg >> connector >> vendor >> product >> serial;
    arg.endStructure();
    return connector.toStdString();
}

// Reads the answer by position and type with no checks of its own, so mutterMonitors compares the
// signature before it calls this. The serial at index 0 is not needed.
MutterDisplayState readState(const QList<QVariant>& answer) {
    MutterDisplayState state;
    // The const matters: on a const QDBusArgument beginStructure() and its companions read, while
    // on a non-const one the overloads for writing would be picked.
    const QDBusArgument monitors = answer.at(1).value<QDBusArgument>();
    monitors.beginArray();
    while (!monitors.atEnd()) {
        MutterDisplayState::Monitor monitor;
        monitors.beginStructure();
        monitor.connector = readMonitorSpec(monitors);
        monitors.beginArray();
        while (!monitors.atEnd()) {
            QString id;
            int width = 0, height = 0;
            double refresh = 0, preferredScale = 0;
            QList<double> scales;
            QVariantMap properties;
            monitors.beginStructure();
            // The order of the variables follows (siiddada{sv}) in the signature; changing one
            // means changing both.
            monitors >> id >> width >> height >> refresh >> preferredScale >> scales >> properties;
            monitors.endStructure();
            // A mode without this property gives an invalid QVariant, which reads as false. If no
            // mode is current the monitor keeps 0 x 0 and counts as off.
            if (properties.value(QStringLiteral("is-current")).toBool()) {
                monitor.width = width;
                monitor.height = height;
            }
        }
        monitors.endArray();
        QVariantMap properties;
        monitors >> properties;
        monitors.endStructure();
        state.monitors.push_back(std::move(monitor));
    }
    monitors.endArray();

    const QDBusArgument logicals = answer.at(2).value<QDBusArgument>();
    logicals.beginArray();
    while (!logicals.atEnd()) {
        MutterDisplayState::LogicalMonitor logical;
        bool primary = false;
        uint transform = 0;
        logicals.beginStructure();
        logicals >> logical.x >> logical.y >> logical.scale >> transform >> primary;
        logical.transform = transform;
        logicals.beginArray();
        while (!logicals.atEnd()) logical.connectors.push_back(readMonitorSpec(logicals));
        logicals.endArray();
        QVariantMap properties;
        logicals >> properties;
        logicals.endStructure();
        // Dropping entries without connectors here keeps nameless monitors out of the state.
        if (!logical.connectors.empty()) state.logicalMonitors.push_back(std::move(logical));
    }
    logicals.endArray();

    const QVariantMap properties = qdbus_cast<QVariantMap>(answer.at(3));
    // When Mutter does not send the property, the default kPhysicalLayout stands.
    if (const QVariant mode = properties.value(QStringLiteral("layout-mode")); mode.isValid())
        state.layoutMode = mode.toUInt();
    return state;
}

}  // namespace

std::vector<WallpaperMonitor> mutterMonitors(std::string* why) {
    return mutterMonitors(QDBusConnection::sessionBus(), why);
}

// *why is written on each empty return and left alone on success, so the pointer must not be null.
std::vector<WallpaperMonitor> mutterMonitors(const QDBusConnection& bus, std::string* why) {
    if (!bus.isConnected()) {
        *why = "no session bus (" + bus.lastError().message().toStdString() + ")";
        return {};
    }
    const QDBusMessage call = QDBusMessage::createMethodCall(
        kService, "/org/gnome/Mutter/DisplayConfig", kService, "GetCurrentState");
    // Mutter answers at once; a shell stuck in a grab should not hold the change long.
    const QDBusMessage reply = bus.call(call, QDBus::Block, 5000);
    // A missing service, a D-Bus error and the 5000 ms timeout all come back as a message of
    // another type, so this one test covers them.
    if (reply.type() != QDBusMessage::ReplyMessage) {
        *why = "Mutter's " + std::string(kService) +
               ".GetCurrentState failed: " + reply.errorName().toStdString() + ": " +
               reply.errorMessage().toStdString();
        return {};
    }
    // An answer of another shape is refused here as a whole, before readState takes it apart by
    // fixed types.
    if (reply.signature() != QLatin1String(kStateSignature)) {
        *why = "Mutter's " + std::string(kService) + ".GetCurrentState answered (" +
               reply.signature().toStdString() + "), not the (" + kStateSignature +
               ") this program reads";
        return {};
    }
    std::vector<WallpaperMonitor> found = mutterWallpaperMonitors(readState(reply.arguments()));
    // A valid answer can still yield nothing, when no logical monitor has a connector with a
    // current mode.
    if (found.empty()) {
        *why = "Mutter tells of no monitor that is on";
        return {};
    }
    for (const WallpaperMonitor& m : found)
        qCDebug(lcWallpaper, "Mutter's monitor %s: %dx%d at %d,%d", printable(m.name).c_str(),
                m.width, m.height, m.x, m.y);
    return found;
}

}  // namespace murivex
