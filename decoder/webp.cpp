// SPDX-License-Identifier: MIT
// WebP through libwebp and libwebpdemux, linked: the file read whole, the first frame of
// an animation, upright by its EXIF chunk's orientation, its ICCP profile turned into
// sRGB. The declared size is refused over the limits before anything is allocated.
#include <algorithm>
#include <memory>
#include <vector>

#include <webp/decode.h>
#include <webp/demux.h>

#include "decoder/bitmap_writer.h"
#include "decoder/colour.h"
#include "decoder/formats.h"
#include "decoder/orientation.h"

namespace murivex::decoder {
namespace {

// The metadata of an extended file, wherever it stands: the orientation of its EXIF
// chunk and the colour profile of its ICCP chunk.
struct WebpMetadata {
    int orientation = 1;
    std::vector<std::uint8_t> icc;
};

WebpMetadata webpMetadata(const std::vector<std::uint8_t>& data) {
    WebpMetadata m;
    const WebPData webp{data.data(), data.size()};
    std::unique_ptr<WebPDemuxer, decltype(&WebPDemuxDelete)> demux(WebPDemux(&webp),
                                                                   WebPDemuxDelete);
    if (!demux) return m;
    WebPChunkIterator chunk{};
    if (WebPDemuxGetChunk(demux.get(), "EXIF", 1, &chunk))
        m.orientation = exifOrientation(chunk.chunk.bytes, chunk.chunk.size);
    WebPDemuxReleaseChunkIterator(&chunk);
    if (WebPDemuxGetChunk(demux.get(), "ICCP", 1, &chunk))
        m.icc.assign(chunk.chunk.bytes, chunk.chunk.bytes + chunk.chunk.size);
    WebPDemuxReleaseChunkIterator(&chunk);
    return m;
}

}  // namespace

void decodeWebp(int fd, int bitmapFd, Reporter& reporter) {
    const std::vector<std::uint8_t> data = readWholePicture(fd);
    WebPBitstreamFeatures features{};
    if (WebPGetFeatures(data.data(), data.size(), &features) != VP8_STATUS_OK)
        damaged("not a valid WebP header");
    checkPictureSize(std::uint64_t(std::max(features.width, 0)),
                     std::uint64_t(std::max(features.height, 0)));
    const WebpMetadata metadata = webpMetadata(data);
    const int orientation = metadata.orientation;
    const ToSrgb toSrgb(metadata.icc.data(), metadata.icc.size());
    if (features.has_animation) {
        WebPData webp{data.data(), data.size()};
        WebPAnimDecoderOptions options;
        WebPAnimDecoderOptionsInit(&options);
        options.color_mode = MODE_RGBA;
        options.use_threads = 0;
        std::unique_ptr<WebPAnimDecoder, decltype(&WebPAnimDecoderDelete)> dec(
            WebPAnimDecoderNew(&webp, &options), WebPAnimDecoderDelete);
        WebPAnimInfo anim{};
        if (!dec || !WebPAnimDecoderGetInfo(dec.get(), &anim)) damaged("a damaged WebP animation");
        checkPictureSize(anim.canvas_width, anim.canvas_height);
        std::uint8_t* frame = nullptr;
        int timestamp = 0;
        if (!WebPAnimDecoderGetNext(dec.get(), &frame, &timestamp))
            damaged("the first frame of the WebP animation cannot be decoded");
        toSrgb.apply(frame, std::size_t(anim.canvas_width) * anim.canvas_height);
        writeUpright(bitmapFd, reporter, frame, anim.canvas_width, anim.canvas_height,
                     std::size_t(anim.canvas_width) * 4, orientation, false);
        return;
    }
    const std::size_t stride = std::size_t(features.width) * 4;
    std::vector<std::uint8_t> pixels(stride * features.height);
    if (!WebPDecodeRGBAInto(data.data(), data.size(), pixels.data(), pixels.size(),
                            static_cast<int>(stride)))
        damaged("the WebP data cannot be decoded");
    toSrgb.apply(pixels.data(), std::size_t(features.width) * features.height);
    writeUpright(bitmapFd, reporter, pixels.data(), std::uint32_t(features.width),
                 std::uint32_t(features.height), stride, orientation, false);
}
}  // namespace murivex::decoder
