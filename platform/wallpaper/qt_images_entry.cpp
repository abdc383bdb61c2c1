// SPDX-License-Identifier: MIT
// The picture reader library (murivex-images.so): what qt_images.h describes, on Qt's
// image readers.
#include <unistd.h>
#include <QImage>
#include <QImageReader>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <limits>
#include <string>
#include <vector>

#include "decoder/protocol.h"
#include "platform/files/picture_file.h"
#include "platform/files/read_file.h"
#include "platform/system/unique_fd.h"
#include "platform/wallpaper/log.h"
#include "platform/wallpaper/qt_images.h"

namespace murivex {

namespace {

// Every row of a whole image (any format) into the sink, as R, G, B.
void feedImage(RowSink& sink, const QImage& image) {
    QImage img = image;
    if (img.hasAlphaChannel()) {
        // Transparent parts show black, as on a desktop without a background colour.
        img = img.convertToFormat(QImage::Format_ARGB32_Premultiplied);
        for (int y = 0; y < img.height(); ++y) {
            auto* p = reinterpret_cast<std::uint32_t*>(img.scanLine(y));
            for (int x = 0; x < img.width(); ++x) p[x] |= 0xFF000000u;
        }
    } else if (img.format() != QImage::Format_RGB32 && img.format() != QImage::Format_RGB888) {
        img = img.convertToFormat(QImage::Format_RGB32);
    }
    sink.begin(img.width(), img.height());
    std::vector<std::uint8_t> rgb(static_cast<std::size_t>(img.width()) * 3);
    for (int y = 0; y < img.height(); ++y) {
        if (img.format() == QImage::Format_RGB888) {
            sink.row(y, img.constScanLine(y));
            continue;
        }
        const auto* xrgb = reinterpret_cast<const std::uint32_t*>(img.constScanLine(y));
        for (int x = 0; x < img.width(); ++x) {
            rgb[std::size_t(x) * 3] = static_cast<std::uint8_t>(xrgb[x] >> 16);
            rgb[std::size_t(x) * 3 + 1] = static_cast<std::uint8_t>(xrgb[x] >> 8);
            rgb[std::size_t(x) * 3 + 2] = static_cast<std::uint8_t>(xrgb[x]);
        }
        sink.row(y, rgb.data());
    }
    sink.end(true);
}

std::uint64_t availableMemory() {
    std::ifstream meminfo("/proc/meminfo");
    std::string key, unit;
    std::uint64_t value = 0;
    while (meminfo >> key >> value) {
        std::getline(meminfo, unit);
        if (key == "MemAvailable:") return value * 1024;
    }
    return std::numeric_limits<std::uint64_t>::max();
}

// Qt's readers refuse an image that would take more than QImageReader::allocationLimit()
// megabytes at 4 bytes a pixel (128 in Qt 6.4: a 5800 x 5800 bitmap is refused), a guard of
// Qt's own against hostile files that also refuses a user's large RLE bitmap. A picture
// within the program's own limit (the decoder's: 2^28 pixels, 65535 a side) is read with
// Qt's limit raised to what it needs, for this read, when the memory is there (the image
// and the 32-bit copy the placement may make of it); any other stays refused, and
// refusal() says which limit it passed. The limit is Qt's one global: the raise also lets
// another thread's reader take a picture of up to that size meanwhile, never more than
// the program's own limit allows.
class QtAllocationLimit {
  public:
    QtAllocationLimit(QImageReader& reader, const std::string& path) {
        const QSize size = reader.size();
        sized_ = size.isValid();
        const int limit = QImageReader::allocationLimit();
        if (!size.isValid() || size.isEmpty() || limit <= 0) return;
        const std::uint64_t width = std::uint64_t(size.width()),
                            height = std::uint64_t(size.height());
        const std::uint64_t needed = width * height * 4;
        if (needed <= std::uint64_t(limit) << 20) return;
        const std::string what = std::to_string(width) + " x " + std::to_string(height) +
                                 " needs " + std::to_string(needed >> 20) +
                                 " MB, above Qt's allocation limit of " + std::to_string(limit) +
                                 " MB";
        if (width * height > decoder::kMaxPixels || width > decoder::kMaxSide ||
            height > decoder::kMaxSide) {
            refusal_ = what + ", and the picture is larger than this program takes (at most " +
                       std::to_string(decoder::kMaxPixels) + " pixels, " +
                       std::to_string(decoder::kMaxSide) + " a side)";
            return;
        }
        if (const std::uint64_t free = availableMemory(); free < 2 * needed) {
            refusal_ =
                what + ", and only " + std::to_string(free >> 20) + " MB of memory is available";
            return;
        }
        previous_ = limit;
        QImageReader::setAllocationLimit(static_cast<int>((needed >> 20) + 1));
        qCDebug(lcWallpaper, "%s: %s; read with the limit raised", printable(path).c_str(),
                what.c_str());
    }
    ~QtAllocationLimit() {
        if (previous_ > 0) QImageReader::setAllocationLimit(previous_);
    }
    QtAllocationLimit(const QtAllocationLimit&) = delete;
    QtAllocationLimit& operator=(const QtAllocationLimit&) = delete;

