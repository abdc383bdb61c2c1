// SPDX-License-Identifier: MIT
#pragma once

#include <QString>

#include "core/messenger.h"

class QWidget;

namespace murivex {

// The message kinds as real, modal message boxes centred on the screen.
class QtMessenger : public Messenger {
  public:
    explicit QtMessenger(QString programTitle) : title_(std::move(programTitle)) {}

    void plain(const std::string& text) override;
    void information(const std::string& text) override;
    bool confirm(const std::string& text) override;
    Choice confirmOr(const std::string& text, const std::string& other) override;
    std::optional<std::string> input(const std::string& caption, const std::string& prompt,
                                     const std::string& initial) override;
    void platformError(const std::string& message) override;

  private:
    QString title_;
};

// Message text for display: the program writes line breaks as LF CR.
QString displayText(const std::string& text);

}  // namespace murivex
