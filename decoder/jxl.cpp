// SPDX-License-Identifier: MIT
// JPEG XL through libjxl 0.7, not linked: only its header is used, for the types.
// loadJxlLibrary() opens libjxl.so.0.7 with dlopen when a picture needs it, before the
// sandbox closes. The file is read whole; the first frame, upright (libjxl applies its
// orientation), in sRGB; a picture whose decoding would not fit the decoder's memory is
// refused on its header.
#include <cstdint>
#include <string>
#include <vector>

#include <jxl/decode.h>

#include "decoder/bitmap_writer.h"
#include "decoder/colour.h"
#include "decoder/formats.h"
#include "decoder/loaded_library.h"
#include "decoder/protocol.h"

namespace murivex::decoder {
namespace {

struct Jxl {
    MURIVEX_LOADED(JxlDecoderCreate);
    MURIVEX_LOADED(JxlDecoderDestroy);
    MURIVEX_LOADED(JxlDecoderSubscribeEvents);
    MURIVEX_LOADED(JxlDecoderSetInput);
    MURIVEX_LOADED(JxlDecoderCloseInput);
    MURIVEX_LOADED(JxlDecoderProcessInput);
    MURIVEX_LOADED(JxlDecoderGetBasicInfo);
    MURIVEX_LOADED(JxlDecoderImageOutBufferSize);
    MURIVEX_LOADED(JxlDecoderSetImageOutBuffer);
    MURIVEX_LOADED(JxlDecoderSetPreferredColorProfile);
    MURIVEX_LOADED(JxlDecoderGetColorAsEncodedProfile);
    MURIVEX_LOADED(JxlDecoderGetICCProfileSize);
    MURIVEX_LOADED(JxlDecoderGetColorAsICCProfile);
} jxl;

}  // namespace

bool loadJxlLibrary(std::string* why) {
    void* lib = openLibrary("libjxl.so.0.7", "libjxl", why);
    return lib && MURIVEX_FIND(lib, jxl, JxlDecoderCreate) &&
           MURIVEX_FIND(lib, jxl, JxlDecoderDestroy) &&
           MURIVEX_FIND(lib, jxl, JxlDecoderSubscribeEvents) &&
           MURIVEX_FIND(lib, jxl, JxlDecoderSetInput) &&
           MURIVEX_FIND(lib, jxl, JxlDecoderCloseInput) &&
           MURIVEX_FIND(lib, jxl, JxlDecoderProcessInput) &&
           MURIVEX_FIND(lib, jxl, JxlDecoderGetBasicInfo) &&
           MURIVEX_FIND(lib, jxl, JxlDecoderImageOutBufferSize) &&
           MURIVEX_FIND(lib, jxl, JxlDecoderSetImageOutBuffer) &&
           MURIVEX_FIND(lib, jxl, JxlDecoderSetPreferredColorProfile) &&
           MURIVEX_FIND(lib, jxl, JxlDecoderGetColorAsEncodedProfile) &&
           MURIVEX_FIND(lib, jxl, JxlDecoderGetICCProfileSize) &&
           MURIVEX_FIND(lib, jxl, JxlDecoderGetColorAsICCProfile);
}

namespace {

// libjxl 0.7 ends the process (JXL_CHECK, an illegal instruction) when an allocation
// fails, so a picture its memory cannot hold is refused on its header instead. What it
// takes beyond our RGBA buffer (4 bytes a pixel), measured at its peak of address space
// on 4096^2 and 8192^2 pictures, a pixel and channel: 4 bytes lossless (modular), under
// 1 lossy (VarDCT), 7 to 8.3 lossy modular and VarDCT with alpha. The header does not
// tell these apart: 9 is above each. (A lossy picture without alpha is refused from about
// 100 megapixels, though it would fit up to about 400.)
constexpr std::uint64_t kJxlBytesPerPixelAndChannel = 9;
// The libraries and the heap beside the picture's buffers.
constexpr std::uint64_t kJxlHeadroom = 128ull << 20;

void checkJxlMemory(const JxlBasicInfo& info, std::uint64_t fileBytes) {
    const std::uint64_t pixels = std::uint64_t(info.xsize) * info.ysize;
    const std::uint64_t channels = info.num_color_channels + info.num_extra_channels;
    const std::uint64_t need = pixels * (4 + kJxlBytesPerPixelAndChannel * channels);
    if (need + fileBytes + kJxlHeadroom > kAddressSpace)
        throw DecodeError{kErrorMemory, std::to_string(info.xsize) + " x " +
                                            std::to_string(info.ysize) + " in JPEG XL: about " +
                                            std::to_string(need >> 20) +
                                            " MiB, more than the decoder's " +
                                            std::to_string(kAddressSpace >> 20) + " MiB"};
}

bool isSrgb(const JxlColorEncoding& c) {
    return (c.color_space == JXL_COLOR_SPACE_RGB || c.color_space == JXL_COLOR_SPACE_GRAY) &&
           c.white_point == JXL_WHITE_POINT_D65 &&
           (c.color_space == JXL_COLOR_SPACE_GRAY || c.primaries == JXL_PRIMARIES_SRGB) &&
           c.transfer_function == JXL_TRANSFER_FUNCTION_SRGB;
}

// The pixels in sRGB: a lossy picture (XYB inside) is given in sRGB by libjxl itself;
// one kept in its own colours (lossless, or an ICC profile of its own) is given in them,
// and their profile is returned to be converted (none when they are sRGB already).
std::vector<std::uint8_t> jxlProfileToConvert(JxlDecoder* dec, const JxlBasicInfo& info) {
    if (!info.uses_original_profile) {
        JxlColorEncoding srgb{};
        srgb.color_space =
            info.num_color_channels == 1 ? JXL_COLOR_SPACE_GRAY : JXL_COLOR_SPACE_RGB;
        srgb.white_point = JXL_WHITE_POINT_D65;
        srgb.primaries = JXL_PRIMARIES_SRGB;
        srgb.transfer_function = JXL_TRANSFER_FUNCTION_SRGB;
        srgb.rendering_intent = JXL_RENDERING_INTENT_PERCEPTUAL;
        jxl.JxlDecoderSetPreferredColorProfile(dec, &srgb);
    }
    JxlColorEncoding data{};
    if (jxl.JxlDecoderGetColorAsEncodedProfile(dec, nullptr, JXL_COLOR_PROFILE_TARGET_DATA,
                                               &data) == JXL_DEC_SUCCESS &&
        isSrgb(data))
        return {};
    std::size_t size = 0;
    if (jxl.JxlDecoderGetICCProfileSize(dec, nullptr, JXL_COLOR_PROFILE_TARGET_DATA, &size) !=
            JXL_DEC_SUCCESS ||
        size == 0)
        return {};
    std::vector<std::uint8_t> icc(size);
    if (jxl.JxlDecoderGetColorAsICCProfile(dec, nullptr, JXL_COLOR_PROFILE_TARGET_DATA, icc.data(),
                                           size) != JXL_DEC_SUCCESS)
        return {};
    return icc;
}

}  // namespace

void decodeJxl(int pictureFd, int bitmapFd, Reporter& reporter) {
    if (!jxl.JxlDecoderCreate)
        throw DecodeError{kErrorUnsupported, "JPEG XL: libjxl is not loaded"};
    const std::vector<std::uint8_t> data = readWholePicture(pictureFd);
    struct Owned {
        JxlDecoder* dec = nullptr;
        ~Owned() {
            if (dec) jxl.JxlDecoderDestroy(dec);
        }
    } o;
    o.dec = jxl.JxlDecoderCreate(nullptr);
    if (!o.dec) throw DecodeError{kErrorMemory, {}};
    if (jxl.JxlDecoderSubscribeEvents(o.dec, JXL_DEC_BASIC_INFO | JXL_DEC_COLOR_ENCODING |
                                                 JXL_DEC_FULL_IMAGE) != JXL_DEC_SUCCESS ||
        jxl.JxlDecoderSetInput(o.dec, data.data(), data.size()) != JXL_DEC_SUCCESS)
        damaged("the JPEG XL decoder cannot start");
    jxl.JxlDecoderCloseInput(o.dec);
    const JxlPixelFormat format{4, JXL_TYPE_UINT8, JXL_NATIVE_ENDIAN, 0};
    JxlBasicInfo info{};
    std::uint32_t w = 0, h = 0;
    std::vector<std::uint8_t> pixels;
    std::vector<std::uint8_t> icc;
    for (;;) {
        const JxlDecoderStatus status = jxl.JxlDecoderProcessInput(o.dec);
        if (status == JXL_DEC_ERROR) damaged("the JPEG XL data cannot be decoded");
        if (status == JXL_DEC_NEED_MORE_INPUT) damaged("the file ends early");
        if (status == JXL_DEC_BASIC_INFO) {
            if (jxl.JxlDecoderGetBasicInfo(o.dec, &info) != JXL_DEC_SUCCESS)
                damaged("no JPEG XL header");
            // Orientations 5 to 8 swap the sides.
            const bool swapped = info.orientation >= JXL_ORIENT_TRANSPOSE;
            w = swapped ? info.ysize : info.xsize;
            h = swapped ? info.xsize : info.ysize;
            checkPictureSize(w, h);
            checkJxlMemory(info, data.size());
        } else if (status == JXL_DEC_COLOR_ENCODING) {
            icc = jxlProfileToConvert(o.dec, info);
        } else if (status == JXL_DEC_NEED_IMAGE_OUT_BUFFER) {
            std::size_t size = 0;
            if (jxl.JxlDecoderImageOutBufferSize(o.dec, &format, &size) != JXL_DEC_SUCCESS ||
                size != std::size_t(w) * h * 4)
                damaged("an unexpected JPEG XL frame size");
            pixels.resize(size);
            if (jxl.JxlDecoderSetImageOutBuffer(o.dec, &format, pixels.data(), size) !=
                JXL_DEC_SUCCESS)
                damaged("the JPEG XL decoder refused the buffer");
        } else if (status == JXL_DEC_FULL_IMAGE) {
            break;  // the first frame of an animation is enough
        } else if (status == JXL_DEC_SUCCESS) {
            damaged("the JPEG XL file has no picture");
        }
    }
    ToSrgb(icc.data(), icc.size()).apply(pixels.data(), std::size_t(w) * h);
    BitmapWriter out(bitmapFd, reporter, w, h);
    out.start();
    for (std::uint32_t y = 0; y < h; ++y) out.putRgba(pixels.data() + std::size_t(y) * w * 4);
    out.finish();
}

}  // namespace murivex::decoder
