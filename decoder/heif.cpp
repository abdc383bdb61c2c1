// SPDX-License-Identifier: MIT
// HEIF, HEIC and AVIF through libheif 1.15 (its HEVC and AV1 decoders), not linked: only
// its header is used, for the types. loadHeifLibrary() opens libheif.so.1 with dlopen when
// a picture needs it, before the sandbox closes (its decoders start threads of their own,
// which the sandbox then allows). The file is read whole; libheif applies the picture's
// rotation and mirroring, and its ICC profile is turned into sRGB.
#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <libheif/heif.h>

#include "decoder/bitmap_writer.h"
#include "decoder/colour.h"
#include "decoder/formats.h"
#include "decoder/loaded_library.h"
#include "decoder/protocol.h"

namespace murivex::decoder {
namespace {

struct Heif {
    MURIVEX_LOADED(heif_context_alloc);
    MURIVEX_LOADED(heif_context_free);
    MURIVEX_LOADED(heif_context_read_from_memory_without_copy);
    MURIVEX_LOADED(heif_context_get_primary_image_handle);
    MURIVEX_LOADED(heif_image_handle_get_width);
    MURIVEX_LOADED(heif_image_handle_get_height);
    MURIVEX_LOADED(heif_image_handle_release);
    MURIVEX_LOADED(heif_image_handle_get_color_profile_type);
    MURIVEX_LOADED(heif_image_handle_get_raw_color_profile_size);
    MURIVEX_LOADED(heif_image_handle_get_raw_color_profile);
    MURIVEX_LOADED(heif_image_handle_get_nclx_color_profile);
    MURIVEX_LOADED(heif_nclx_color_profile_free);
    MURIVEX_LOADED(heif_decode_image);
    MURIVEX_LOADED(heif_image_get_width);
    MURIVEX_LOADED(heif_image_get_height);
    MURIVEX_LOADED(heif_image_get_plane_readonly);
    MURIVEX_LOADED(heif_image_release);
} heif;

std::unique_ptr<ToSrgb> colourConversion(const heif_image_handle* handle) {
    const heif_color_profile_type profile = heif.heif_image_handle_get_color_profile_type(handle);
    if (profile == heif_color_profile_type_prof || profile == heif_color_profile_type_rICC) {
        std::vector<std::uint8_t> icc(heif.heif_image_handle_get_raw_color_profile_size(handle));
        if (icc.empty() ||
            heif.heif_image_handle_get_raw_color_profile(handle, icc.data()).code != heif_error_Ok)
            icc.clear();
        return std::make_unique<ToSrgb>(icc.data(), icc.size());
    }
    if (profile != heif_color_profile_type_nclx) return std::make_unique<ToSrgb>(nullptr, 0);
    heif_color_profile_nclx* nclx = nullptr;
    // libheif hands over the box it has filled even when it then refuses a value in it
    // (primaries of no number it knows): it is ours to free either way.
    if (heif.heif_image_handle_get_nclx_color_profile(handle, &nclx).code != heif_error_Ok) {
        if (nclx) heif.heif_nclx_color_profile_free(nclx);
        return std::make_unique<ToSrgb>(nullptr, 0);
    }
    if (!nclx) return std::make_unique<ToSrgb>(nullptr, 0);
    const Chromaticities primaries{nclx->color_primary_red_x,   nclx->color_primary_red_y,
                                   nclx->color_primary_green_x, nclx->color_primary_green_y,
                                   nclx->color_primary_blue_x,  nclx->color_primary_blue_y,
                                   nclx->color_primary_white_x, nclx->color_primary_white_y};
    const int transfer = nclx->transfer_characteristics;
    heif.heif_nclx_color_profile_free(nclx);
    return std::make_unique<ToSrgb>(primaries, transfer);
}

}  // namespace

bool loadHeifLibrary(std::string* why) {
    void* lib = openLibrary("libheif.so.1", "libheif", why);
    return lib && MURIVEX_FIND(lib, heif, heif_context_alloc) &&
           MURIVEX_FIND(lib, heif, heif_context_free) &&
           MURIVEX_FIND(lib, heif, heif_context_read_from_memory_without_copy) &&
           MURIVEX_FIND(lib, heif, heif_context_get_primary_image_handle) &&
           MURIVEX_FIND(lib, heif, heif_image_handle_get_width) &&
           MURIVEX_FIND(lib, heif, heif_image_handle_get_height) &&
           MURIVEX_FIND(lib, heif, heif_image_handle_release) &&
           MURIVEX_FIND(lib, heif, heif_image_handle_get_color_profile_type) &&
           MURIVEX_FIND(lib, heif, heif_image_handle_get_raw_color_profile_size) &&
           MURIVEX_FIND(lib, heif, heif_image_handle_get_raw_color_profile) &&
           MURIVEX_FIND(lib, heif, heif_image_handle_get_nclx_color_profile) &&
           MURIVEX_FIND(lib, heif, heif_nclx_color_profile_free) &&
           MURIVEX_FIND(lib, heif, heif_decode_image) &&
           MURIVEX_FIND(lib, heif, heif_image_get_width) &&
           MURIVEX_FIND(lib, heif, heif_image_get_height) &&
           MURIVEX_FIND(lib, heif, heif_image_get_plane_readonly) &&
           MURIVEX_FIND(lib, heif, heif_image_release);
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
    // An ICC profile ("prof" or "rICC"), or else the primaries and transfer of the nclx
    // box (Display P3, BT.2020); libheif has turned YCbCr into RGB by the nclx matrix
    // already, and applied the picture's rotation and mirroring (irot, imir).
    const std::unique_ptr<ToSrgb> toSrgb = colourConversion(o.handle);
    BitmapWriter out(bitmapFd, reporter, std::uint32_t(w), std::uint32_t(h));
    out.start();
    std::vector<std::uint8_t> row(std::size_t(w) * 4);
    for (int y = 0; y < h; ++y) {
        const std::uint8_t* p = pixels + std::size_t(y) * std::size_t(stride);
        if (*toSrgb) {
            std::memcpy(row.data(), p, row.size());
            toSrgb->apply(row.data(), std::size_t(w));
            p = row.data();
        }
        out.putRgba(p);
    }
    out.finish();
}

}  // namespace murivex::decoder
