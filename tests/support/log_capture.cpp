// SPDX-License-Identifier: MIT
#include "log_capture.h"

#include <QString>

namespace testsupport {

namespace {
// A Qt message handler is a plain function with no object attached, so it finds the live capture
// through this pointer. It holds one capture at a time.
LogCapture* g_current = nullptr;
}

LogCapture::LogCapture() : previous_(qInstallMessageHandler(&LogCapture::handler)) {
    g_current = this;
}

LogCapture::~LogCapture() {
    g_current = nullptr;
    qInstallMessageHandler(previous_);
}

void LogCapture::handler(QtMsgType type, const QMessageLogContext& context, const QString& text) {
    // Covers the moments when the handler is installed but the pointer is not set; such a message
    // is dropped.
    if (!g_current) return;
    // The category may be null, and a std::string must not be built from a null pointer.
    g_current->lines_.push_back(
        {type, context.category ? context.category : "", text.toStdString()});
}

std::vector<std::string> LogCapture::warnings(const std::string& category) const {
    std::vector<std::string> out;
    for (const Line& l : lines_)
        if (l.category == category && l.type != QtDebugMsg && l.type != QtInfoMsg)
            out.push_back(l.text);
    return out;
}

std::string LogCapture::dump() const {
    std::string out;
    for (const Line& l : lines_) out += l.category + ": " + l.text + "\n";
    return out;
}

}  // namespace testsupport
