// SPDX-License-Identifier: MIT
// TIFF through libtiff's RGBA interface, linked: the first page, upright by its
// Orientation tag, its ICC profile (RGB, grey or CMYK) turned into sRGB. The declared size is
// refused over the limits before anything is allocated.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include <tiffio.h>

#include "decoder/bitmap_writer.h"
#include "decoder/colour.h"
#include "decoder/formats.h"
#include "decoder/io.h"
#include "decoder/orientation.h"
#include "decoder/protocol.h"

namespace murivex::decoder {
namespace {

struct TiffMessages {
    static thread_local std::string last;
    static void handler(const char*, const char* format, va_list args) {
        char text[512];
        std::vsnprintf(text, sizeof text, format, args);
        last = text;
    }
    static void ignore(const char*, const char*, va_list) {}
};
thread_local std::string TiffMessages::last;

tmsize_t tiffRead(thandle_t h, void* data, tmsize_t size) {
    return static_cast<tmsize_t>(
        readUpTo(static_cast<int>(reinterpret_cast<std::intptr_t>(h)), data, std::size_t(size)));
}
tmsize_t tiffWrite(thandle_t, void*, tmsize_t) {
    return -1;
}
toff_t tiffSeek(thandle_t h, toff_t offset, int whence) {
    return static_cast<toff_t>(::lseek(static_cast<int>(reinterpret_cast<std::intptr_t>(h)),
                                       static_cast<off_t>(offset), whence));
}
int tiffClose(thandle_t) {
    return 0;
}
toff_t tiffSize(thandle_t h) {
    struct stat st {};
    return ::fstat(static_cast<int>(reinterpret_cast<std::intptr_t>(h)), &st) == 0
               ? static_cast<toff_t>(st.st_size)
               : 0;
}
int tiffMap(thandle_t, void**, toff_t*) {
    return 0;
}
void tiffUnmap(thandle_t, void*, toff_t) {}

// Four 8-bit CMYK samples a pixel, interleaved, in strips: rows read as stored.
bool plainCmyk(TIFF* tif, std::uint32_t width) {
    std::uint16_t photometric = 0, samples = 0, bits = 0, planar = 0, inks = 0;
    TIFFGetFieldDefaulted(tif, TIFFTAG_PHOTOMETRIC, &photometric);
    TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &samples);
    TIFFGetFieldDefaulted(tif, TIFFTAG_BITSPERSAMPLE, &bits);
    TIFFGetFieldDefaulted(tif, TIFFTAG_PLANARCONFIG, &planar);
    TIFFGetFieldDefaulted(tif, TIFFTAG_INKSET, &inks);
    return photometric == PHOTOMETRIC_SEPARATED && samples == 4 && bits == 8 &&
           planar == PLANARCONFIG_CONTIG && inks == INKSET_CMYK && !TIFFIsTiled(tif) &&
           TIFFScanlineSize(tif) == tmsize_t(4) * tmsize_t(width);
}

}  // namespace

void decodeTiff(int fd, int bitmapFd, Reporter& reporter) {
    TIFFSetErrorHandler(TiffMessages::handler);
    TIFFSetWarningHandler(TiffMessages::ignore);
    TiffMessages::last.clear();
    if (::lseek(fd, 0, SEEK_SET) != 0) damaged("cannot read the file");
    TIFF* tif =
        TIFFClientOpen("picture", "rm", reinterpret_cast<thandle_t>(std::intptr_t(fd)), tiffRead,
                       tiffWrite, tiffSeek, tiffClose, tiffSize, tiffMap, tiffUnmap);
    if (!tif) damaged(TiffMessages::last.empty() ? "not a TIFF file" : TiffMessages::last);
    std::unique_ptr<TIFF, void (*)(TIFF*)> closeIt(tif, TIFFClose);
    std::uint32_t w = 0, h = 0;
    TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &w);
    TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &h);
    checkPictureSize(w, h);
    char why[1024] = {};
    if (!TIFFRGBAImageOK(tif, why))
        throw DecodeError{kErrorUnsupported, std::string("TIFF: ") + why};
    // libtiff turns the rows only by mirroring: it takes 5 to 8 for 1 to 4, sides
    // unswapped. Asked for the orientation the file has, it gives the rows as stored,
    // which are turned here.
    std::uint16_t orientation = ORIENTATION_TOPLEFT;
    TIFFGetFieldDefaulted(tif, TIFFTAG_ORIENTATION, &orientation);
    if (orientation < ORIENTATION_TOPLEFT || orientation > ORIENTATION_LEFTBOT)
        orientation = ORIENTATION_TOPLEFT;
    std::uint32_t iccSize = 0;
    void* iccData = nullptr;
    if (!TIFFGetField(tif, TIFFTAG_ICCPROFILE, &iccSize, &iccData)) iccData = nullptr;
    const auto* icc = static_cast<const std::uint8_t*>(iccData);
    std::vector<std::uint32_t> raster(std::size_t(w) * h);
    auto* rgba = reinterpret_cast<std::uint8_t*>(raster.data());
    if (profileData(icc, iccSize) == ProfileData::Cmyk && plainCmyk(tif, w)) {
        // CMYK through its profile, from the samples (libtiff's RGBA has the naive rule).
        const CmykToSrgb toSrgb(icc, iccSize, false);
        std::vector<std::uint8_t> row(std::size_t(w) * 4);
        for (std::uint32_t y = 0; y < h; ++y) {
            if (TIFFReadScanline(tif, row.data(), y, 0) != 1)
                damaged(TiffMessages::last.empty() ? "the TIFF data cannot be decoded"
                                                   : TiffMessages::last);
            toSrgb.apply(row.data(), rgba + std::size_t(y) * w * 4, w);
        }
    } else {
        // libtiff gives premultiplied R, G, B, A in memory order (unassociated alpha too).
        if (!TIFFReadRGBAImageOriented(tif, w, h, raster.data(), orientation, 0))
            damaged(TiffMessages::last.empty() ? "the TIFF data cannot be decoded"
                                               : TiffMessages::last);
        // An RGB or grey picture's colour profile (libtiff turns YCbCr and the like into
        // RGB first; the conversion of premultiplied colours is exact where they are
        // opaque).
        ToSrgb(icc, iccSize).apply(rgba, raster.size());
    }
    writeUpright(bitmapFd, reporter, reinterpret_cast<const std::uint8_t*>(raster.data()), w, h,
                 std::size_t(w) * 4, orientation, true);
}
}  // namespace murivex::decoder
