// SPDX-License-Identifier: MIT
#include "wait.h"

#include <QCoreApplication>
#include <QTest>
#include <QThread>
#include <thread>

namespace testsupport {

// Polls a condition until a deadline, keeping Qt's events flowing when called on the application's
// thread.
bool waitUntil(const std::function<bool()>& ready, std::chrono::milliseconds timeout,
               std::chrono::milliseconds interval) {
    const auto end = std::chrono::steady_clock::now() + timeout;
    while (!ready()) {
        // One more question after the deadline, so that a condition which has just come true still
        // counts.
        if (std::chrono::steady_clock::now() >= end) return ready();
        const QCoreApplication* app = QCoreApplication::instance();
        if (app && app->thread() == QThread::currentThread())
            QTest::qWait(static_cast<int>(interval.count()));
        else
            std::this_thread::sleep_for(interval);
    }
    return true;
}

}  // namespace testsupport
