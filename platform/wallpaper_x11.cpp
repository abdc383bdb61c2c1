/*
 * Paints a picture on the X11 root window so that it stays after the program ends. The pixels come
 * from rows a decoder already sent to the collector handed out by rowSinkFor(), from a plain BMP
 * read through a mapping, or from a full QImageReader decode. Each source feeds a ScreenPicture,
 * whose finish() yields one RGB buffer per monitor in layout order. show() packs those buffers
 * into the root's pixel format, uploads them to a pixmap and points the root window and two
 * properties at it. The X steps share conn_ and screenNumber_, so connect() has to succeed first.
 */
#include "platform/wallpaper_x11.h"

#include <xcb/randr.h>
#include <xcb/xcb.h>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <QFile>
#include <QImage>
#include <QImageReader>
#include <bit>
#include <climits>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>

#include "platform/row_sink.h"

namespace murivex {
namespace {

// xcb hands out replies allocated with malloc that the caller must free; a null reply is fine
// here.
template <class T>
using Reply = std::unique_ptr<T, decltype(&std::free)>;

template <class T>
Reply<T> reply(T* r) {
    return Reply<T>(r, &std::free);
}

// The result points into the connection's own setup data: it must not be freed and dies with the
// connection. Null when the number is past the last screen.
xcb_screen_t* screenOf(xcb_connection_t* c, int number) {
    auto it = xcb_setup_roots_iterator(xcb_get_setup(c));
    for (int i = 0; it.rem; ++i, xcb_screen_next(&it))
        if (i == number) return it.data;
    return nullptr;
}

xcb_atom_t atom(xcb_connection_t* c, const char* name) {
    // The 0 lets the server create a missing name, so XCB_ATOM_NONE means the request itself
    // failed.
    auto r = reply(xcb_intern_atom_reply(
        c, xcb_intern_atom(c, 0, static_cast<uint16_t>(std::strlen(name)), name), nullptr));
    return r ? r->atom : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
}

// The root pixmap a property names, or XCB_NONE.
xcb_pixmap_t pixmapProperty(xcb_connection_t* c, xcb_window_t root, xcb_atom_t prop) {
    // The length 1 counts 32-bit units, enough for one pixmap id.
    auto r = reply(xcb_get_property_reply(
        c, xcb_get_property(c, 0, root, prop, XCB_ATOM_PIXMAP, 0, 1), nullptr));
    // A property that does not exist comes back with type 0, so the type test catches it as well.
    if (!r || r->type != XCB_ATOM_PIXMAP || r->format != 32 ||
        xcb_get_property_value_length(r.get()) < 4)
        return XCB_NONE;
    xcb_pixmap_t p;
    std::memcpy(&p, xcb_get_property_value(r.get()), sizeof p);
    return p;
}

// How the root window's pixels are laid out in memory.
struct PixelFormat {
    int depth = 0, bpp = 0, pad = 0;
    bool msbFirst = false;
    uint32_t lut[3][256];  // a channel value to its bits in a pixel
    uint32_t fixed = 0;    // bits of the depth outside the colour masks (alpha)
};

// Fills f for the root visual. Returns false for palette visuals and for layouts putPixel() cannot
// write, which must be whole bytes.
bool pixelFormatFor(xcb_connection_t* c, const xcb_screen_t* s, PixelFormat& f) {
    const xcb_visualtype_t* visual = nullptr;
    for (auto d = xcb_screen_allowed_depths_iterator(s); d.rem && !visual; xcb_depth_next(&d)) {
        for (auto v = xcb_depth_visuals_iterator(d.data); v.rem; xcb_visualtype_next(&v))
            if (v.data->visual_id == s->root_visual) {
                visual = v.data;
                break;
            }
    }
    if (!visual) return false;
    if (visual->_class != XCB_VISUAL_CLASS_TRUE_COLOR &&
        visual->_class != XCB_VISUAL_CLASS_DIRECT_COLOR)
        return false;
    const xcb_setup_t* setup = xcb_get_setup(c);
    f.depth = s->root_depth;
    // Depth and storage size differ: a 24-bit depth is commonly stored in 32 bits, so the size is
    // looked up in the server's format list.
    for (auto fmt = xcb_setup_pixmap_formats_iterator(setup); fmt.rem; xcb_format_next(&fmt))
        if (fmt.data->depth == s->root_depth) {
            f.bpp = fmt.data->bits_per_pixel;
            f.pad = fmt.data->scanline_pad;
        }
    if (f.bpp != 16 && f.bpp != 24 && f.bpp != 32) return false;
    f.msbFirst = setup->image_byte_order == XCB_IMAGE_ORDER_MSB_FIRST;
    const uint32_t masks[3] = {visual->red_mask, visual->green_mask, visual->blue_mask};
    for (int ch = 0; ch < 3; ++ch) {
        uint32_t m = masks[ch];
        if (!m) return false;
        int shift = std::countr_zero(m);
        int bits = std::popcount(m);
        // Shifting a 32-bit value by 32 is undefined, hence the separate case. With the mask
        // 0xF800, shift is 11, bits is 5 and max is 31; the value 128 becomes (128 * 31 + 127) /
        // 255 = 16, and 255 becomes 31.
        uint32_t max = bits >= 32 ? 0xFFFFFFFFu : (1u << bits) - 1;
        for (int v = 0; v < 256; ++v)
            f.lut[ch][v] = static_cast<uint32_t>((static_cast<uint64_t>(v) * max + 127) / 255)
                           << shift;
    }
    uint32_t depthMask = f.depth >= 32 ? 0xFFFFFFFFu : (1u << f.depth) - 1;
    // With depth 32 and three 8-bit masks in the low bytes this is 0xFF000000, so pixels come out
    // opaque; with depth 24 it is 0.
    f.fixed = depthMask & ~(masks[0] | masks[1] | masks[2]);
    return true;
}

// Writes in the server's byte order whatever the host's: the 16-bit value 0xF81F is stored as F8
// 1F when msbFirst is set, otherwise as 1F F8.
void putPixel(uint8_t* p, const PixelFormat& f, uint32_t v) {
    const int bytes = f.bpp / 8;
    for (int i = 0; i < bytes; ++i) {
        int shift = f.msbFirst ? 8 * (bytes - 1 - i) : 8 * i;
        p[i] = static_cast<uint8_t>(v >> shift);
    }
}

// Reads byte by byte because header fields such as the one at offset 10 are not aligned, and the
// host may be big-endian.
uint32_t le32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
           static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

// Tells setWallpaper() what to do next: Done means the pictures are filled, NotPlain sends the
// file to QImageReader, Unreadable ends the attempt.
enum class BmpResult { Done, NotPlain, Unreadable };

// A plain Windows bitmap (uncompressed, 8, 24 or 32 bits per pixel, as the JPEG
// converter writes them) streamed row by row from a mapping of the file, so the
// picture is never decoded whole. Anything else is left to QImageReader.
BmpResult feedPlainBmp(const std::string& path, const ScreenLayout& layout,
                       std::vector<std::vector<std::uint8_t>>& pictures) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return BmpResult::Unreadable;
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size < 54) {
        ::close(fd);
        return st.st_size < 54 ? BmpResult::NotPlain : BmpResult::Unreadable;
    }
    const size_t size = static_cast<size_t>(st.st_size);
    void* map = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
    ::close(fd);
    if (map == MAP_FAILED) return BmpResult::NotPlain;
    const auto* f = static_cast<const uint8_t*>(map);
    BmpResult result = BmpResult::NotPlain;
    // Files under 54 bytes were turned away above, so these fixed fields, the last ending at byte
    // 49, lie inside the mapping.
    const uint32_t offset = le32(f + 10), header = le32(f + 14);
    const int32_t width = static_cast<int32_t>(le32(f + 18)),
                  rawHeight = static_cast<int32_t>(le32(f + 22));
    const int bpp = f[28] | f[29] << 8;
    const uint32_t compression = le32(f + 30);
    uint32_t colours = le32(f + 46);
    // INT32_MIN is excluded because std::abs() cannot represent its positive value. The limits of
    // 2^20 on both sides keep stride times height at 2^42 or less, well within a 64-bit size_t.
    if (f[0] == 'B' && f[1] == 'M' && header >= 40 && header <= 124 && width > 0 &&
        rawHeight != 0 && rawHeight != INT32_MIN && (f[26] | f[27] << 8) == 1 && compression == 0 &&
        (bpp == 8 || bpp == 24 || bpp == 32) && width <= (1 << 20) &&
        std::abs(rawHeight) <= (1 << 20)) {
        const int height = std::abs(rawHeight);
        // Rows are padded to four bytes: 5 pixels at 24 bits are 120 bits, (120 + 31) / 32 = 4
        // words, so 16 bytes.
        const size_t stride =
            ((static_cast<size_t>(width) * static_cast<size_t>(bpp) + 31) / 32) * 4;
        // Zero means a full palette. The cap keeps the loop below inside the 256-entry array.
        if (bpp == 8 && (colours == 0 || colours > 256)) colours = 256;
        const size_t paletteAt = 14 + header;
        // offset <= size is tested first, otherwise size - offset would wrap around.
        const bool fits = offset <= size && stride * static_cast<size_t>(height) <= size - offset &&
                          (bpp != 8 || paletteAt + 4 * static_cast<size_t>(colours) <= offset);
        if (fits) {
            // Starts out black, so a pixel index beyond a short palette gives black.
            uint8_t palette[256][3] = {};
            for (uint32_t i = 0; bpp == 8 && i < colours; ++i) {
                const uint8_t* e = f + paletteAt + 4 * i;
                // Palette entries are stored blue, green, red, as the 24 and 32-bit pixels are;
                // both are turned round to RGB.
                palette[i][0] = e[2];
                palette[i][1] = e[1];
                palette[i][2] = e[0];
            }
            ScreenPicture picture(width, height, layout.monitors);
            std::vector<uint8_t> rgb(static_cast<size_t>(width) * 3);
            for (int y = 0; y < height; ++y) {
                // A positive height means the bottom row comes first in the file: with height 3,
                // picture row 0 is file row 2. A negative height means top-down.
                const int fileRow = rawHeight > 0 ? height - 1 - y : y;
                const uint8_t* p = f + offset + static_cast<size_t>(fileRow) * stride;
                uint8_t* o = rgb.data();
                if (bpp == 8) {
                    for (int x = 0; x < width; ++x, o += 3) std::memcpy(o, palette[p[x]], 3);
                } else {
                    // At 32 bits the fourth byte is stepped over and ignored.
                    const int step = bpp / 8;
                    for (int x = 0; x < width; ++x, p += step, o += 3) {
                        o[0] = p[2];
                        o[1] = p[1];
                        o[2] = p[0];
                    }
                }
                picture.rowRgb(y, rgb.data());
            }
            pictures = picture.finish();
            result = BmpResult::Done;
        }
    }
    ::munmap(map, size);
    return result;
}

}  // namespace

