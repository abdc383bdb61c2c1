// SPDX-License-Identifier: MIT
#pragma once

#include <string>

#include "platform/bitmap/row_sink.h"

namespace murivex {

// What reads pictures with Qt's image readers (Qt Gui): checking a picture before a
// desktop is given its path, and reading a bitmap the streaming reader cannot take (for
// readPictureRows, picture_rows.h). They live in a library of their own
// (murivex-images.so), loaded on first use, so that a run that changes the wallpaper
// through the X11 root without them loads neither it nor Qt Gui (about 12 ms and 4 MB
// at every start).
struct QtImages {
    // See path_backend.h.
    std::string (*pictureProblem)(const std::string& path);
    // The picture at `path` (a regular file only) into `sink`, row by row once Qt's reader
    // has read it whole; empty when it was read, else why not ("cannot open <path>: ...",
    // "cannot read a picture in <path>: <Qt's words> (<the limit it passed>)").
    std::string (*readRows)(const std::string& path, RowSink& sink);
};

// The name under which the library gives its QtImages (a function returning it).
inline constexpr char kQtImagesEntry[] = "murivexQtImages";
inline constexpr char kQtImagesFile[] = "murivex-images.so";

// The library's functions, loaded on first use. When it cannot be loaded each of them
// says so (logged with the cause) as the reason the picture cannot be used.
const QtImages& qtImages();

}  // namespace murivex
