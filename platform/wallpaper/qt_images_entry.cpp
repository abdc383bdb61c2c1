// SPDX-License-Identifier: MIT
// The picture reader library (murivex-images.so): what qt_images.h describes, on Qt's
// image readers.
#include <QColor>
#include <QImage>
#include <QImageReader>
#include <algorithm>
#include <cstring>

#include "platform/files/picture_file.h"
#include "platform/system/paths.h"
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
    QImage image = reader.read();
    if (image.isNull())
        return refuse(
            "x11", "cannot read a picture in " + path + ": " + reader.errorString().toStdString());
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
        QImageReader reader(QString::fromStdString(paths[i]));
        reader.setAutoTransform(true);
        const QImage picture = reader.read();
        if (picture.isNull())
            return "cannot read a picture in " + paths[i] + ": " +
                   reader.errorString().toStdString();
        ScreenPicture placed(picture.width(), picture.height(), {{0, 0, m.width, m.height}},
                             placement);
        feedImage(placed, picture);
        const std::vector<std::uint8_t> rgb = placed.finish().front();
        for (int y = 0; y < m.height; ++y)
            std::memcpy(canvas.scanLine(m.y + y) + 3 * m.x,
                        rgb.data() + static_cast<std::size_t>(y) * m.width * 3,
                        static_cast<std::size_t>(m.width) * 3);
    }
    const std::string folder = composed.substr(0, composed.rfind('/'));
    if (!makeFolders(folder) || !canvas.save(QString::fromStdString(composed), "BMP"))
        return "cannot write " + composed;
    return {};
}

const QtImages kImages = {pictureProblem, readPicture, composeMonitorPictures};

}  // namespace
}  // namespace murivex

extern "C" __attribute__((visibility("default"))) const murivex::QtImages* murivexQtImages() {
    return &murivex::kImages;
}