// ---- rows from the decoder, scaled on a worker thread ----

class X11RowCollector : public RowSink {
  public:
    // The layout is fixed for the collector's life; setWallpaper() compares it with the current
    // one and drops the rows if the monitors have changed since.
    explicit X11RowCollector(ScreenLayout layout) : layout_(std::move(layout)) {}
    ~X11RowCollector() override { stop(); }

    const ScreenLayout& layout() const { return layout_; }

    // May be called again, as stop() first clears the previous run. A size that is not positive
    // leaves picture_ null, which makes row() and end() do nothing and take() return false.
    void begin(int width, int height) override {
        stop();
        std::lock_guard lock(m_);
        if (width <= 0 || height <= 0) return;
        width_ = width;
        height_ = height;
        picture_ = std::make_unique<ScreenPicture>(width, height, layout_.monitors);
        // About 64 KiB per block: a width of 1920 gives 65536 / 5760 = 11 rows. Above 21845 pixels
        // the division yields 0, so at least one row is forced.
        blockRows_ = std::max(1, static_cast<int>((64 * 1024) / (static_cast<size_t>(width) * 3)));
        received_ = 0;
        ended_ = false;
        ok_ = false;
        quit_ = false;
        current_.reset();
        // Started last, because the worker reads picture_ and width_ without the lock and relies
        // on them being set beforehand.
        worker_ = std::thread([this] { work(); });
    }

