// SPDX-License-Identifier: MIT
// A stand-in for the desktop portal's settings on a test's session bus: it owns
// org.freedesktop.portal.Desktop and speaks org.freedesktop.portal.Settings at
// /org/freedesktop/portal/desktop as xdg-desktop-portal does (Read, ReadOne, ReadAll,
// SettingChanged), for org.freedesktop.appearance color-scheme alone.
//
//   murivex_test_portal VALUE [--no-read-one]
//
// VALUE is the color-scheme (0 none, 1 dark, 2 light); --no-read-one answers ReadOne as a
// portal before version 2 does (no such method). Each line read on standard input is a new
// value, stored and sent as SettingChanged. "ready" on standard output once the name is
// owned; the program ends at the end of its input.
#include <unistd.h>
#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusContext>
#include <QDBusError>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QSocketNotifier>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

constexpr char kAppearance[] = "org.freedesktop.appearance";
constexpr char kColorScheme[] = "color-scheme";

class Settings : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.Settings")
    Q_PROPERTY(uint version READ version)
  public:
    Settings(uint value, bool readOne) : value_(value), readOne_(readOne) {}
    uint version() const { return readOne_ ? 2 : 1; }
    void change(uint value) {
        value_ = value;
        emit SettingChanged(QString::fromLatin1(kAppearance), QString::fromLatin1(kColorScheme),
                            QDBusVariant(QVariant::fromValue(value_)));
    }

  public slots:
    // Read wraps the value in one variant more (the portal's old mistake, kept).
    QDBusVariant Read(const QString& nameSpace, const QString& key) {
        if (!known(nameSpace, key)) return {};
        return QDBusVariant(QVariant::fromValue(QDBusVariant(QVariant::fromValue(value_))));
    }
    QDBusVariant ReadOne(const QString& nameSpace, const QString& key) {
        if (!readOne_) {
            sendErrorReply(QDBusError::UnknownMethod, QStringLiteral("No such method 'ReadOne'"));
            return {};
        }
        if (!known(nameSpace, key)) return {};
        return QDBusVariant(QVariant::fromValue(value_));
    }

  signals:
    void SettingChanged(const QString& nameSpace, const QString& key, const QDBusVariant& value);

  private:
    bool known(const QString& nameSpace, const QString& key) {
        if (nameSpace == QLatin1String(kAppearance) && key == QLatin1String(kColorScheme))
            return true;
        sendErrorReply(QStringLiteral("org.freedesktop.portal.Error.NotFound"),
                       QStringLiteral("Requested setting not found"));
        return false;
    }

    uint value_;
    bool readOne_;
};

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s VALUE [--no-read-one]\n", argv[0]);
        return 2;
    }
    const bool readOne = !(argc > 2 && std::strcmp(argv[2], "--no-read-one") == 0);
    Settings settings(static_cast<uint>(std::strtoul(argv[1], nullptr, 10)), readOne);
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.registerObject(QStringLiteral("/org/freedesktop/portal/desktop"), &settings,
                            QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllSignals |
                                QDBusConnection::ExportAllProperties) ||
        !bus.registerService(QStringLiteral("org.freedesktop.portal.Desktop"))) {
        std::fprintf(stderr, "stand-in portal: %s\n", qPrintable(bus.lastError().message()));
        return 1;
    }
    std::printf("ready\n");
    std::fflush(stdout);
    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    std::string pending;
    QObject::connect(&input, &QSocketNotifier::activated, [&] {
        char buffer[256];
        const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
        if (n <= 0) {
            app.quit();
            return;
        }
        pending.append(buffer, static_cast<std::size_t>(n));
        for (std::size_t end; (end = pending.find('\n')) != std::string::npos;) {
            settings.change(
                static_cast<uint>(std::strtoul(pending.substr(0, end).c_str(), nullptr, 10)));
            pending.erase(0, end + 1);
        }
    });
    return app.exec();
}

#include "stand_in_portal.moc"
