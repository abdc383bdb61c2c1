// SPDX-License-Identifier: MIT
#include "app/thumbnail_cache.h"

#include <sys/stat.h>
#include <unistd.h>
#include <QBuffer>
#include <QCryptographicHash>
#include <QImageWriter>
#include <QLoggingCategory>
#include <array>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string_view>

#include "platform/system/paths.h"
#include "platform/system/unique_fd.h"
#include "platform/system/version.h"

// Finds or makes the thumbnail of a picture and keeps it as a PNG file in a shared cache folder.
// thumbnail() turns the path into a URI whose hash names the cache file, then tries a stored
// thumbnail, a stored failure marker and last the picture itself. A stored file is judged by
// valid(), which reads its text chunks back with pngTextChunks() and compares them with the
// picture's facts. store() writes thumbnails and markers alike, splicing those same facts into the
// encoded PNG, so the chunk writer and the chunk reader must agree on keys and layout.
Q_LOGGING_CATEGORY(thumbnailLog, "murivex.thumbnails", QtWarningMsg)

namespace murivex {

namespace {

constexpr char kPngSignature[] = "\x89PNG\r\n\x1a\n";
// The array above also holds a terminating NUL as its ninth byte; comparisons must stop at eight.
constexpr std::size_t kSignatureSize = 8;
// A thumbnail is small; anything far larger in the cache is not one of ours to read.
constexpr std::streamoff kLargestThumbnailFile = 16 << 20;

// The caller guarantees four readable bytes. Going through unsigned char matters where char is
// signed: 0x89 would otherwise widen to 0xFFFFFF89 and spoil the higher bytes. The bytes 00 00 01
// 02 give 258.
std::uint32_t readBigEndian32(const char* p) {
    auto b = [p](int i) { return static_cast<std::uint32_t>(static_cast<unsigned char>(p[i])); };
    return b(0) << 24 | b(1) << 16 | b(2) << 8 | b(3);
}

void appendBigEndian32(QByteArray& out, std::uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) out.append(static_cast<char>((v >> shift) & 0xFF));
}

// The checksum PNG puts behind each chunk, in its usual bit-reversed form, taken a byte at a time
// through a table. The text "123456789" gives 0xCBF43926.
std::uint32_t crc32(const char* data, std::size_t size) {
    // Built on the first call and kept. Entry n holds what eight single-bit steps make of the byte
    // n, so the loop below needs one lookup for each byte.
    static const auto table = [] {
        std::array<std::uint32_t, 256> t{};
        for (std::uint32_t n = 0; n < 256; ++n) {
            std::uint32_t c = n;
            for (int k = 0; k < 8; ++k) c = c & 1 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            t[n] = c;
        }
        return t;
    }();
    std::uint32_t c = 0xFFFFFFFFu;
    for (std::size_t i = 0; i < size; ++i)
        c = table[(c ^ static_cast<unsigned char>(data[i])) & 0xFF] ^ (c >> 8);
    return c ^ 0xFFFFFFFFu;
}

// One tEXt chunk: keyword, NUL, text (both Latin-1; ours are ASCII).
QByteArray textChunk(const std::string& key, const std::string& value) {
    QByteArray body("tEXt");
    body.append(key.data(), static_cast<qsizetype>(key.size()));
    body.append('\0');
    body.append(value.data(), static_cast<qsizetype>(value.size()));
    QByteArray chunk;
    // The length field counts neither the four type bytes nor the checksum. "Thumb::MTime" with a
    // ten-digit time makes a body of 4 + 12 + 1 + 10 = 27 bytes, so 23 is written.
    appendBigEndian32(chunk, static_cast<std::uint32_t>(body.size() - 4));
    chunk.append(body);
    // Unlike the length, the checksum does cover the type, which is why the type is part of body.
    appendBigEndian32(chunk, crc32(body.constData(), static_cast<std::size_t>(body.size())));
    return chunk;
}

// zlib data (as in zTXt and compressed iTXt) inflated; Qt's qUncompress takes it behind a
// 4-byte size guess, which it grows as needed.
std::optional<std::string> inflate(const char* data, std::size_t size) {
    QByteArray framed;
    // Only a first guess at the inflated size: 100 bytes of input announce 464. qUncompress
    // expects it big-endian.
    appendBigEndian32(framed, static_cast<std::uint32_t>(size * 4 + 64));
    framed.append(data, static_cast<qsizetype>(size));
    const QByteArray out = qUncompress(framed);
    // qUncompress reports failure as an empty array, so empty output from non-empty input is taken
    // as a failure.
    if (out.isEmpty() && size > 0) return std::nullopt;
    return out.toStdString();
}

// Turns "/a//b" into "/a/b", so that both spellings lead to one URI and one cache file. "." and
// ".." parts and symbolic links are left as they are.
std::string collapseSeparators(const std::string& path) {
    std::string out;
    out.reserve(path.size());
    for (char c : path)
        if (!(c == '/' && !out.empty() && out.back() == '/')) out.push_back(c);
    return out;
}

std::string absolute(const std::string& path) {
    if (!path.empty() && path.front() == '/') return collapseSeparators(path);
    std::string cwd(4096, '\0');
    // getcwd fails, for example, when the folder's name does not fit in the buffer; the path is
    // then taken from the root.
    if (!::getcwd(cwd.data(), cwd.size())) return collapseSeparators("/" + path);
    // Cuts the buffer at getcwd's NUL; without this the padding would end up inside the path.
    cwd.resize(std::strlen(cwd.c_str()));
    return collapseSeparators(cwd + "/" + path);
}

std::string software() {
    return std::string("Murivex ") + MURIVEX_VERSION;
}

}  // namespace