    void row(int y, const std::uint8_t* rgb) override {
        if (!picture_ || y < 0 || y >= height_) return;
        // May block until the worker returns a block. Until push() hands it over, current_ belongs
        // to the decoder's thread and is filled without the lock.
        if (!current_) current_ = takeFree();
        if (current_->rows == 0) current_->firstY = y;
        if (y != current_->firstY + current_->rows) {  // out of order: give up
            // Once broken_ is set, end() cannot report success, so setWallpaper() reads the file
            // instead.
            std::lock_guard lock(m_);
            broken_ = true;
            return;
        }
        // The row is copied, so the caller may reuse its buffer as soon as row() returns.
        std::memcpy(current_->data.data() +
                        static_cast<size_t>(current_->rows) * static_cast<size_t>(width_) * 3,
                    rgb, static_cast<size_t>(width_) * 3);
        ++current_->rows;
        ++received_;
        if (current_->rows == blockRows_) push();
    }

    void end(bool ok) override {
        if (!picture_) return;
        // The last, partly filled block must be queued before ended_ is set; otherwise the worker
        // could find the queue empty and leave without it.
        if (current_ && current_->rows > 0) push();
        std::lock_guard lock(m_);
        ended_ = true;
        // Success also needs the full count of rows, so a picture cut short is not shown even if
        // the decoder reports ok.
        ok_ = ok && received_ == height_ && !broken_;
        cv_.notify_all();
    }

