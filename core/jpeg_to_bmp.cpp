// SPDX-License-Identifier: MIT
#include "core/jpeg_to_bmp.h"

#include "platform/decode/picture_decoder.h"

namespace murivex {

namespace {

// Copies a conversion's options into the request that decodePicture() runs, so both public
// converters share one mapping and differ only in the formats they accept. The fields allFormats,
// lightDark and location are not carried over and have no effect on the decoding here.
DecodeRequest requestFor(const std::string& picture, const std::string& bmpPath,
                         const ConvertOptions& options) {
    DecodeRequest request;
    request.picture = picture;
    request.bitmap = bmpPath;
    request.reduceColors = options.reduceColors;
    request.sink = options.sink;
    request.boxWidth = options.boxWidth;
    request.boxHeight = options.boxHeight;
    request.asTaken = options.asTaken;
    return request;
}

}  // namespace

void convertJpegToBmp(const std::string& jpegPath, const std::string& bmpPath,
                      const ConvertOptions& options) {
    DecodeRequest request = requestFor(jpegPath, bmpPath, options);
    // Set after requestFor(), which leaves this flag at its default for convertPictureToBmp().
    request.jpegOnly = true;
    decodePicture(request);
}

void convertPictureToBmp(const std::string& picturePath, const std::string& bmpPath,
                         const ConvertOptions& options) {
    decodePicture(requestFor(picturePath, bmpPath, options));
}

}  // namespace murivex
