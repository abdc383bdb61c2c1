// SPDX-License-Identifier: MIT
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "decoder/sniff.h"

namespace murivex::decoder {

// Whether the picture's content is a drawing: gzip (an svgz, judged when unpacked), or
// XML text whose first element is <svg>, the prolog read as far as it goes, at most
// kMaxSvgBytes. The one test of what an SVG is, before the sandbox closes and after.
bool isSvgFile(int pictureFd);

// Whether the bytes start as gzip does.
bool startsAsGzip(const std::vector<std::uint8_t>& data);

// The text of a gzip'd drawing, unpacked through zlib no further than kMaxSvgBytes:
// throws DecodeError (too large) as soon as the text would be longer, so that a few
// kilobytes asking for gigabytes cost what the limit allows; damaged when not gzip.
std::vector<std::uint8_t> unpackSvg(const std::vector<std::uint8_t>& packed);

}  // namespace murivex::decoder
