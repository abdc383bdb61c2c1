// SPDX-License-Identifier: MIT
#include "app/in_process_decoder.h"

#include "platform/files/picture_file.h"

namespace murivex {

namespace {

std::optional<QImage> decode(const std::string& path, int maxSide, std::string* error) {
    auto fail = [error](std::string cause) -> std::optional<QImage> {
        if (error) *error = std::move(cause);
        return std::nullopt;
    };
    PictureFile file(path);
    if (!file.openError().empty()) return fail(file.openError());
    QImageReader& reader = file.reader();
    // The transform may turn the picture by 90 degrees after scaling; the target box is square, so
    // the result fits either way.
    reader.setAutoTransform(true);
    const QSize size = reader.size();
    if (!size.isValid()) {
        // Without a size from the header nothing bounds the decode: refuse.
        const QString why = reader.errorString();
        return fail(reader.canRead()
                        ? "no picture size in its header"
                        : "not a picture this decoder knows (" + why.toStdString() + ")");
    }
    // Widened before multiplying: 50,000 x 50,000 is 2,500,000,000, past a 32-bit int.
    if (static_cast<long long>(size.width()) * size.height() > kInProcessDecodePixelLimit)
        return fail("too large: " + std::to_string(size.width()) + " x " +
                    std::to_string(size.height()) + " pixels");
    // With maxSide 256, a 4000 x 3000 picture is asked for at 256 x 192; a smaller one is not
    // enlarged, and maxSide 0 keeps the full size.
    if (maxSide > 0 && (size.width() > maxSide || size.height() > maxSide))
        reader.setScaledSize(size.scaled(maxSide, maxSide, Qt::KeepAspectRatio));
    QImage image = reader.read();
    if (image.isNull()) return fail(reader.errorString().toStdString());
    // A reader that ignores the scaled size returns the picture larger than asked, so it is
    // reduced here.
    if (maxSide > 0 && (image.width() > maxSide || image.height() > maxSide))
        image = image.scaled(maxSide, maxSide, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    return image;
}

}  // namespace

PictureDecodeFn inProcessPictureDecoder() {
    return decode;
}

}  // namespace murivex
