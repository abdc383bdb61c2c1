// SPDX-License-Identifier: MIT
#pragma once

#include <string>

#include "platform/files/byte_buffer.h"

namespace murivex {

// Opens a file for reading, and only a regular file. The open never blocks (a FIFO
// or a device named where a file was expected), and the check is made on the opened
// descriptor, so a file swapped for something else after a check cannot slip
// through. Every reader of pictures, the list file and the settings file opens its
// file here. Returns the descriptor (close-on-exec), or -1 with errno set: ENOENT when
// nothing is there, EACCES, EISDIR for a folder, ENXIO for a socket, EINVAL for any
// other file that is not a regular one.
int openRegularFile(const std::string& path);

// Reads a whole file into `out` (without zero-filling it first). Returns 0, or the
// errno of the step that failed, as openRegularFile gives it.
int readWholeFile(const std::string& path, ByteBuffer& out);

// A small file's whole content (a /proc entry, a record of a few lines); empty when
// it cannot be read.
std::string readSmallFile(const std::string& path);

}  // namespace murivex
