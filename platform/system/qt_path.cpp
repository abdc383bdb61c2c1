// SPDX-License-Identifier: MIT
#include "platform/system/qt_path.h"

#include <QByteArray>
#include <QFile>

namespace murivex {

// Converts file names in both directions through QFile's own codec; the explicit length lets a
// view without a terminator pass.
QString pathToQString(std::string_view path) {
    return QFile::decodeName(QByteArray(path.data(), static_cast<qsizetype>(path.size())));
}

std::string pathFromQString(const QString& path) {
    return QFile::encodeName(path).toStdString();
}

}  // namespace murivex
