// SPDX-License-Identifier: MIT
#pragma once

#include <sys/socket.h>

#include <cstddef>

// What the program and its picture decoder (murivex-decode) say to each other. The
// decoder is started with three descriptors beside its standard ones: the picture, open
// for reading; the bitmap it writes, open for reading and writing; and a pipe for its
// reports. It opens nothing itself. Its standard error is a pipe the program reads and
// logs (escaped), never the program's own.
//
// Reports are lines of text on the pipe, in this order:
//   "begin W H\n"     the bitmap's headers are written and the file has its full size
//   "rows N\n"        the top N rows are written at their place (N only grows)
//   "done\n"          the bitmap is complete
//   "error KIND TEXT\n"  the decoding failed; the decoder exits then.
// A decoder that ends without "done" or "error" stopped (a crash, a limit, a forbidden
// system call): the program judges it by its exit status.
//
// Started early, before the picture is known ("murivex-decode --await"), it has only a
// socket as descriptor 3. It loads what it needs and waits there for one message: its
// arguments, each ended by a NUL byte, with the three descriptors above attached
// (SCM_RIGHTS). It takes them as 3, 4 and 5 and goes on as if started with them; the
// sandbox goes on after that, before the picture is read. The socket's end without a
// message ends it.
namespace murivex::decoder {

inline constexpr int kPictureFd = 3;
inline constexpr int kBitmapFd = 4;
inline constexpr int kReportFd = 5;

inline constexpr char kAwaitArgument[] = "--await";
inline constexpr int kAwaitFd = 3;
// The largest request message: the arguments (a picture name is at most PATH_MAX).
inline constexpr int kMaxRequestBytes = 16384;
// The files a request carries.
inline constexpr std::size_t kRequestFiles = 3;

// The message header of a request, over its bytes and room for its files' control data
// (CMSG_SPACE(kRequestFiles * sizeof(int)) bytes), as sent and as received.
inline msghdr requestMessage(iovec& bytes, void* control, std::size_t controlSize) {
    msghdr message{};
    message.msg_iov = &bytes;
    message.msg_iovlen = 1;
    message.msg_control = control;
    message.msg_controllen = controlSize;
    return message;
}

// The error kinds of an "error" report.
inline constexpr char kErrorText[] = "text";                // TEXT is the whole message
inline constexpr char kErrorCreate[] = "create";            // the bitmap could not be written
inline constexpr char kErrorDamaged[] = "damaged";          // TEXT says what is wrong
inline constexpr char kErrorUnsupported[] = "unsupported";  // TEXT names what it is
inline constexpr char kErrorTooLarge[] = "too-large";       // TEXT: the size and the limit passed
inline constexpr char kErrorMemory[] = "memory";            // the memory limit was reached
                                                            // (TEXT, if any: what it needs)

// The largest picture any decoder takes: 2^28 pixels (16384 x 16384), and each side at
// most 65535 pixels (JPEG's own format stops at 65500). Every real photograph and
// panorama stays well below; a bitmap of that size is at most 768 MiB.
inline constexpr unsigned long long kMaxPixels = 1ull << 28;
inline constexpr unsigned kMaxSide = 65535;
// The largest file read whole (the formats whose decoders take the file from memory).
inline constexpr unsigned long long kMaxEncodedBytes = 1ull << 30;

// The decoder's own resource limits (its sandbox): address space, and processor time
// (SIGXCPU at kCpuSeconds, SIGKILL kCpuGraceSeconds later).
inline constexpr unsigned long long kAddressSpace = 3ull << 30;
inline constexpr unsigned kCpuSeconds = 120;
inline constexpr unsigned kCpuGraceSeconds = 5;

}  // namespace murivex::decoder
