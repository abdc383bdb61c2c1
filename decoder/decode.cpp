// SPDX-License-Identifier: MIT
// decodePicture(): the format told by the picture's content, never by its name, and the
// decoder of that format (formats.h); what the formats' decoders share.
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "decoder/decode.h"
#include "decoder/formats.h"
#include "decoder/io.h"
#include "decoder/protocol.h"
#include "decoder/sniff.h"
#include "decoder/svg_document.h"

namespace murivex::decoder {

// Chooses a decoder by the picture's first bytes and hands it both descriptors. decodePicture()
// gets the format from contentFormat(), unless the settings demand JPEG, and turns read failures,
// empty files and formats without a decoder into a DecodeError. readWholePicture() loads a
// complete file into memory under a size limit.
[[noreturn]] void damaged(std::string text) {
    throw DecodeError{kErrorDamaged, std::move(text)};
}

Format contentFormat(int pictureFd, long long* headBytes) {
    std::uint8_t head[kSniffBytes];
    // pread() leaves the descriptor's own position unchanged.
    const long long n = ::pread(pictureFd, head, sizeof head, 0);
    if (headBytes) *headBytes = n;
    // Failure and an empty file both come back as unknown; only headBytes, negative or 0, tells
    // them apart.
    if (n <= 0) return Format::unknown;
    const Format format = sniff(head, static_cast<std::size_t>(n));
    // The SVG test runs only when sniff() recognises nothing, so it cannot override a format
    // already found.
    return format == Format::unknown && isSvgFile(pictureFd) ? Format::svg : format;
}

std::vector<std::uint8_t> readWholePicture(int fd) {
    struct stat st {};
    if (::fstat(fd, &st) != 0) damaged("cannot read the file");
    // Judged before the buffer is allocated, so an oversized file costs no memory.
    if (static_cast<std::uint64_t>(st.st_size) > kMaxEncodedBytes)
        throw DecodeError{kErrorTooLarge, std::to_string(st.st_size) +
                                              " bytes: the file is larger than " +
                                              std::to_string(kMaxEncodedBytes >> 20) + " MiB"};
    std::vector<std::uint8_t> data(static_cast<std::size_t>(st.st_size));
    // The position may be anywhere after an earlier read. A pipe, which cannot seek, fails here.
    if (::lseek(fd, 0, SEEK_SET) != 0) damaged("cannot read the file");
    const long long n = readUpTo(fd, data.data(), data.size());
    if (n < 0) damaged("cannot read the file");
    // Fewer bytes may arrive than fstat() promised, if the file shrank meanwhile; the tail of
    // zeros is cut off.
    data.resize(static_cast<std::size_t>(n));
    return data;
}

void decodePicture(int pictureFd, int bitmapFd, const Settings& settings, Reporter& reporter) {
    if (settings.jpegOnly) return decodeJpeg(pictureFd, bitmapFd, settings, reporter);
    long long headBytes = 0;
    const Format format = contentFormat(pictureFd, &headBytes);
    // Both checks precede the switch, where an unknown format would be reported as unsupported
    // instead.
    if (headBytes < 0) damaged("cannot read the file");
    if (headBytes == 0) damaged("the file is empty");
    switch (format) {
        case Format::jpeg:
            return decodeJpeg(pictureFd, bitmapFd, settings, reporter);
        case Format::png:
            return decodePng(pictureFd, bitmapFd, reporter);
        case Format::webp:
            return decodeWebp(pictureFd, bitmapFd, reporter);
        case Format::gif:
            return decodeGif(pictureFd, bitmapFd, reporter);
        case Format::tiff:
            return decodeTiff(pictureFd, bitmapFd, reporter);
        case Format::avif:
        case Format::heif:
            return decodeHeif(pictureFd, bitmapFd, reporter);
        case Format::jxl:
            return decodeJxl(pictureFd, bitmapFd, reporter);
        case Format::svg:
            return decodeSvg(pictureFd, bitmapFd, settings.boxWidth, settings.boxHeight, reporter);
        case Format::bmp:
            throw DecodeError{kErrorUnsupported, "BMP pictures are not decoded yet"};
        // Leaves the switch for the throw below, which also covers a value that no case names.
        case Format::unknown:
            break;
    }
    throw DecodeError{kErrorUnsupported, "not a picture format Murivex knows"};
}

}  // namespace murivex::decoder