    // Waits for the worker; the scaled monitor pictures when every row arrived.
    bool take(std::vector<std::vector<std::uint8_t>>& pictures) {
        {
            std::lock_guard lock(m_);
            if (!picture_ || !ended_ || !ok_) return false;
        }
        // The lock is released before joining, since the worker needs m_ to fetch and return
        // blocks. After the join every queued block has been scaled, so finish() sees the whole
        // picture.
        if (worker_.joinable()) worker_.join();
        pictures = picture_->finish();
        picture_.reset();
        return true;
    }

  private:
    struct Block {
        int firstY = 0, rows = 0;
        std::vector<std::uint8_t> data;
    };

    // Prefers a block the worker has emptied and allocates a new one only below kMaxBlocks. At the
    // limit it waits, which slows the decoder to the worker's pace.
    std::unique_ptr<Block> takeFree() {
        std::unique_lock lock(m_);
        // At most a few blocks in flight: memory stays small whatever the picture.
        cv_.wait(lock, [&] { return !free_.empty() || allocated_ < kMaxBlocks; });
        if (!free_.empty()) {
            auto b = std::move(free_.front());
            free_.pop_front();
            b->rows = 0;
            return b;
        }
        ++allocated_;
        auto b = std::make_unique<Block>();
        b->data.resize(static_cast<size_t>(blockRows_) * static_cast<size_t>(width_) * 3);
        return b;
    }

    // Moving from current_ leaves it null, which is how row() knows to take another block.
    void push() {
        std::lock_guard lock(m_);
        full_.push_back(std::move(current_));
        cv_.notify_all();
    }

