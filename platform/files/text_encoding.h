// SPDX-License-Identifier: MIT
#pragma once

#include <string>
#include <string_view>

namespace murivex {

// How a text file is stored, told by its byte-order mark. Files without one are
// bytes, used as they stand.
enum class TextEncoding { Bytes, Utf8Bom, Utf16Le, Utf16Be };

// A text file's content as the program works on it: the text in UTF-8, with the
// encoding to store it back in. Decoding and encoding again give the same bytes for
// any file: UTF-16 code units that pair with nothing stay what they were, and bytes
// of the text that are not UTF-8 travel as lone U+DC80..U+DCFF units (as Python's
// "surrogateescape" does), which read back as the same bytes.
struct DecodedText {
    TextEncoding encoding = TextEncoding::Bytes;
    std::string text;
    std::string oddByte;  // a UTF-16 file's last byte when its length is odd
};

// Not QStringDecoder/QStringEncoder: they turn bytes that are not UTF-8 and unpaired
// UTF-16 units into U+FFFD, so the file would not be written back byte for byte.
DecodedText decodeText(std::string_view bytes);
std::string encodeText(const DecodedText& decoded);

}  // namespace murivex
