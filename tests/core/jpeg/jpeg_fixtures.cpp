// SPDX-License-Identifier: MIT
#include "jpeg_fixtures.h"

#include <cstdio>
#include <stdexcept>
#include <utility>

#include <jpeglib.h>

#include "support/temp_dir.h"
#include "support/xvfb.h"

namespace jpegtest {

// Builds JPEG test pictures from seeded synthetic pixels and gives tests several ways to decode
// them for comparison. Pixel data goes either through the external cjpeg tool or, for four-channel
// files, straight through libjpeg. The resulting path can then be decoded by djpeg, by libjpeg in
// memory, or by murivex into a BMP. A BMP's bytes go through parseBmp before bmpRowRgb, which
// yields top-down RGB rows laid out like those of decodeRgb. The same size, channel count and seed
// reproduce the same pixels.
std::vector<std::uint8_t> syntheticPixels(int width, int height, int channels, unsigned seed) {
    std::vector<std::uint8_t> out(std::size_t(width) * height * channels);
    std::uint32_t state = seed * 2654435761u + 12345u;
    auto noise = [&state] {
        state = state * 1664525u + 1013904223u;
        return static_cast<int>(state >> 27) - 16;  // -16 .. 15
    };
    std::size_t i = 0;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            for (int c = 0; c < channels; ++c) {
                // Two gradients are summed, steeper downwards for higher channels; the divisor
                // falls back to 1 so a one-pixel side does not divide by zero. Channel 3 can reach
                // 135 / 2 + 240 = 307, hence the clamp below.
                int v = (x * (255 - 40 * c)) / (width > 1 ? width - 1 : 1) / 2 +
                        (y * (90 + 50 * c)) / (height > 1 ? height - 1 : 1);
                // Inverts diagonal runs of 7x5 cells, shifted per channel: at x = 0, y = 0
                // channels 0 and 3 flip, while at x = 7 channel 2 does.
                if (((x / 7) + (y / 5) + c) % 3 == 0) v = 255 - v;  // sharp edges
                v += noise();
                out[i++] = static_cast<std::uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v);
            }
        }
    }
    return out;
}

std::string makeJpegWithCjpeg(const std::string& dir, const std::string& name, int width,
                              int height, bool grey, const std::vector<std::string>& cjpegArgs,
                              unsigned seed) {
    const int channels = grey ? 1 : 3;
    const auto pixels = syntheticPixels(width, height, channels, seed);
    std::string pnm =
        (grey ? "P5\n" : "P6\n") + std::to_string(width) + " " + std::to_string(height) + "\n255\n";
    // The length is passed explicitly because samples may be zero bytes, which would end a C
    // string.
    pnm.append(reinterpret_cast<const char*>(pixels.data()), pixels.size());
    const std::string pnmPath = dir + "/" + name + (grey ? ".pgm" : ".ppm");
    const std::string jpegPath = dir + "/" + name + ".jpg";
    testsupport::writeFile(pnmPath, pnm);
    std::vector<std::string> argv{"cjpeg"};
    // Caller switches must precede the input file, which cjpeg expects last.
    argv.insert(argv.end(), cjpegArgs.begin(), cjpegArgs.end());
    argv.insert(argv.end(), {"-outfile", jpegPath, pnmPath});
    if (testsupport::runProcess(argv, {}, 30000) != 0)
        throw std::runtime_error("cjpeg failed for " + name);
    return jpegPath;
}

std::string makeCmykJpeg(const std::string& dir, const std::string& name, int width, int height,
                         bool ycck, unsigned seed) {
    const std::string path = dir + "/" + name + ".jpg";
    const auto pixels = syntheticPixels(width, height, 4, seed);
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) throw std::runtime_error("cannot write " + path);
    jpeg_compress_struct c{};
    jpeg_error_mgr err{};
    // The error manager has to be in place before the compressor is created, since creation can
    // already report errors.
    c.err = jpeg_std_error(&err);
    jpeg_create_compress(&c);
    jpeg_stdio_dest(&c, f);
    c.image_width = static_cast<JDIMENSION>(width);
    c.image_height = static_cast<JDIMENSION>(height);
    c.input_components = 4;
    c.in_color_space = JCS_CMYK;
    // Defaults depend on in_color_space and also choose a file colour space, so the CMYK or YCCK
    // choice must follow them.
    jpeg_set_defaults(&c);
    jpeg_set_colorspace(&c, ycck ? JCS_YCCK : JCS_CMYK);
    jpeg_set_quality(&c, 90, TRUE);
    jpeg_start_compress(&c, TRUE);
    while (c.next_scanline < c.image_height) {
        JSAMPROW row =
            const_cast<JSAMPROW>(pixels.data() + std::size_t(c.next_scanline) * width * 4);
        jpeg_write_scanlines(&c, &row, 1);
    }
    jpeg_finish_compress(&c);
    jpeg_destroy_compress(&c);
    std::fclose(f);
    return path;
}

