// SPDX-License-Identifier: MIT
#include "platform/system/desktop_services.h"

#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>
#include <QCoreApplication>
#include <QLoggingCategory>
#include <QSocketNotifier>
#include <QTimer>
#include <cstring>
#include <memory>

#include "platform/system/spawn.h"
#include "platform/system/unique_fd.h"

namespace murivex {

namespace {

Q_LOGGING_CATEGORY(desktopLog, "murivex.desktop", QtInfoMsg)

// How often the end of xdg-open is looked for where the kernel gives no process
// descriptor: it ends at once when it fails, and may run as long as the editor it
// started when it does not.
constexpr int kPollMs = 50;
constexpr std::size_t kMaxSaid = 1000;

// What xdg-open wrote on its standard error, on one line.
std::string errorsSaid(int fd) {
    if (fd < 0) return {};
    std::string said(kMaxSaid, '\0');
    const ssize_t n = ::pread(fd, said.data(), said.size(), 0);
    said.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
    for (char& c : said)
        if (c == '\n' || c == '\r') c = ' ';
    while (!said.empty() && said.back() == ' ') said.pop_back();
    return said;
}

DesktopOpenFailure failureOf(int status, const std::string& said) {
    DesktopOpenFailure f;
    if (WIFEXITED(status)) {
        const int code = WEXITSTATUS(status);
        f.noProgram = code == 3;
        f.cause = "xdg-open ended with status " + std::to_string(code);
        if (code == 3)
            f.cause += " (no program for this kind of file, or a tool it needs is missing)";
        if (code == 4) f.cause += " (the program for this file failed)";
    } else {
        f.cause = "xdg-open ended by signal " + std::to_string(WTERMSIG(status));
    }
    if (!said.empty()) f.cause += ": " + said;
    return f;
}

void report(const std::string& path, const DesktopOpenFailure& f,
            const std::function<void(const DesktopOpenFailure&)>& failed) {
    qCWarning(desktopLog, "%s could not be opened: %s", path.c_str(), f.cause.c_str());
    if (failed) failed(f);
}

}  // namespace

bool openWithDesktop(const std::string& path,
                     const std::function<void(const DesktopOpenFailure&)>& failed) {
    // Its error messages, kept in memory (a file with no name: nothing is left behind,
    // and an editor that inherits it and outlives us never writes into a closed pipe).
    auto errors = std::make_shared<UniqueFd>(::memfd_create("xdg-open-errors", MFD_CLOEXEC));
    SpawnSetup setup;
    setup.err = errors->get();
    setup.newSession = true;
    setup.closeOtherFiles = true;
    int error = 0;
    const pid_t pid = spawnProgram({"xdg-open", path}, setup, &error);
    if (pid < 0) {
        DesktopOpenFailure f;
        f.noProgram = error == ENOENT;
        f.cause = std::string("xdg-open could not be started") +
                  (error == ENOENT ? " (it is not installed: xdg-utils)" : "") + ": " +
                  std::strerror(error);
        report(path, f, failed);
        return false;
    }
    qCDebug(desktopLog, "xdg-open %s started (pid %d)", path.c_str(), static_cast<int>(pid));
    // Its end is waited for beside the window's events: on its process descriptor where
    // the kernel has one, else by looking every kPollMs.
    auto done = [pid, errors, path, failed](QObject* watcher) {
        int status = 0;
        if (!waitForChild(pid, 0, &status)) return;
        watcher->deleteLater();
        if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return;
        report(path, failureOf(status, errorsSaid(errors->get())), failed);
    };
    auto processFd = std::make_shared<UniqueFd>(openProcessFd(pid));
    if (*processFd) {
        auto* notifier = new QSocketNotifier(processFd->get(), QSocketNotifier::Read,
                                             QCoreApplication::instance());
        QObject::connect(notifier, &QSocketNotifier::activated, notifier,
                         [notifier, processFd, done] { done(notifier); });
    } else {
        auto* poll = new QTimer(QCoreApplication::instance());
        poll->setInterval(kPollMs);
        QObject::connect(poll, &QTimer::timeout, poll, [poll, done] { done(poll); });
        poll->start();
    }
    return true;
}

}  // namespace murivex
