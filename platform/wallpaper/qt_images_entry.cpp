// SPDX-License-Identifier: MIT
// The picture reader library (murivex-images.so): what qt_images.h describes, on Qt's
// image readers.
#include <unistd.h>
#include <QColor>
#include <QImage>
#include <QImageReader>
#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <limits>

#include "decoder/protocol.h"
#include "platform/files/picture_file.h"
#include "platform/files/read_file.h"
#include "platform/system/paths.h"
#include "platform/system/unique_fd.h"
#include "platform/wallpaper/log.h"
#include "platform/wallpaper/qt_images.h"
#include "platform/wallpaper/x11/scale.h"
#include "platform/wallpaper/x11/screen.h"

namespace murivex {

namespace {

// Every row of a whole image (any format) into the picture of the screen.
void feedImage(ScreenPicture& picture, const QImage& image) {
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
    for (int y = 0; y < img.height(); ++y) {
        if (img.format() == QImage::Format_RGB888)
            picture.rowRgb(y, img.constScanLine(y));
        else
            picture.rowXrgb(y, reinterpret_cast<const std::uint32_t*>(img.constScanLine(y)));
    }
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

bool readPicture(const std::string& path, const ScreenLayout& layout, const Placement& placement,
                 std::vector<std::vector<std::uint8_t>>& pictures) {
    PictureFile file(path);
    if (!file.openError().empty())
        return refuse("x11", "cannot open " + path + ": " + file.openError());
    QImageReader& reader = file.reader();
    QImage image;
    {
        const QtAllocationLimit limit(reader, path);
        image = reader.read();
        if (image.isNull()) return refuse("x11", readFailure(path, reader, limit));
    }
    ScreenPicture picture(image.width(), image.height(), layout.monitors, placement);
    feedImage(picture, image);
    image = QImage();
    pictures = picture.finish();
    return true;
}

std::string composeMonitorPictures(const std::vector<WallpaperMonitor>& monitors,
                                   const std::vector<std::string>& paths,
                                   const Placement& placement, const std::string& composed) {
    int width = 0, height = 0;
    for (const auto& m : monitors) {
        width = std::max(width, m.x + m.width);
        height = std::max(height, m.y + m.height);
    }
    QImage canvas(width, height, QImage::Format_RGB888);
    canvas.fill(QColor::fromRgb(placement.color));
    const QImage last =
        QImage(QString::fromStdString(composed)).convertToFormat(QImage::Format_RGB888);
    for (std::size_t i = 0; i < monitors.size(); ++i) {
        const WallpaperMonitor& m = monitors[i];
        if (i >= paths.size() || paths[i].empty()) {
            // Kept: its part of the last picture, when there is one of this size.
            if (last.size() == canvas.size())
                for (int y = 0; y < m.height; ++y)
                    std::memcpy(canvas.scanLine(m.y + y) + 3 * m.x,
                                last.constScanLine(m.y + y) + 3 * m.x,
                                static_cast<std::size_t>(m.width) * 3);
            continue;
        }
        // Opened as a regular file only, as a single picture is: a FIFO or a device named
        // by a monitor's entry would block or never end.
        PictureFile file(paths[i]);
        if (!file.openError().empty()) return "cannot open " + paths[i] + ": " + file.openError();
        QImageReader& reader = file.reader();
        reader.setAutoTransform(true);
        QImage picture;
        {
            const QtAllocationLimit limit(reader, paths[i]);
            picture = reader.read();
            if (picture.isNull()) return readFailure(paths[i], reader, limit);
        }
        ScreenPicture placed(picture.width(), picture.height(), {{0, 0, m.width, m.height}},
                             placement);
        feedImage(placed, picture);
        const std::vector<std::uint8_t> rgb = placed.finish().front();
        for (int y = 0; y < m.height; ++y)
            std::memcpy(canvas.scanLine(m.y + y) + 3 * m.x,
                        rgb.data() + static_cast<std::size_t>(y) * m.width * 3,
                        static_cast<std::size_t>(m.width) * 3);
    }
    // Written beside it and renamed over it: the desktop's copy of the last one may be a
    // hard link to the same file, and the picture a desktop shows is never rewritten.
    const std::string folder = composed.substr(0, composed.rfind('/'));
    const std::string written = composed + ".new";
    if (!makeFolders(folder) || !canvas.save(QString::fromStdString(written), "BMP")) {
        ::unlink(written.c_str());
        return "cannot write " + written;
    }
    if (::rename(written.c_str(), composed.c_str()) != 0) {
        const std::string why =
            "cannot rename " + written + " to " + composed + ": " + std::strerror(errno);
        ::unlink(written.c_str());
        return why;
    }
    return {};
}

const QtImages kImages = {pictureProblem, readPicture, composeMonitorPictures};

}  // namespace
}  // namespace murivex

extern "C" __attribute__((visibility("default"))) const murivex::QtImages* murivexQtImages() {
    return &murivex::kImages;
}