ThumbnailCache::ThumbnailCache(PictureDecodeFn decode, std::string cacheHome)
    : decode_(std::move(decode)), cacheHome_(std::move(cacheHome)) {}

std::string ThumbnailCache::fileUri(const std::string& absolutePath) {
    // GLib's g_filename_to_uri keeps these as they are and escapes every other byte.
    static constexpr std::string_view kKept = "!$&'()*+,-./:=@_~";
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string uri = "file://";
    for (char ch : absolutePath) {
        const auto c = static_cast<unsigned char>(ch);
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
            kKept.find(ch) != std::string_view::npos) {
            uri.push_back(ch);
        } else {
            uri.push_back('%');
            uri.push_back(kHex[c >> 4]);
            uri.push_back(kHex[c & 0xF]);
        }
    }
    return uri;
}

std::string ThumbnailCache::thumbnailName(const std::string& uri) {
    // fromRawData does not copy; uri outlives the hash call, so the borrowed bytes stay valid.
    const QByteArray md5 = QCryptographicHash::hash(
        QByteArray::fromRawData(uri.data(), static_cast<qsizetype>(uri.size())),
        QCryptographicHash::Md5);
    return md5.toHex().toStdString() + ".png";
}

std::string ThumbnailCache::largeFolder() const {
    return cacheHome_ + "/thumbnails/large";
}

// The version is part of the folder's name, so a release with another version does not see these
// markers and tries the pictures again.
std::string ThumbnailCache::failFolder() const {
    return cacheHome_ + "/thumbnails/fail/murivex-" + MURIVEX_VERSION;
}

