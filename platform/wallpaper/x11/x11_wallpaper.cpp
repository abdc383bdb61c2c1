// SPDX-License-Identifier: MIT
#include "platform/wallpaper/x11/x11_wallpaper.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <xcb/randr.h>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <optional>

#include "platform/bitmap/bmp_stream.h"
#include "platform/decode/picture_decoder.h"
#include "platform/files/read_file.h"
#include "platform/system/error.h"
#include "platform/system/unique_fd.h"
#include "platform/wallpaper/log.h"
#include "platform/wallpaper/qt_images.h"
#include "platform/wallpaper/x11/crossfade.h"
#include "platform/wallpaper/x11/row_collector.h"
#include "platform/wallpaper/x11/scale.h"
#include "platform/wallpaper/x11/screen.h"
#include "platform/wallpaper/x11/show.h"

namespace murivex {
namespace {

using MonitorPictures = std::vector<std::vector<std::uint8_t>>;

// Scales the rows of a bitmap to every monitor as they are read.
class PictureSink : public RowSink {
  public:
    PictureSink(const ScreenLayout& layout, const Placement& placement)
        : layout_(layout), placement_(placement) {}
    void begin(int width, int height) override {
        picture_.emplace(width, height, layout_.monitors, placement_);
    }
    void row(int y, const std::uint8_t* rgb) override { picture_->rowRgb(y, rgb); }
    void end(bool) override {}
    MonitorPictures finish() { return picture_ ? picture_->finish() : MonitorPictures{}; }

