// SPDX-License-Identifier: MIT
// Apart from the rest of desktop_services.h: only the window copies, and this is what
// needs Qt Gui.
#include <QClipboard>
#include <QGuiApplication>

#include "platform/system/desktop_services.h"

namespace murivex {

void setClipboardText(const std::string& text) {
    if (QClipboard* clipboard = QGuiApplication::clipboard())
        clipboard->setText(QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())));
}

}  // namespace murivex
