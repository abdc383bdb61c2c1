// SPDX-License-Identifier: MIT
#include "platform/files/picture_file.h"

#include <cerrno>
#include <cstring>

#include "platform/files/read_file.h"
#include "platform/system/unique_fd.h"

namespace murivex {

// Opens the path through openRegularFile, hands the descriptor to the QFile and sets the
// QImageReader on that file; a failure at either opening step leaves its text in openError_.
PictureFile::PictureFile(const std::string& path) {
    UniqueFd fd(openRegularFile(path));
    if (!fd)
        openError_ = std::strerror(errno);
    else if (!file_.open(fd.get(), QIODevice::ReadOnly, QFileDevice::AutoCloseHandle))
        openError_ = file_.errorString().toStdString();
    else
        fd.release();  // the file closes it
    reader_.setDevice(&file_);
    reader_.setDecideFormatFromContent(true);
}

}  // namespace murivex
