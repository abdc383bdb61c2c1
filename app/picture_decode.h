// SPDX-License-Identifier: MIT
#pragma once

#include <QImage>
#include <functional>
#include <optional>
#include <string>

namespace murivex {

// Decodes the picture at `path`, scaled down (aspect kept) so that neither side exceeds
// `maxSide` when it is larger; nothing, with the cause in *error (when given), when the
// file cannot be read or is not a picture it knows. The thumbnails read both the
// pictures and their own cached PNG files through one of these, so the decoder that
// touches untrusted files can live where it is safest. Called off the window's thread.
using PictureDecodeFn =
    std::function<std::optional<QImage>(const std::string& path, int maxSide, std::string* error)>;

}  // namespace murivex
