#pragma once

#include <string>

#include "platform/byte_buffer.h"

namespace murivex {

// Reads a whole file into `out` (without zero-filling it first). Returns 0, or the
// errno of the step that failed: ENOENT when it is not there, EISDIR for a folder.
int readWholeFile(const std::string& path, ByteBuffer& out);

}  // namespace murivex
