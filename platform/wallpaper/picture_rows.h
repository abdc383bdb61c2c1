// SPDX-License-Identifier: MIT
#pragma once

#include <string>

#include "platform/bitmap/row_sink.h"
#include "platform/decode/picture_decoder.h"

namespace murivex {

// Reads the picture at `path`, judged by its content, into `sink`, top row first: the one
// reader of every route that shows a picture itself (the X11 root, the per-monitor
// composer, the thumbnails). A plain bitmap (as the decoder writes them) is streamed by our
// own reader; any other bitmap (RLE, 16 bits, ...) is read by Qt's reader in process, as the
// bitmap format always was (qt_images.h); every other picture is decoded by the sandboxed
// decoder into a memory file, with `decode`'s options (as taken, the box a drawing is drawn
// to fit; its picture, bitmap and sink are this call's own), its rows handed on as they
// come. Only a regular file is opened: a FIFO or a device named by an entry would block or
// never end.
//
// Empty when the sink got every row; otherwise why not, naming the path ("cannot open
// <path>: <reason>", "not a regular file: <path>: <reason>", "cannot read a picture in
// <path>: <reason>").
std::string readPictureRows(const std::string& path, RowSink& sink, DecodeRequest decode = {});

}  // namespace murivex
