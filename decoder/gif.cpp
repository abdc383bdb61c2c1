// SPDX-License-Identifier: MIT
// GIF through giflib, linked: the first frame only (an animation's frame count costs
// nothing), on a transparent, so black, canvas of the logical screen's size. The screen's
// size is refused over the limits before anything is allocated.
#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include <gif_lib.h>

#include "decoder/bitmap_writer.h"
#include "decoder/formats.h"
#include "decoder/io.h"
#include "decoder/protocol.h"

namespace murivex::decoder {
namespace {

// Reads GIF records through giflib until the first image, decodes that frame into a buffer of
// palette indices, then lays it row by row on the canvas for BitmapWriter. giflib pulls its bytes
// through a callback that finds the descriptor behind UserData and reports a failed read as 0
// bytes. A giflib error becomes a DecodeError by way of gifError() and damaged(), and the open
// handle is closed on each way out.
int gifRead(GifFileType* gif, GifByteType* data, int size) {
    const long long n = readUpTo(*static_cast<int*>(gif->UserData), data, std::size_t(size));
    return n < 0 ? 0 : static_cast<int>(n);
}

std::string gifError(int code) {
    const char* text = GifErrorString(code);
    return text ? text : "GIF error " + std::to_string(code);
}

}  // namespace

// The first frame, on a transparent (so black) canvas of the logical screen's size.
void decodeGif(int fd, int bitmapFd, Reporter& reporter) {
    // Its address is what giflib keeps for the callback, so it must outlive the handle; closeIt is
    // declared later and therefore runs first.
    int fdCopy = fd;
    int error = 0;
    GifFileType* gif = DGifOpen(&fdCopy, gifRead, &error);
    if (!gif) damaged(gifError(error));
    std::unique_ptr<GifFileType, void (*)(GifFileType*)> closeIt(gif, [](GifFileType* g) {
        int e = 0;
        DGifCloseFile(g, &e);
    });
    const std::uint32_t width = gif->SWidth, height = gif->SHeight;
    checkPictureSize(width, height);
    // No byte index equals -1, so until an extension names a transparent colour, nothing is
    // skipped for it.
    int transparent = -1;
    for (;;) {
        GifRecordType type;
        if (DGifGetRecordType(gif, &type) == GIF_ERROR) damaged(gifError(gif->Error));
        if (type == TERMINATE_RECORD_TYPE) damaged("the GIF file has no picture");
        if (type == EXTENSION_RECORD_TYPE) {
            int code = 0;
            GifByteType* ext = nullptr;
            if (DGifGetExtension(gif, &code, &ext) == GIF_ERROR) damaged(gifError(gif->Error));
            if (code == GRAPHICS_EXT_FUNC_CODE && ext && ext[0] >= 4) {
                GraphicsControlBlock gcb;
                DGifExtensionToGCB(ext[0], ext + 1, &gcb);
                transparent = gcb.TransparentColor;
            }
            // Reads the extension to its end, where ext becomes null; stopping early would leave
            // the reader inside it.
            while (ext) {
                if (DGifGetExtensionNext(gif, &ext) == GIF_ERROR) damaged(gifError(gif->Error));
            }
            continue;
        }
        if (type != IMAGE_DESC_RECORD_TYPE) continue;
        if (DGifGetImageDesc(gif) == GIF_ERROR) damaged(gifError(gif->Error));
        const GifImageDesc& d = gif->Image;
        // The frame's own table wins; the shared one is the fallback, and either may be absent.
        const ColorMapObject* map = d.ColorMap ? d.ColorMap : gif->SColorMap;
        if (!map) damaged("the GIF file has no colour table");
        // Frame and screen sizes are independent, so the buffer for the indices needs its own
        // limit. The product is taken in 64 bits to keep it from overflowing.
        if (d.Width <= 0 || d.Height <= 0 || std::uint64_t(d.Width) * d.Height > kMaxPixels)
            damaged("a frame of no or too many pixels");
        std::vector<GifPixelType> indices(std::size_t(d.Width) * d.Height);
        if (d.Interlace) {
            // Start row and step of each interlace pass. A frame 6 rows high arrives as row 0,
            // then 4, then 2, then 1, 3 and 5.
            static const int start[] = {0, 4, 2, 1}, step[] = {8, 8, 4, 2};
            for (int pass = 0; pass < 4; ++pass)
                for (int y = start[pass]; y < d.Height; y += step[pass])
                    if (DGifGetLine(gif, indices.data() + std::size_t(y) * d.Width, d.Width) ==
                        GIF_ERROR)
                        damaged(gifError(gif->Error));
        } else {
            for (int y = 0; y < d.Height; ++y)
                if (DGifGetLine(gif, indices.data() + std::size_t(y) * d.Width, d.Width) ==
                    GIF_ERROR)
                    damaged(gifError(gif->Error));
        }
        // Created after the last line is decoded, so a broken frame fails before output begins.
        BitmapWriter out(bitmapFd, reporter, width, height);
        out.start();
        std::vector<std::uint8_t> row(std::size_t(width) * 4);
        for (std::uint32_t y = 0; y < height; ++y) {
            // The row buffer is reused, so it is cleared first; otherwise pixels of the row above
            // would show where the frame has none.
            std::fill(row.begin(), row.end(), 0);
            // Signed, because rows above the frame give a negative number: with Top 3, canvas row
            // 1 gives -2.
            const long fy = long(y) - d.Top;
            if (fy >= 0 && fy < d.Height) {
                for (int fx = 0; fx < d.Width; ++fx) {
                    const long x = long(d.Left) + fx;
                    // Clips what lies outside the canvas, which would be written past the row
                    // buffer.
                    if (x < 0 || x >= long(width)) continue;
                    const int i = indices[std::size_t(fy) * d.Width + fx];
                    // Leaves the cleared pixel in place, and keeps an index past the table from
                    // being looked up.
                    if (i == transparent || i >= map->ColorCount) continue;
                    std::uint8_t* p = row.data() + std::size_t(x) * 4;
                    p[0] = map->Colors[i].Red;
                    p[1] = map->Colors[i].Green;
                    p[2] = map->Colors[i].Blue;
                    p[3] = 0xFF;
                }
            }
            out.putRgba(row.data());
        }
        out.finish();
        return;
    }
}
}  // namespace murivex::decoder