namespace {
// Reads four bytes, lowest first, so 36 04 00 00 (hex) gives 1078. Going through uint8_t stops
// bytes of 0x80 and above from sign-extending; the caller ensures that at + 3 is within the
// string.
std::uint32_t le32(const std::string& b, std::size_t at) {
    return std::uint32_t(std::uint8_t(b[at])) | std::uint32_t(std::uint8_t(b[at + 1])) << 8 |
           std::uint32_t(std::uint8_t(b[at + 2])) << 16 |
           std::uint32_t(std::uint8_t(b[at + 3])) << 24;
}
}  // namespace

// Splits a BMP with a 14-byte file header and a 40-byte info header; the 54-byte minimum covers
// every fixed header read below.
Bmp parseBmp(const std::string& bytes) {
    if (bytes.size() < 54 || bytes[0] != 'B' || bytes[1] != 'M')
        throw std::runtime_error("not a BMP");
    Bmp bmp;
    bmp.header = bytes.substr(0, 54);
    bmp.width = le32(bytes, 18);
    bmp.height = le32(bytes, 22);
    bmp.bits = std::uint8_t(bytes[28]) | std::uint8_t(bytes[29]) << 8;
    const std::uint32_t offset = le32(bytes, 10);
    // An 8-bit palette has 256 entries of 4 bytes, directly after the headers.
    if (bmp.bits == 8) bmp.colourTable = bytes.substr(54, 1024);
    const std::size_t size = std::size_t(bmp.rowSize()) * bmp.height;
    if (bytes.size() < offset + size) throw std::runtime_error("BMP cut short");
    bmp.pixels = bytes.substr(offset, size);
    return bmp;
}

// Returns the process result instead of throwing, so the caller must check it. Because extra
// follows "-dct float", a -dct switch in it takes precedence.
int runDjpeg(const std::string& jpeg, const std::string& out,
             const std::vector<std::string>& extra) {
    std::vector<std::string> argv{"djpeg", "-dct", "float"};
    argv.insert(argv.end(), extra.begin(), extra.end());
    argv.insert(argv.end(), {"-bmp", "-outfile", out, jpeg});
    return testsupport::runProcess(argv, {}, 60000);
}

std::vector<std::uint8_t> decodeRgb(const std::string& jpeg, bool blockSmoothing) {
    std::FILE* f = std::fopen(jpeg.c_str(), "rb");
    if (!f) throw std::runtime_error("cannot open " + jpeg);
    jpeg_decompress_struct d{};
    jpeg_error_mgr err{};
    d.err = jpeg_std_error(&err);
    // Silences libjpeg's warnings and trace messages; fatal errors take a different handler.
    err.emit_message = [](j_common_ptr, int) {};
    jpeg_create_decompress(&d);
    jpeg_stdio_src(&d, f);
    jpeg_read_header(&d, TRUE);
    // These settings belong between reading the header, which resets them to defaults, and
    // starting decompression, which fixes them along with the output size.
    d.dct_method = JDCT_FLOAT;
    d.do_block_smoothing = blockSmoothing ? TRUE : FALSE;
    d.out_color_space = JCS_RGB;
    jpeg_start_decompress(&d);
    std::vector<std::uint8_t> out(std::size_t(d.output_width) * d.output_height * 3);
    while (d.output_scanline < d.output_height) {
        JSAMPROW row = out.data() + std::size_t(d.output_scanline) * d.output_width * 3;
        jpeg_read_scanlines(&d, &row, 1);
    }
    jpeg_finish_decompress(&d);
    jpeg_destroy_decompress(&d);
    std::fclose(f);
    return out;
}

// Takes y from the top, although rows are stored bottom-up: with height 10, y = 0 reads stored row
// 9. The caller must keep y below the height.
std::vector<std::uint8_t> bmpRowRgb(const Bmp& bmp, std::uint32_t y) {
    const auto* row = reinterpret_cast<const std::uint8_t*>(bmp.pixels.data()) +
                      std::size_t(bmp.height - 1 - y) * bmp.rowSize();
    const auto* table = reinterpret_cast<const std::uint8_t*>(bmp.colourTable.data());
    std::vector<std::uint8_t> rgb(std::size_t(bmp.width) * 3);
    for (std::uint32_t x = 0; x < bmp.width; ++x) {
        // Palette entries take 4 bytes and direct pixels 3, both in blue, green, red order, so
        // index 5 starts at table byte 20. Depths other than 8 are read as 24-bit.
        const std::uint8_t* bgr = bmp.bits == 8 ? table + 4 * row[x] : row + 3 * x;
        rgb[3 * x] = bgr[2];
        rgb[3 * x + 1] = bgr[1];
        rgb[3 * x + 2] = bgr[0];
    }
    return rgb;
}

void convertJpegToBmp(const std::string& jpeg, const std::string& bmp,
                      murivex::DecodeRequest request) {
    request.jpegOnly = true;
    convertPictureToBmp(jpeg, bmp, std::move(request));
}

// Overwrites the request's picture and bitmap paths but leaves its other fields, including
// jpegOnly, as the caller set them.
void convertPictureToBmp(const std::string& picture, const std::string& bmp,
                         murivex::DecodeRequest request) {
    request.picture = picture;
    request.bitmap = bmp;
    murivex::decodePicture(request);
}

}  // namespace jpegtest
