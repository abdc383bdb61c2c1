// SPDX-License-Identifier: MIT
#pragma once

#include <string>
#include <vector>

#include "platform/bitmap/row_sink.h"

namespace murivex {

// One picture to decode into a bitmap by the sandboxed decoder, murivex-decode (see
// decoder/protocol.h): it is started for this picture alone, reads the picture and
// writes the bitmap through descriptors opened here, and can do nothing else.
struct DecodeRequest {
    // The picture (only a regular file is opened).
    std::string picture;
    // Where the bitmap goes; empty: an anonymous memory file, for a sink alone.
    std::string bitmap;
    // Only the JPEG decoder (libjpeg-turbo), with its own messages (a ".jpg" entry);
    // otherwise the format is judged by content. It decodes at full size (block smoothing,
    // floating-point IDCT, default upsampling) into an uncompressed Windows bitmap: 24 bits
    // per pixel for colour, 8 bits with a 256-entry colour table for grayscale (236 grey
    // levels, dithered) and for colour with reduceColors; CMYK and YCCK pictures become RGB
    // (24 bits). Rows are written at their final bottom-up place as they are decoded, so only
    // a few rows are held (the two-pass quantiser and multi-scan files make the library
    // buffer the picture itself). Its warnings (damaged data, a file cut short) are ignored.
    bool jpegOnly = false;
    // 8-bit display: JPEG colour pictures go through the two-pass quantiser (236 colours,
    // Floyd-Steinberg) into an 8-bit bitmap.
    bool reduceColors = false;
    // The picture as it was taken: a JPEG turned by its EXIF orientation and its colours
    // by its ICC profile into sRGB, as the other formats always are (24-bit then); off, a
    // JPEG's bitmap is as the JPEG decoder writes it by its own rules.
    bool asTaken = false;
    // Sees the rows as the decoder finishes them, top row first, RGB: begin() once the
    // bitmap has its size, exactly one end(ok) after it.
    RowSink* sink = nullptr;
    // The size a drawing is drawn to fit (the largest monitor); 0: its own size.
    int boxWidth = 0;
    int boxHeight = 0;
    // The decoder executable; empty: decoderExecutable().
    std::string decoder;
    // More arguments for the decoder (the test build's modes).
    std::vector<std::string> extraArguments;
    // Wall-clock limit before the bitmap's size is known, in milliseconds; the limit
    // then grows with the picture's size. 0: 20 seconds.
    int timeoutMs = 0;
};

// Decodes request.picture into request.bitmap (every other format into 24 bits, transparency
// composed on black). Throws PlatformError:
//   "Cannot open file <picture>"      the picture cannot be opened;
//   "Cannot create file <bitmap>"     the bitmap cannot be created or written;
//   the JPEG decoder's messages, unchanged ("JPEG error #<n>"; a refusal text when the
//                                      bitmap would not fit the format's 4 GiB size fields
//                                      or the decoder would not fit the available memory);
//   "Cannot decode <picture>: <reason>"  a damaged, unsupported or too large picture,
//                                      or a decoder that stopped (a crash, a limit, a
//                                      forbidden system call, the time limit).
// After a failure no bitmap is left behind, and the decoder process is gone.
void decodePicture(const DecodeRequest& request);

// Starts the decoder (`decoder`, empty: decoderExecutable()) before its picture is known,
// so that it loads while the program reads its list. The next decodePicture() that asks
// for the same decoder hands its request to it instead of starting one; every later one
// starts its own. Nothing happens while one is already waiting. Returns its process id,
// or -1 when it could not start (decodePicture then starts one as ever).
int prestartDecoder(const std::string& decoder = {});

// Ends a prestarted decoder that no picture took (it leaves as its socket ends).
void releasePrestartedDecoder();

// Where murivex-decode is: beside the running executable (a portable copy), in
// ../lib/murivex beside its folder (an installed copy), or, for an executable inside the
// build tree (tests, benchmarks), the build tree's own. Never looked up on PATH.
std::string decoderExecutable();

}  // namespace murivex