    // Runs on the worker thread. After end() it keeps going until the queue is empty, whereas
    // quit_ makes it leave at once with blocks still queued.
    void work() {
        for (;;) {
            std::unique_ptr<Block> b;
            {
                std::unique_lock lock(m_);
                cv_.wait(lock, [&] { return quit_ || !full_.empty() || ended_; });
                if (quit_) return;
                if (full_.empty()) return;  // ended and drained
                b = std::move(full_.front());
                full_.pop_front();
            }
            // Scaling is done without the lock, so the decoder can fill the next block meanwhile.
            for (int i = 0; i < b->rows; ++i)
                picture_->rowRgb(
                    b->firstY + i,
                    b->data.data() + static_cast<size_t>(i) * static_cast<size_t>(width_) * 3);
            std::lock_guard lock(m_);
            free_.push_back(std::move(b));
            cv_.notify_all();
        }
    }

    // Joins before touching picture_, because the worker uses it unlocked. quit_ stays true until
    // begin() clears it for the next run.
    void stop() {
        {
            std::lock_guard lock(m_);
            quit_ = true;
            cv_.notify_all();
        }
        if (worker_.joinable()) worker_.join();
        std::lock_guard lock(m_);
        full_.clear();
        free_.clear();
        allocated_ = 0;
        picture_.reset();
        broken_ = false;
    }

    // With blocks of about 64 KiB this caps the row buffers near 4 MiB for pictures up to 21845
    // pixels wide.
    static constexpr int kMaxBlocks = 64;
    ScreenLayout layout_;
    std::mutex m_;
    // Serves both directions, a queued block for the worker and a freed one for the decoder, hence
    // notify_all() throughout.
    std::condition_variable cv_;
    std::thread worker_;
    std::unique_ptr<ScreenPicture> picture_;
    std::deque<std::unique_ptr<Block>> full_, free_;
    std::unique_ptr<Block> current_;
    int allocated_ = 0;
    int width_ = 0, height_ = 0, blockRows_ = 1, received_ = 0;
    bool ended_ = false, ok_ = false, quit_ = false, broken_ = false;
};

// ---- the backend ----

X11WallpaperBackend::X11WallpaperBackend(std::string display) : display_(std::move(display)) {}

X11WallpaperBackend::~X11WallpaperBackend() {
    collector_.reset();
    if (conn_) xcb_disconnect(conn_);
}

// Keeps a healthy connection and replaces one that has failed, for example after a server restart.
bool X11WallpaperBackend::connect() {
    if (conn_ && !xcb_connection_has_error(conn_)) return true;
    if (conn_) xcb_disconnect(conn_);
    conn_ = xcb_connect(display_.empty() ? nullptr : display_.c_str(), &screenNumber_);
    // xcb_connect() returns an object even on failure; it must be checked for an error and still
    // be disconnected to release it.
    if (xcb_connection_has_error(conn_)) {
        xcb_disconnect(conn_);
        conn_ = nullptr;
        return false;
    }
    return screenOf(conn_, screenNumber_) != nullptr;
}

bool X11WallpaperBackend::queryLayout(ScreenLayout& layout) {
    xcb_screen_t* s = screenOf(conn_, screenNumber_);
    if (!s) return false;
    layout = {};
    layout.width = s->width_in_pixels;
    layout.height = s->height_in_pixels;
    const xcb_query_extension_reply_t* ext = xcb_get_extension_data(conn_, &xcb_randr_id);
    if (ext && ext->present) {
        auto ver = reply(
            xcb_randr_query_version_reply(conn_, xcb_randr_query_version(conn_, 1, 5), nullptr));
        // The monitor list request exists only from RandR 1.5 on.
        if (ver && (ver->major_version > 1 || ver->minor_version >= 5)) {
            auto mons = reply(xcb_randr_get_monitors_reply(
                conn_, xcb_randr_get_monitors(conn_, s->root, 1), nullptr));
            if (mons) {
                for (auto it = xcb_randr_get_monitors_monitors_iterator(mons.get()); it.rem;
                     xcb_randr_monitor_info_next(&it)) {
                    // Keep the part on the screen.
                    int x0 = std::max<int>(it.data->x, 0), y0 = std::max<int>(it.data->y, 0);
                    // A monitor at x = -100 with width 1920 keeps 0 to 1820. show() writes
                    // rectangles without bounds checks, so each one must lie on the screen.
                    int x1 = std::min<int>(it.data->x + it.data->width, layout.width);
                    int y1 = std::min<int>(it.data->y + it.data->height, layout.height);
                    if (x1 > x0 && y1 > y0) layout.monitors.push_back({x0, y0, x1 - x0, y1 - y0});
                }
            }
        }
    }
    // Without RandR, or with no monitor left on the screen, the whole screen counts as one
    // monitor.
    if (layout.monitors.empty()) layout.monitors.push_back({0, 0, layout.width, layout.height});
    return layout.width > 0 && layout.height > 0;
}