  private:
    const ScreenLayout& layout_;
    const Placement& placement_;
    std::optional<ScreenPicture> picture_;
};

// A bitmap our reader does not stream (RLE, 16 bits, ...) stays with Qt's BMP reader in
// process, as the bitmap format always was; judged by content only.
bool readBitmapWithQt(const std::string& path, const ScreenLayout& layout,
                      const Placement& placement, MonitorPictures& pictures) {
    return qtImages().readPicture(path, layout, placement, pictures);
}

bool startsAsBitmap(const std::string& path) {
    UniqueFd fd(openRegularFile(path));
    char magic[2] = {};
    return fd && ::pread(fd.get(), magic, 2, 0) == 2 && magic[0] == 'B' && magic[1] == 'M';
}

// The layout's monitors, named by `names` (unnamed past its end).
std::vector<WallpaperMonitor> monitorsOf(const ScreenLayout& layout,
                                         const std::vector<std::string>& names) {
    std::vector<WallpaperMonitor> out;
    for (std::size_t i = 0; i < layout.monitors.size(); ++i) {
        const PixelRect& r = layout.monitors[i];
        out.push_back({i < names.size() ? names[i] : std::string(), r.x, r.y, r.w, r.h});
    }
    return out;
}

// Any other picture, judged by content only, decoded by the sandboxed decoder into a
// memory file whose rows are scaled as they come.
bool readInSandbox(const std::string& path, const ScreenLayout& layout, const Placement& placement,
                   bool asTaken, MonitorPictures& pictures) {
    PictureSink sink(layout, placement);
    DecodeRequest request;
    request.picture = path;
    request.sink = &sink;
    request.asTaken = asTaken;
    // A drawing is drawn for the largest monitor.
    const WallpaperMonitor largest = largestMonitor(monitorsOf(layout, {}));
    request.boxWidth = largest.width;
    request.boxHeight = largest.height;
    try {
        decodePicture(request);
    } catch (const PlatformError& e) {
        return refuse("x11", "cannot read a picture in " + path + ": " + e.what());
    }
    pictures = sink.finish();
    return true;
}

// Why a file the bitmap reader could not open is unreadable. Asked of the same opener
// (never a blocking open: the path may name a FIFO).
std::string unreadable(const std::string& path) {
    if (UniqueFd fd(openRegularFile(path)); !fd)
        return (errno == EINVAL ? "not a regular file: " : "cannot open ") + path + ": " +
               std::strerror(errno);
    return "cannot read " + path;
}

// Any picture, placed on each monitor of the layout: a plain bitmap streamed by our own
// reader, any other bitmap by Qt's, every other format by the sandboxed decoder.
bool readPicture(const std::string& path, const ScreenLayout& layout, const Placement& placement,
                 bool asTaken, MonitorPictures& pictures) {
    PictureSink sink(layout, placement);
    switch (streamPlainBmp(path, sink)) {
        case BmpStreamResult::Done:
            pictures = sink.finish();
            return true;
        case BmpStreamResult::Unreadable:
            return refuse("x11", unreadable(path));
        case BmpStreamResult::NotPlain:
            break;
    }
    return startsAsBitmap(path) ? readBitmapWithQt(path, layout, placement, pictures)
                                : readInSandbox(path, layout, placement, asTaken, pictures);
}

std::string displayName(const std::string& display) {
    if (!display.empty()) return display;
    const char* d = std::getenv("DISPLAY");
    return d ? d : "";
}

}  // namespace

X11WallpaperBackend::X11WallpaperBackend(std::string display) : display_(std::move(display)) {}

X11WallpaperBackend::~X11WallpaperBackend() {
    collector_.reset();
    if (conn_) xcb_disconnect(conn_);
}

void X11WallpaperBackend::openConnection() {
    conn_ = xcb_connect(display_.empty() ? nullptr : display_.c_str(), &screenNumber_);
    if (xcb_connection_has_error(conn_)) return;
    // Asked now, answered by the time they are needed: whether RandR is there, and the
    // request length the upload is cut to (the BIG-REQUESTS extension).
    xcb_prefetch_extension_data(conn_, &xcb_randr_id);
    xcb_prefetch_maximum_request_length(conn_);
}

bool X11WallpaperBackend::connect() {
    if (conn_ && !xcb_connection_has_error(conn_)) return true;
    if (conn_) xcb_disconnect(conn_);
    openConnection();
    if (const int code = xcb_connection_has_error(conn_)) {
        xcb_disconnect(conn_);
        conn_ = nullptr;
        return refuse(name(), "cannot connect to the X display \"" + displayName(display_) +
                                  "\" (XCB error " + std::to_string(code) + ")");
    }
    if (!screenOf(conn_, screenNumber_))
        return refuse(name(), "the X display \"" + displayName(display_) + "\" has no screen " +
                                  std::to_string(screenNumber_));
    return true;
}

int X11WallpaperBackend::screenDepth() {
    if (!conn_) {
        openConnection();
        if (xcb_connection_has_error(conn_)) {
            xcb_disconnect(conn_);
            conn_ = nullptr;
        }
    }
    const xcb_screen_t* s =
        conn_ && !xcb_connection_has_error(conn_) ? screenOf(conn_, screenNumber_) : nullptr;
    return s ? s->root_depth : 0;
}

RowSink* X11WallpaperBackend::rowSinkFor(const std::string& path) {
    collector_.reset();
    collectorPath_.clear();
    if (!connect()) return nullptr;
    const xcb_screen_t* s = screenOf(conn_, screenNumber_);
    ScreenLayout layout;
    PixelFormat probe;
    std::string why;
    if (!s || !queryScreenLayout(conn_, s, layout)) return nullptr;
    if (!pixelFormatFor(conn_, s, probe, &why)) {
        refuse(name(), why);
        return nullptr;
    }
    collector_ = std::make_unique<X11RowCollector>(std::move(layout), placement_, probe);
    // A crossfade needs the whole new picture in memory: its rows do not go up as they
    // come (and are held whole).
    if (transitionMs_ == 0)
        collector_->setUploadStarter([this, probe](int width, int height, std::size_t stride) {
            const xcb_screen_t* screen = conn_ ? screenOf(conn_, screenNumber_) : nullptr;
            if (!screen) return std::unique_ptr<PixmapUpload>();
            return std::make_unique<PixmapUpload>(display_, conn_, screen, probe, width, height,
                                                  stride, keeper());
        });
    collectorPath_ = path;
    return collector_.get();
}

std::vector<WallpaperMonitor> X11WallpaperBackend::monitors() {
    std::vector<WallpaperMonitor> out;
    if (!connect()) return out;
    const xcb_screen_t* s = screenOf(conn_, screenNumber_);
    ScreenLayout layout;
    std::vector<std::string> names;
    if (!s || !queryScreenLayout(conn_, s, layout, &names)) return out;
    return monitorsOf(layout, names);
}

bool X11WallpaperBackend::connectToScreen(const xcb_screen_t*& screen, ScreenLayout& layout) {
    if (!connect()) return false;
    screen = screenOf(conn_, screenNumber_);
    if (!screen || !queryScreenLayout(conn_, screen, layout))
        return refuse(name(), "the X screen has no size");
    return true;
}

bool X11WallpaperBackend::setWallpapers(const std::vector<std::string>& paths) {
    lastUsedRows_ = false;
    lastFadeFrames_ = 0;
    lastFadeShared_ = false;
    collector_.reset();
    collectorPath_.clear();
    const xcb_screen_t* s = nullptr;
    ScreenLayout layout;
    if (!connectToScreen(s, layout)) return false;
    PixelFormat f;
    std::string why;
    if (!pixelFormatFor(conn_, s, f, &why)) return refuse(name(), why);

    MonitorPictures pictures(layout.monitors.size());
    for (std::size_t m = 0; m < layout.monitors.size() && m < paths.size(); ++m) {
        if (paths[m].empty()) continue;
        // The monitor on its own: a layout of one.
        const ScreenLayout one{layout.width, layout.height, {layout.monitors[m]}};
        MonitorPictures placed;
        if (!readPicture(paths[m], one, placement_, picturesAsTaken_, placed)) return false;
        if (placed.size() == 1) pictures[m] = std::move(placed[0]);
    }
    ScreenImage image = composeScreen(layout, pictures, f, placement_.color);
    for (std::size_t m = 0; m < layout.monitors.size(); ++m)
        if (pictures[m].empty() && !keepRootPixmapPart(conn_, s, f, layout.monitors[m], image))
            qCDebug(lcWallpaper, "x11: monitor %zu had no picture of ours to keep", m + 1);
    return show(s, f, image, nullptr);
}

bool X11WallpaperBackend::setWallpaper(const std::string& path) {
    lastUsedRows_ = false;
    lastFadeFrames_ = 0;
    lastFadeShared_ = false;
    std::unique_ptr<X11RowCollector> collector = std::move(collector_);
    std::string collectorPath = std::move(collectorPath_);
    collectorPath_.clear();

    const xcb_screen_t* s = nullptr;
    ScreenLayout layout;
    if (!connectToScreen(s, layout)) return false;

    PixelFormat f;
    std::string why;
    const bool formatKnown = pixelFormatFor(conn_, s, f, &why);

    MonitorPictures pictures;
    ScreenImage composed;                  // or the collector's, written as the rows were scaled
    std::unique_ptr<PixmapUpload> upload;  // of those rows, begun while they came
    struct stat st;
    if (collector && collectorPath == path && collector->layout() == layout &&
        collector->placement() == placement_ && formatKnown && collector->pixelFormatIs(f) &&
        ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
        collector->take(pictures, &composed, &upload)) {
        lastUsedRows_ = true;
        qCDebug(lcWallpaper, "x11: took the rows collected while decoding");
    } else {
        if (collector) qCDebug(lcWallpaper, "x11: the rows collected while decoding are not whole");
        collector.reset();
        if (!readPicture(path, layout, placement_, picturesAsTaken_, pictures)) return false;
    }

    if (!formatKnown) return refuse(name(), why);
    if (!composed.pixels) composed = composeScreen(layout, pictures, f, placement_.color);
    return show(s, f, composed, std::move(upload));
}

PixmapKeeper X11WallpaperBackend::keeper() const {
    return runEnds_ ? PixmapKeeper::ThisConnection : PixmapKeeper::OwnConnection;
}

bool X11WallpaperBackend::show(const xcb_screen_t* s, const PixelFormat& f,
                               const ScreenImage& image, std::unique_ptr<PixmapUpload> upload) {
    // The picture shown is read only for a fade, and only a whole new picture fades in
    // (rows that went up as they came are no longer held).
    if (transitionMs_ > 0 && !image.bandRows) {
        ScreenImage shown;
        if (readShownPicture(conn_, s, f, shown)) {
            CrossfadeOptions options;
            options.durationMs = transitionMs_;
            options.frameShown = fadeObserver_;
            const CrossfadeResult fade = crossfadeRoot(conn_, s, f, shown, image, options);
            lastFadeFrames_ = fade.frames;
            lastFadeShared_ = fade.sharedMemory;
        }
    }
    const bool shown = upload ? upload->publish(image)
                              : showRetainedPixmap(display_, conn_, s, f, image, keeper());
    upload.reset();
    if (!runEnds_) return shown;
    // Its end is what keeps the pixmap; whatever comes next connects anew.
    xcb_disconnect(conn_);
    conn_ = nullptr;
    return shown;
}

}  // namespace murivex
