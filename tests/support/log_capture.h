// SPDX-License-Identifier: MIT
#pragma once

#include <QtGlobal>
#include <string>
#include <vector>

namespace testsupport {

// Records every Qt log message while it lives (and keeps them off the terminal).
class LogCapture {
  public:
    struct Line {
        QtMsgType type;
        std::string category;
        std::string text;
    };

    LogCapture();
    ~LogCapture();
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    const std::vector<Line>& lines() const { return lines_; }
    // The warnings (and worse) of a category, one string each.
    std::vector<std::string> warnings(const std::string& category) const;
    // Every line recorded, for failure messages.
    std::string dump() const;

  private:
    static void handler(QtMsgType type, const QMessageLogContext& context, const QString& text);
    std::vector<Line> lines_;
    QtMessageHandler previous_;
};

}  // namespace testsupport
