// SPDX-License-Identifier: MIT
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace murivex::decoder {

// pwrite(2) until all is written or it fails; retries after EINTR.
bool pwriteAll(int fd, const void* data, std::size_t size, std::uint64_t offset);
// read(2) until `size` bytes or the end of the file; -1 on an error. With an `offset`,
// pread(2) from there, leaving the descriptor's own position alone.
long long readUpTo(int fd, void* data, std::size_t size, long long offset = -1);
// Reserves the file's whole size: a disk without room refuses now, not half-way.
// False when the file system cannot hold it (or the file-size limit is reached).
bool reserveFile(int fd, std::uint64_t size);
// Why the pwriteAll or reserveFile just called failed (errno's text), for the report:
// a full disk and a file-size limit ask different things of the user.
std::string writeFailure();

void putLe16(std::uint8_t* p, unsigned v);
void putLe32(std::uint8_t* p, std::uint32_t v);

}  // namespace murivex::decoder
