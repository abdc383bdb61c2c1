// SPDX-License-Identifier: MIT
#include "platform/system/error.h"

namespace murivex {

std::string platformErrorText(const std::string& message) {
    // Through the cast, bytes from 0x80 up sort after "." even where char is signed.
    if (!message.empty() && static_cast<unsigned char>(message.back()) > '.') return message + ".";
    return message;
}

}  // namespace murivex
