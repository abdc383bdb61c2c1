// SPDX-License-Identifier: MIT
#pragma once

#include <QFile>
#include <QImageReader>
#include <string>

namespace murivex {

// A picture file open for QImageReader. Only a regular file is opened (see
// openRegularFile: a FIFO or a device named where a picture was expected would block
// or never end), and the reader judges the format by content alone: a reader on an
// open device has no file name to go by.
class PictureFile {
  public:
    explicit PictureFile(const std::string& path);
    PictureFile(const PictureFile&) = delete;
    PictureFile& operator=(const PictureFile&) = delete;

    // Why the file could not be opened ("No such file or directory"); empty when it is.
    const std::string& openError() const { return openError_; }
    // The reader of the file; it reads nothing when the file could not be opened.
    QImageReader& reader() { return reader_; }

  private:
    QFile file_;
    QImageReader reader_;
    std::string openError_;
};

}  // namespace murivex
