// SPDX-License-Identifier: MIT
// Owns org.kde.plasmashell on the session bus and serves
// /PlasmaShell org.kde.PlasmaShell.evaluateScript: appends each script to the record
// file (each followed by a line "----"), and answers with an error in "locked" mode,
// as Plasma does when the widgets are locked. With a third argument, a script that asks
// for the screens (it names screenCount) is answered with that text, as Plasma prints it.
#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusContext>
#include <QDBusError>
#include <QFile>
#include <QTimer>
#include <cstdio>

class Shell : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.kde.PlasmaShell")
  public:
    Shell(QString record, bool locked, QString screens)
        : record_(std::move(record)), locked_(locked), screens_(std::move(screens)) {}

  public slots:
    QString evaluateScript(const QString& script) {
        QFile f(record_);
        if (f.open(QIODevice::Append)) {
            f.write(script.toUtf8());
            f.write("----\n");
            f.close();  // on disk before the answer goes out
        }
        if (locked_) sendErrorReply(QDBusError::Failed, QStringLiteral("Widgets are locked"));
        if (script.contains(QStringLiteral("screenCount"))) return screens_;
        return {};
    }

  private:
    QString record_;
    bool locked_;
    QString screens_;
};

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc < 3) {
        std::fprintf(stderr, "usage: fake_plasmashell RECORD ok|locked [SCREENS]\n");
        return 2;
    }
    Shell shell(QString::fromLocal8Bit(argv[1]), QByteArray(argv[2]) == "locked",
                argc > 3 ? QString::fromLocal8Bit(argv[3]) : QString());
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.registerObject(QStringLiteral("/PlasmaShell"), &shell,
                            QDBusConnection::ExportAllSlots) ||
        !bus.registerService(QStringLiteral("org.kde.plasmashell"))) {
        std::fprintf(stderr, "cannot register: %s\n", qPrintable(bus.lastError().message()));
        return 1;
    }
    QTimer::singleShot(120000, &app, &QCoreApplication::quit);  // never outlive a broken test
    return app.exec();
}

#include "fake_plasmashell.moc"