std::optional<std::map<std::string, std::string>> ThumbnailCache::pngTextChunks(
    const std::string& pngPath) {
    std::ifstream in(pngPath, std::ios::binary);
    if (!in) return std::nullopt;
    in.seekg(0, std::ios::end);
    const std::streamoff size = in.tellg();
    // A failed tellg gives -1, which the lower bound turns away too. The upper bound comes before
    // the allocation, so a huge file is never read into memory.
    if (size < static_cast<std::streamoff>(kSignatureSize) || size > kLargestThumbnailFile)
        return std::nullopt;
    in.seekg(0);
    std::string bytes(static_cast<std::size_t>(size), '\0');
    if (!in.read(bytes.data(), size)) return std::nullopt;
    if (bytes.compare(0, kSignatureSize, kPngSignature, kSignatureSize) != 0) return std::nullopt;

    std::map<std::string, std::string> text;
    std::size_t at = kSignatureSize;
    // A chunk takes at least 12 bytes: length, type and checksum, 4 each. The check on the length
    // below keeps `at` within the size, so this unsigned subtraction cannot wrap. Checksums are
    // not compared.
    while (bytes.size() - at >= 12) {
        const std::uint32_t length = readBigEndian32(bytes.data() + at);
        if (length > bytes.size() - at - 12) break;  // cut short: what came before counts
        const std::string_view type(bytes.data() + at + 4, 4);
        const std::string_view body(bytes.data() + at + 8, length);
        // Moves on before the chunk is examined, so each `continue` below goes to the next chunk.
        // IHDR, with 13 bytes of data, moves `at` from 8 to 33.
        at += 12 + length;
        if (type == "IEND") break;
        const std::size_t nul = body.find('\0');
        if (nul == std::string_view::npos) continue;
        const std::string key(body.substr(0, nul));
        std::string_view rest = body.substr(nul + 1);
        if (type == "tEXt") {
            // When a key occurs more than once, the last readable value wins.
            text[key] = std::string(rest);
        } else if (type == "zTXt") {
            if (rest.empty()) continue;
            // The byte skipped is the compression method, which stands between the keyword's NUL
            // and the zlib data.
            if (auto v = inflate(rest.data() + 1, rest.size() - 1)) text[key] = *v;
        } else if (type == "iTXt") {
            // compression flag, method, language NUL, translated keyword NUL, text
            if (rest.size() < 2) continue;
            const bool compressed = rest[0] != 0;
            rest.remove_prefix(2);
            const std::size_t language = rest.find('\0');
            if (language == std::string_view::npos) continue;
            rest.remove_prefix(language + 1);
            const std::size_t translated = rest.find('\0');
            if (translated == std::string_view::npos) continue;
            rest.remove_prefix(translated + 1);
            if (!compressed)
                text[key] = std::string(rest);
            else if (auto v = inflate(rest.data(), rest.size()))
                text[key] = *v;
        }
    }
    return text;
}

// Both keys must be present and equal as text; the time is not parsed. Thumb::Size is written by
// store() but not compared here. The same test serves thumbnails and failure markers.
bool ThumbnailCache::valid(const std::string& thumbPath, const FileFacts& facts) const {
    const auto text = pngTextChunks(thumbPath);
    if (!text) return false;
    const auto uri = text->find("Thumb::URI");
    const auto mtime = text->find("Thumb::MTime");
    return uri != text->end() && uri->second == facts.uri && mtime != text->end() &&
           mtime->second == facts.mtime;
}

