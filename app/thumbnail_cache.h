// SPDX-License-Identifier: MIT
#pragma once

#include <QImage>
#include <map>
#include <optional>
#include <string>

#include "app/picture_decode.h"

namespace murivex {

// The thumbnails of the pictures in the list, kept where every desktop program keeps
// them (the freedesktop Thumbnail Managing Standard), so a thumbnail the file manager
// made serves here and ours serve it:
//   $XDG_CACHE_HOME/thumbnails/large/<MD5 of the file URI>.png   (256 pixels)
//   $XDG_CACHE_HOME/thumbnails/fail/murivex-<version>/<same>.png  (could not be made)
// A thumbnail counts only while its Thumb::URI is the file's URI and its Thumb::MTime the
// file's modification time in seconds; otherwise it is made again from the picture.
// Not thread-safe: one object per thread (the hover worker owns one).
class ThumbnailCache {
  public:
    static constexpr int kLargeSide = 256;

    // `cacheHome` is $XDG_CACHE_HOME as resolved (see xdgBaseFolder).
    ThumbnailCache(PictureDecodeFn decode, std::string cacheHome);

    enum class Source {
        cached,  // a valid thumbnail was in the cache
        made,    // made from the picture (and written, unless the cache refused)
        failed,  // the picture cannot be decoded (a failure marker records it)
        none,    // not a regular file, or no such file
    };
    struct Result {
        Source source = Source::none;
        std::optional<QImage> image;  // the thumbnail; nothing for failed and none
    };
    // The thumbnail of the picture at `path` (made absolute against the working folder).
    Result thumbnail(const std::string& path);

    // The URI the standard names a file by: "file://" and the absolute path with every
    // byte outside the URI's path characters percent-encoded (as GLib spells it, so the
    // names agree with those of the desktop's own thumbnailers).
    static std::string fileUri(const std::string& absolutePath);
    // <MD5 of the URI, lower-case hex>.png
    static std::string thumbnailName(const std::string& uri);
    std::string largeFolder() const;
    std::string failFolder() const;

    // The text chunks (tEXt, and iTXt without compression) of a PNG file: the keys the
    // standard stores. Read here rather than through the decoder, which returns pixels
    // only. Nothing when the file is not a PNG.
    static std::optional<std::map<std::string, std::string>> pngTextChunks(
        const std::string& pngPath);

  private:
    struct FileFacts {
        std::string uri;
        std::string mtime;  // seconds, decimal
        std::string size;   // bytes, decimal
    };
    bool valid(const std::string& thumbPath, const FileFacts& facts) const;
    // Writes the PNG atomically (a temporary file in the same folder, then a rename);
    // false, with the cause logged, when the cache refuses.
    bool store(const QImage& image, const std::string& folder, const std::string& name,
               const FileFacts& facts);

    PictureDecodeFn decode_;
    std::string cacheHome_;
};

}  // namespace murivex