    // Why Qt's reader refuses the picture for its size; empty when it does not.
    const std::string& refusal() const { return refusal_; }
    // The reader gave the picture's size before reading it.
    bool sized() const { return sized_; }

  private:
    bool sized_ = false;
    int previous_ = 0;
    std::string refusal_;
};

// The size a Windows bitmap's header declares (a 40-byte or larger header), for a bitmap
// whose header Qt's reader refuses outright (it takes at most 2^28 pixels); empty when the
// file is no such bitmap.
std::string declaredBitmapSize(const std::string& path) {
    const UniqueFd fd(openRegularFile(path));
    std::uint8_t h[26] = {};
    if (!fd || ::pread(fd.get(), h, sizeof h, 0) != ssize_t(sizeof h) || h[0] != 'B' ||
        h[1] != 'M' || h[14] < 40)
        return {};
    auto le32 = [&](int at) {
        return std::int32_t(std::uint32_t(h[at]) | std::uint32_t(h[at + 1]) << 8 |
                            std::uint32_t(h[at + 2]) << 16 | std::uint32_t(h[at + 3]) << 24);
    };
    const std::int64_t width = le32(18), height = le32(22);
    return std::to_string(width) + " x " + std::to_string(height < 0 ? -height : height);
}

// A picture Qt's reader could not read: its own words, and the limit it passed.
std::string readFailure(const std::string& path, const QImageReader& reader,
                        const QtAllocationLimit& limit) {
    std::string why =
        "cannot read a picture in " + path + ": " + reader.errorString().toStdString();
    if (!limit.refusal().empty()) {
        why += " (" + limit.refusal() + ")";
    } else if (!limit.sized()) {
        if (const std::string size = declaredBitmapSize(path); !size.empty())
            why += " (a bitmap of " + size + ": Qt's reader refuses its header)";
    }
    return why;
}

std::string pictureProblem(const std::string& path) {
    // Only a regular file is opened: a FIFO or a device named by an entry would block
    // or never end.
    PictureFile file(path);
    if (!file.openError().empty()) return "cannot open " + path + ": " + file.openError();
    QImageReader& reader = file.reader();
    if (!reader.canRead()) return "not a picture this program reads: " + path;
    if (!reader.size().isValid() || reader.size().isEmpty())
        return "a picture without a size: " + path;
    return {};
}

std::string readRows(const std::string& path, RowSink& sink) {
    PictureFile file(path);
    if (!file.openError().empty()) return "cannot open " + path + ": " + file.openError();
    QImageReader& reader = file.reader();
    QImage image;
    {
        const QtAllocationLimit limit(reader, path);
        image = reader.read();
        if (image.isNull()) return readFailure(path, reader, limit);
    }
    feedImage(sink, image);
    return {};
}

const QtImages kImages = {pictureProblem, readRows};

}  // namespace
}  // namespace murivex

extern "C" __attribute__((visibility("default"))) const murivex::QtImages* murivexQtImages() {
    return &murivex::kImages;
}
