// SPDX-License-Identifier: MIT
#include "decoder/loaded_formats.h"

#include <dlfcn.h>
#include <unistd.h>

#include <cstring>
#include <vector>

#include <jxl/decode.h>
#include <libheif/heif.h>

#include "decoder/bitmap_writer.h"
#include "decoder/io.h"
#include "decoder/protocol.h"

namespace murivex::decoder {

std::vector<std::uint8_t> readWholePicture(int fd);  // formats.cpp

namespace {

[[noreturn]] void damaged(std::string text) {
    throw DecodeError{kErrorDamaged, std::move(text)};
}

// A function of a loaded library, typed as its header declares it.
#define MURIVEX_LOADED(name) decltype(&::name) name = nullptr

struct Heif {
    MURIVEX_LOADED(heif_context_alloc);
    MURIVEX_LOADED(heif_context_free);
    MURIVEX_LOADED(heif_context_read_from_memory_without_copy);
    MURIVEX_LOADED(heif_context_get_primary_image_handle);
    MURIVEX_LOADED(heif_image_handle_get_width);
    MURIVEX_LOADED(heif_image_handle_get_height);
    MURIVEX_LOADED(heif_image_handle_release);
    MURIVEX_LOADED(heif_decode_image);
    MURIVEX_LOADED(heif_image_get_width);
    MURIVEX_LOADED(heif_image_get_height);
    MURIVEX_LOADED(heif_image_get_plane_readonly);
    MURIVEX_LOADED(heif_image_release);
} heif;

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
} jxl;

template <typename F>
bool find(void* library, const char* name, F& function, std::string* why) {
    function = reinterpret_cast<F>(::dlsym(library, name));
    if (!function) *why = std::string("no ") + name + " in the library";
    return function != nullptr;
}

#define MURIVEX_FIND(lib, table, name) find(lib, #name, table.name, why)

}  // namespace

LoadedFormat loadedFormatFor(int pictureFd) {
    std::uint8_t p[16] = {};
    const ssize_t n = ::pread(pictureFd, p, sizeof p, 0);
    if (n >= 2 && p[0] == 0xFF && p[1] == 0x0A) return LoadedFormat::jxl;
    if (n >= 12 && std::memcmp(p, "\0\0\0\x0CJXL \r\n\x87\n", 12) == 0) return LoadedFormat::jxl;
    if (n >= 12 && std::memcmp(p + 4, "ftyp", 4) == 0) return LoadedFormat::heif;
    return LoadedFormat::none;
}

bool formatUsesThreads(LoadedFormat format) {
    return format == LoadedFormat::heif;
}

bool loadFormatLibrary(LoadedFormat format, std::string* why) {
    if (format == LoadedFormat::heif) {
        void* lib = ::dlopen("libheif.so.1", RTLD_NOW | RTLD_LOCAL);
        if (!lib) {
            *why = "libheif is not installed";
            return false;
        }
        return MURIVEX_FIND(lib, heif, heif_context_alloc) &&
               MURIVEX_FIND(lib, heif, heif_context_free) &&
               MURIVEX_FIND(lib, heif, heif_context_read_from_memory_without_copy) &&
               MURIVEX_FIND(lib, heif, heif_context_get_primary_image_handle) &&
               MURIVEX_FIND(lib, heif, heif_image_handle_get_width) &&
               MURIVEX_FIND(lib, heif, heif_image_handle_get_height) &&
               MURIVEX_FIND(lib, heif, heif_image_handle_release) &&
               MURIVEX_FIND(lib, heif, heif_decode_image) &&
               MURIVEX_FIND(lib, heif, heif_image_get_width) &&
               MURIVEX_FIND(lib, heif, heif_image_get_height) &&
               MURIVEX_FIND(lib, heif, heif_image_get_plane_readonly) &&
               MURIVEX_FIND(lib, heif, heif_image_release);
    }
    if (format == LoadedFormat::jxl) {
        void* lib = ::dlopen("libjxl.so.0.7", RTLD_NOW | RTLD_LOCAL);
        if (!lib) {
            *why = "libjxl is not installed";
            return false;
        }
        return MURIVEX_FIND(lib, jxl, JxlDecoderCreate) &&
               MURIVEX_FIND(lib, jxl, JxlDecoderDestroy) &&
               MURIVEX_FIND(lib, jxl, JxlDecoderSubscribeEvents) &&
               MURIVEX_FIND(lib, jxl, JxlDecoderSetInput) &&
               MURIVEX_FIND(lib, jxl, JxlDecoderCloseInput) &&
               MURIVEX_FIND(lib, jxl, JxlDecoderProcessInput) &&
               MURIVEX_FIND(lib, jxl, JxlDecoderGetBasicInfo) &&
               MURIVEX_FIND(lib, jxl, JxlDecoderImageOutBufferSize) &&
               MURIVEX_FIND(lib, jxl, JxlDecoderSetImageOutBuffer);
    }
    return true;
}