// The sink stays owned by this object: the pointer is valid until the next rowSinkFor() or
// setWallpaper() call or destruction. Null means no rows can be taken, and setWallpaper() then
// reads the file.
RowSink* X11WallpaperBackend::rowSinkFor(const std::string& path) {
    collector_.reset();
    collectorPath_.clear();
    ScreenLayout layout;
    if (!connect() || !queryLayout(layout)) return nullptr;
    // Only a test: it avoids collecting rows for a pixel format show() would refuse.
    PixelFormat probe;
    if (!pixelFormatFor(conn_, screenOf(conn_, screenNumber_), probe)) return nullptr;
    collector_ = std::make_unique<X11RowCollector>(std::move(layout));
    collectorPath_ = path;
    return collector_.get();
}

bool X11WallpaperBackend::setWallpaper(const std::string& path) {
    lastUsedRows_ = false;
    // Moved out first, so the collected rows serve one call at most, whatever its outcome.
    std::unique_ptr<X11RowCollector> collector = std::move(collector_);
    std::string collectorPath = std::move(collectorPath_);
    collectorPath_.clear();

    ScreenLayout layout;
    if (!connect() || !queryLayout(layout)) return false;

    std::vector<std::vector<std::uint8_t>> pictures;
    struct stat st;
    // The rows count only for the same path and an unchanged layout, and the file must still exist
    // although it is not read. take() comes last since it uses up the picture.
    if (collector && collectorPath == path && collector->layout() == layout &&
        ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && collector->take(pictures)) {
        lastUsedRows_ = true;
    } else {
        // Stops the worker and frees its buffers before the file is read.
        collector.reset();
        switch (feedPlainBmp(path, layout, pictures)) {
            case BmpResult::Done:
                break;
            case BmpResult::Unreadable:
                return false;
            case BmpResult::NotPlain: {
                QFile file(
                    QString::fromLocal8Bit(path.data(), static_cast<qsizetype>(path.size())));
                if (!file.open(QIODevice::ReadOnly)) return false;
                // Judged by content only: a reader on a device has no file name to go by.
                QImageReader reader(&file);
                reader.setDecideFormatFromContent(true);
                // Applies the orientation stored in the picture, such as a camera's rotation mark.
                reader.setAutoTransform(true);
                QImage image = reader.read();
                if (image.isNull()) return false;
                ScreenPicture picture(image.width(), image.height(), layout.monitors);
                picture.feed(image);
                // Frees the decoded picture before the monitor buffers are finished, to hold less
                // memory at once.
                image = QImage();
                pictures = picture.finish();
            }
        }
    }
    return show(layout, pictures);
}

