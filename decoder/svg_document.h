// SPDX-License-Identifier: MIT
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace murivex::decoder {

// The most SVG text a drawing may have, unpacked (svgz) or not.
inline constexpr std::size_t kMaxSvgBytes = 16u << 20;

enum class SvgStart { svg, other, undecided };

// Whether XML text is an SVG document: its first element, after the prolog (a byte-order
// mark, the XML declaration, processing instructions, comments, a document type with an
// internal subset, white space), is <svg> (or <prefix:svg>). Undecided when the text ends
// inside the prolog.
SvgStart svgDocumentStart(std::string_view text);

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