void decodeHeif(int pictureFd, int bitmapFd, Reporter& reporter) {
    if (!heif.heif_context_alloc)
        throw DecodeError{kErrorUnsupported, "HEIF: libheif is not loaded"};
    const std::vector<std::uint8_t> data = readWholePicture(pictureFd);
    struct Owned {
        heif_context* ctx = nullptr;
        heif_image_handle* handle = nullptr;
        heif_image* image = nullptr;
        ~Owned() {
            if (image) heif.heif_image_release(image);
            if (handle) heif.heif_image_handle_release(handle);
            if (ctx) heif.heif_context_free(ctx);
        }
    } o;
    o.ctx = heif.heif_context_alloc();
    if (!o.ctx) throw DecodeError{kErrorMemory, {}};
    heif_error e =
        heif.heif_context_read_from_memory_without_copy(o.ctx, data.data(), data.size(), nullptr);
    if (e.code != heif_error_Ok) damaged(e.message ? e.message : "not a HEIF file");
    e = heif.heif_context_get_primary_image_handle(o.ctx, &o.handle);
    if (e.code != heif_error_Ok) damaged(e.message ? e.message : "no primary picture");
    checkPictureSize(std::uint64_t(std::max(heif.heif_image_handle_get_width(o.handle), 0)),
                     std::uint64_t(std::max(heif.heif_image_handle_get_height(o.handle), 0)));
    e = heif.heif_decode_image(o.handle, &o.image, heif_colorspace_RGB,
                               heif_chroma_interleaved_RGBA, nullptr);
    if (e.code != heif_error_Ok) {
        if (e.code == heif_error_Unsupported_feature || e.code == heif_error_Unsupported_filetype)
            throw DecodeError{kErrorUnsupported, e.message ? e.message : "HEIF"};
        damaged(e.message ? e.message : "the HEIF data cannot be decoded");
    }
    const int w = heif.heif_image_get_width(o.image, heif_channel_interleaved);
    const int h = heif.heif_image_get_height(o.image, heif_channel_interleaved);
    int stride = 0;
    const std::uint8_t* pixels =
        heif.heif_image_get_plane_readonly(o.image, heif_channel_interleaved, &stride);
    if (!pixels || w <= 0 || h <= 0) damaged("the HEIF picture has no pixels");
    BitmapWriter out(bitmapFd, reporter, std::uint32_t(w), std::uint32_t(h));
    out.start();
    for (int y = 0; y < h; ++y) out.putRgba(pixels + std::size_t(y) * std::size_t(stride));
    out.finish();
}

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
    if (jxl.JxlDecoderSubscribeEvents(o.dec, JXL_DEC_BASIC_INFO | JXL_DEC_FULL_IMAGE) !=
            JXL_DEC_SUCCESS ||
        jxl.JxlDecoderSetInput(o.dec, data.data(), data.size()) != JXL_DEC_SUCCESS)
        damaged("the JPEG XL decoder cannot start");
    jxl.JxlDecoderCloseInput(o.dec);
    const JxlPixelFormat format{4, JXL_TYPE_UINT8, JXL_NATIVE_ENDIAN, 0};
    JxlBasicInfo info{};
    std::uint32_t w = 0, h = 0;
    std::vector<std::uint8_t> pixels;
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
    BitmapWriter out(bitmapFd, reporter, w, h);
    out.start();
    for (std::uint32_t y = 0; y < h; ++y) out.putRgba(pixels.data() + std::size_t(y) * w * 4);
    out.finish();
}

}  // namespace murivex::decoder