bool ThumbnailCache::store(const QImage& image, const std::string& folder, const std::string& name,
                           const FileFacts& facts) {
    int error = 0;
    if (!makeFolders(folder, &error)) {
        qCWarning(thumbnailLog, "cannot make the thumbnail folder %s: %s", folder.c_str(),
                  std::strerror(error));
        return false;
    }
    // Encoded in memory first, so that the text chunks can be inserted and an encoding failure
    // leaves no temporary file behind.
    QByteArray png;
    {
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        QImageWriter writer(&buffer, "png");
        if (!writer.write(image)) {
            qCWarning(thumbnailLog, "cannot encode the thumbnail for %s: %s", facts.uri.c_str(),
                      qPrintable(writer.errorString()));
            return false;
        }
    }
    // The keys go in as plain tEXt chunks right after IHDR (always the first chunk,
    // 25 bytes): readers that look only at the chunks before the pixels (as GLib's do)
    // find them, and none is compressed, as Qt would compress the longer ones.
    QByteArray chunks = textChunk("Thumb::URI", facts.uri) + textChunk("Thumb::MTime", facts.mtime);
    if (!facts.size.empty()) chunks += textChunk("Thumb::Size", facts.size);
    chunks += textChunk("Software", software());
    // 8 bytes of signature and 25 of IHDR put the chunks at offset 33. The chunks carry their own
    // lengths and checksums, so the rest of the PNG needs no change.
    png.insert(static_cast<qsizetype>(kSignatureSize) + 25, chunks);

    // In the target's own folder, because rename cannot cross file systems. mkstemp replaces the
    // X's in this string, which later names the file for the rename or the removal.
    std::string temp = folder + "/.murivex-thumbnail-XXXXXX";
    UniqueFd fd(::mkstemp(temp.data()));  // mode 0600
    if (!fd) {
        qCWarning(thumbnailLog, "cannot write a thumbnail in %s: %s", folder.c_str(),
                  std::strerror(errno));
        return false;
    }
    const char* p = png.constData();
    std::size_t left = static_cast<std::size_t>(png.size());
    // mkstemp's mode is subject to the umask; fchmod sets exactly 0600 whatever the umask is.
    bool ok = ::fchmod(fd.get(), 0600) == 0;
    while (ok && left > 0) {
        const ssize_t n = ::write(fd.get(), p, left);
        // Interrupted before anything was written: the same bytes are tried again. A short write
        // is handled below by advancing p.
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            ok = false;
            break;
        }
        p += n;
        left -= static_cast<std::size_t>(n);
    }
    // Kept now, because close and unlink may change errno before the message is made.
    int cause = ok ? 0 : errno;
    // release() gives up ownership, so the descriptor is not closed a second time by fd. A write
    // error can surface only at close, so a failure here also prevents the rename.
    if (::close(fd.release()) != 0 && ok) {
        ok = false;
        cause = errno;
    }
    const std::string target = folder + "/" + name;
    if (ok && ::rename(temp.c_str(), target.c_str()) != 0) {
        ok = false;
        cause = errno;
    }
    if (!ok) {
        ::unlink(temp.c_str());
        qCWarning(thumbnailLog, "cannot write the thumbnail %s: %s", target.c_str(),
                  std::strerror(cause ? cause : EIO));
    }
    return ok;
}

ThumbnailCache::Result ThumbnailCache::thumbnail(const std::string& path) {
    const std::string file = absolute(path);
    struct stat st {};
    // stat follows symbolic links: the URI names the link, while time and size are those of its
    // target.
    if (::stat(file.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return {};
    // Taken before the picture is decoded. If the picture is rewritten meanwhile with a later
    // second, the stored time no longer matches and the next call makes the thumbnail again.
    const FileFacts facts{fileUri(file), std::to_string(static_cast<long long>(st.st_mtim.tv_sec)),
                          std::to_string(static_cast<long long>(st.st_size))};
    const std::string name = thumbnailName(facts.uri);

    const std::string large = largeFolder() + "/" + name;
    // valid() looks only at the text chunks, so the pixels may still fail to decode; control then
    // falls through and a new thumbnail replaces the file.
    if (valid(large, facts)) {
        std::string error;
        if (auto image = decode_(large, kLargeSide, &error))
            return {Source::cached, std::move(image)};
        qCWarning(thumbnailLog, "cannot read the thumbnail %s (%s): making it again", large.c_str(),
                  error.c_str());
    }
    // Spares another decoding of a picture that already failed. A changed modification time makes
    // the marker invalid, and the picture gets a new try.
    if (valid(failFolder() + "/" + name, facts)) return {Source::failed, std::nullopt};

    std::string error;
    std::optional<QImage> image = decode_(file, kLargeSide, &error);
    if (!image || image->isNull()) {
        qCWarning(thumbnailLog, "no thumbnail for %s: %s", file.c_str(), error.c_str());
        // The pixel carries no meaning; the marker counts through its name and the facts store()
        // adds.
        QImage marker(1, 1, QImage::Format_ARGB32);
        marker.fill(Qt::transparent);
        store(marker, failFolder(), name, facts);
        return {Source::failed, std::nullopt};
    }
    // Only shrinks: 1024x512 becomes 256x128, while a 100x80 picture keeps its size.
    if (image->width() > kLargeSide || image->height() > kLargeSide)
        *image =
            image->scaled(kLargeSide, kLargeSide, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    // The result is ignored on purpose of the return below: a cache that cannot be written costs a
    // new decoding next time, but the caller still gets the image.
    store(*image, largeFolder(), name, facts);
    return {Source::made, std::move(image)};
}

}  // namespace murivex
