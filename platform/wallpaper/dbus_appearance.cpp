// SPDX-License-Identifier: MIT
#include "platform/wallpaper/dbus_appearance.h"

#include <QDBusConnection>
#include <QDBusError>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QVariant>

namespace murivex {
namespace {

constexpr char kPortalService[] = "org.freedesktop.portal.Desktop";
constexpr char kPortalPath[] = "/org/freedesktop/portal/desktop";
constexpr char kSettings[] = "org.freedesktop.portal.Settings";
constexpr char kAppearance[] = "org.freedesktop.appearance";
constexpr char kColorScheme[] = "color-scheme";
// A portal that is started for the call answers within this; one that does not is none.
constexpr int kCallTimeoutMs = 3000;

// The value inside however many variants wrap it (Read wraps it twice, ReadOne once).
QVariant unwrapped(QVariant v) {
    for (int i = 0; i < 4 && v.metaType() == QMetaType::fromType<QDBusVariant>(); ++i)
        v = v.value<QDBusVariant>().variant();
    return v;
}

bool schemeValue(const QVariant& wrapped, unsigned* value, std::string* why) {
    const QVariant v = unwrapped(wrapped);
    if (v.metaType() != QMetaType::fromType<uint>()) {
        *why =
            std::string("the portal's color-scheme is a ") + v.metaType().name() + ", not a uint32";
        return false;
    }
    *value = v.toUInt();
    return true;
}

class SchemeWatch : public QObject {
    Q_OBJECT
  public:
    explicit SchemeWatch(std::function<void(unsigned)> changed) : changed_(std::move(changed)) {}

  public slots:
    // The whole message: connect() refused a slot of (QString, QString, QDBusVariant) in
    // this library (false, with no error given), and one of a message is always taken.
    void settingChanged(const QDBusMessage& message) {
        const QVariantList args = message.arguments();
        if (args.size() != 3 || args[0].toString() != QLatin1String(kAppearance) ||
            args[1].toString() != QLatin1String(kColorScheme))
            return;
        unsigned scheme = 0;
        std::string why;
        if (schemeValue(args[2], &scheme, &why)) changed_(scheme);
    }

  private:
    std::function<void(unsigned)> changed_;
};

}  // namespace

bool readPortalColorScheme(unsigned* value, std::string* why) {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        *why = "no session bus: " + bus.lastError().message().toStdString();
        return false;
    }
    const QVariantList args{QString::fromLatin1(kAppearance), QString::fromLatin1(kColorScheme)};
    for (const char* method : {"ReadOne", "Read"}) {
        QDBusMessage call = QDBusMessage::createMethodCall(
            QString::fromLatin1(kPortalService), QString::fromLatin1(kPortalPath),
            QString::fromLatin1(kSettings), QString::fromLatin1(method));
        call.setArguments(args);
        const QDBusMessage reply = bus.call(call, QDBus::Block, kCallTimeoutMs);
        if (reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty())
            return schemeValue(reply.arguments().front(), value, why);
        *why = "the portal's " + std::string(method) + ": " + reply.errorName().toStdString() +
               " " + reply.errorMessage().toStdString();
        // Only a portal without ReadOne (before version 2) is asked again.
        if (reply.errorName() != QLatin1String("org.freedesktop.DBus.Error.UnknownMethod"))
            return false;
    }
    return false;
}

QObject* watchPortalColorScheme(std::function<void(unsigned)> changed, std::string* why) {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        *why = "no session bus: " + bus.lastError().message().toStdString();
        return nullptr;
    }
    auto* watch = new SchemeWatch(std::move(changed));
    // From any sender: the portal's unique name changes when it is started again.
    if (!bus.connect(QString(), QString::fromLatin1(kPortalPath), QString::fromLatin1(kSettings),
                     QStringLiteral("SettingChanged"), watch, SLOT(settingChanged(QDBusMessage)))) {
        *why =
            "cannot watch the portal's SettingChanged: " + bus.lastError().message().toStdString();
        delete watch;
        return nullptr;
    }
    return watch;
}

}  // namespace murivex

#include "dbus_appearance.moc"