bool X11WallpaperBackend::show(const ScreenLayout& layout,
                               const std::vector<std::vector<std::uint8_t>>& pictures) {
    xcb_screen_t* s = screenOf(conn_, screenNumber_);
    PixelFormat f;
    if (!s || !pixelFormatFor(conn_, s, f)) return false;
    const int w = layout.width, h = layout.height;
    // Rows are rounded up to the server's scanline pad: 1366 pixels at 24 bits with a pad of 32
    // need 1025 units, so 4100 bytes instead of 4098.
    const size_t stride =
        ((static_cast<size_t>(w) * static_cast<size_t>(f.bpp) + static_cast<size_t>(f.pad) - 1) /
         static_cast<size_t>(f.pad)) *
        static_cast<size_t>(f.pad) / 8;
    const int bytes = f.bpp / 8;

    // The screen in the server's pixel format; black outside every monitor.
    std::vector<uint8_t> image(stride * static_cast<size_t>(h));
    // Black still carries the fixed bits, or it would be transparent where the depth has alpha.
    const uint32_t black = f.lut[0][0] | f.lut[1][0] | f.lut[2][0] | f.fixed;
    bool covered = false;
    // One monitor spanning the whole screen overwrites every pixel, so the black fill can be
    // skipped.
    for (const auto& m : layout.monitors) covered = covered || m == PixelRect{0, 0, w, h};
    for (int y = 0; !covered && y < h; ++y)
        for (int x = 0; x < w; ++x)
            putPixel(&image[static_cast<size_t>(y) * stride + static_cast<size_t>(x * bytes)], f,
                     black);
    // Whole 32-bit words can be stored only when server and host are both little-endian; other
    // cases go byte by byte through putPixel().
    const bool fast = f.bpp == 32 && !f.msbFirst && std::endian::native == std::endian::little;
    for (size_t m = 0; m < layout.monitors.size() && m < pictures.size(); ++m) {
        const PixelRect& r = layout.monitors[m];
        const uint8_t* src = pictures[m].data();
        for (int y = 0; y < r.h; ++y) {
            uint8_t* row =
                &image[static_cast<size_t>(r.y + y) * stride + static_cast<size_t>(r.x * bytes)];
            const uint8_t* p = src + static_cast<size_t>(y) * static_cast<size_t>(r.w) * 3;
            if (fast) {
                auto* out = reinterpret_cast<uint32_t*>(row);
                for (int x = 0; x < r.w; ++x, p += 3)
                    out[x] = f.lut[0][p[0]] | f.lut[1][p[1]] | f.lut[2][p[2]] | f.fixed;
            } else {
                for (int x = 0; x < r.w; ++x, p += 3)
                    putPixel(row + x * bytes, f,
                             f.lut[0][p[0]] | f.lut[1][p[1]] | f.lut[2][p[2]] | f.fixed);
            }
        }
    }

    // The pixmap belongs to a connection of its own that is closed in RetainPermanent
    // mode: it outlives this program until the next setter kills that client.
    xcb_connection_t* keeper = xcb_connect(display_.empty() ? nullptr : display_.c_str(), nullptr);
    if (xcb_connection_has_error(keeper)) {
        xcb_disconnect(keeper);
        return false;
    }
    xcb_set_close_down_mode(keeper, XCB_CLOSE_DOWN_RETAIN_PERMANENT);
    const xcb_pixmap_t pixmap = xcb_generate_id(keeper);
    auto created = xcb_create_pixmap_checked(keeper, static_cast<uint8_t>(f.depth), pixmap, s->root,
                                             static_cast<uint16_t>(w), static_cast<uint16_t>(h));
    // The check waits for the server's answer, so the close-down mode and the pixmap are both in
    // place before the connection closes.
    auto* error = xcb_request_check(keeper, created);
    xcb_disconnect(keeper);
    if (error) {
        std::free(error);
        return false;
    }

    xcb_connection_t* c = conn_;
    bool ok = true;
    const xcb_gcontext_t gc = xcb_generate_id(c);
    std::vector<xcb_void_cookie_t> cookies;
    cookies.push_back(xcb_create_gc_checked(c, gc, pixmap, 0, nullptr));
    // Requests are limited in length: send the picture in bands of rows.
    const size_t maxBytes = static_cast<size_t>(xcb_get_maximum_request_length(c)) * 4;
    // 1024 bytes are kept back for the request's header, and 4 MiB is the most sent at once. With
    // a limit of 262140 bytes and a stride of 7680, 261116 / 7680 gives bands of 33 rows.
    const size_t budget = std::min<size_t>(maxBytes > 1024 ? maxBytes - 1024 : maxBytes, 4u << 20);
    const int band = static_cast<int>(std::max<size_t>(1, budget / stride));
    // Not even one row fits: nothing is sent and the failure path below frees the pixmap.
    if (stride > budget) ok = false;
    for (int y = 0; ok && y < h; y += band) {
        int rows = std::min(band, h - y);
        cookies.push_back(
            xcb_put_image_checked(c, XCB_IMAGE_FORMAT_Z_PIXMAP, pixmap, gc,
                                  static_cast<uint16_t>(w), static_cast<uint16_t>(rows), 0,
                                  static_cast<int16_t>(y), 0, static_cast<uint8_t>(f.depth),
                                  static_cast<uint32_t>(stride * static_cast<size_t>(rows)),
                                  &image[static_cast<size_t>(y) * stride]));
    }
    // Requests on one connection are handled in order, so the context can be freed while the bands
    // are still queued.
    xcb_free_gc(c, gc);

    const xcb_atom_t rootAtom = atom(c, "_XROOTPMAP_ID");
    const xcb_atom_t esetAtom = atom(c, "ESETROOT_PMAP_ID");
    // The previous setter's pixmap, when both properties agree on it.
    const xcb_pixmap_t oldRoot = pixmapProperty(c, s->root, rootAtom);
    const xcb_pixmap_t oldEset = pixmapProperty(c, s->root, esetAtom);
    // Errors are collected only after all bands are sent, which spares a wait for the server per
    // band.
    for (auto& cookie : cookies) {
        if (auto* e = xcb_request_check(c, cookie)) {
            std::free(e);
            ok = false;
        }
    }
    // The retained pixmap has no client left to clean it up, so it has to be freed explicitly or
    // it would stay in the server.
    if (!ok || rootAtom == XCB_ATOM_NONE || esetAtom == XCB_ATOM_NONE) {
        xcb_free_pixmap(c, pixmap);
        xcb_flush(c);
        return false;
    }

    uint32_t value = pixmap;
    cookies.clear();
    cookies.push_back(xcb_change_window_attributes_checked(c, s->root, XCB_CW_BACK_PIXMAP, &value));
    // Setting a background does not repaint by itself; clearing does. Zero width and height reach
    // to the window's edges.
    cookies.push_back(xcb_clear_area_checked(c, 0, s->root, 0, 0, 0, 0));
    // Both properties get the same id, because the next setter trusts the old pixmap only when the
    // two agree.
    cookies.push_back(xcb_change_property_checked(c, XCB_PROP_MODE_REPLACE, s->root, rootAtom,
                                                  XCB_ATOM_PIXMAP, 32, 1, &pixmap));
    cookies.push_back(xcb_change_property_checked(c, XCB_PROP_MODE_REPLACE, s->root, esetAtom,
                                                  XCB_ATOM_PIXMAP, 32, 1, &pixmap));
    // Killing the client that owns the old pixmap frees what it retained. It follows the requests
    // above on the same connection, so the root already uses the new pixmap by then.
    if (oldRoot != XCB_NONE && oldRoot == oldEset && oldRoot != pixmap) {
        // The old pixmap may be gone already; its error is of no interest.
        if (auto* e = xcb_request_check(c, xcb_kill_client_checked(c, oldRoot))) std::free(e);
    }
    for (auto& cookie : cookies) {
        if (auto* e = xcb_request_check(c, cookie)) {
            std::free(e);
            ok = false;
        }
    }
    if (!ok) {
        xcb_free_pixmap(c, pixmap);
        xcb_flush(c);
        return false;
    }
    xcb_flush(c);
    return true;
}

}  // namespace murivex
