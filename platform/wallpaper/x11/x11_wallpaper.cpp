// SPDX-License-Identifier: MIT
#include "platform/wallpaper/x11/x11_wallpaper.h"

#include <xcb/randr.h>
#include <cstdlib>
#include <optional>

#include "platform/decode/picture_decoder.h"
#include "platform/wallpaper/log.h"
#include "platform/wallpaper/picture_rows.h"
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
    // Both are kept by reference, so the layout and placement handed in must outlive the sink. The
    // two readers here build their sink as a local and finish it before returning, so their own
    // parameters last long enough.
    PictureSink(const ScreenLayout& layout, const Placement& placement)
        : layout_(layout), placement_(placement) {}
    void begin(int width, int height) override {
        // The scaler needs the picture's size, known only once the header is read, hence the
        // optional. A second begin() replaces the scaler along with the rows it had taken.
        picture_.emplace(width, height, layout_.monitors, placement_);
    }
    void row(int y, const std::uint8_t* rgb) override { picture_->rowRgb(y, rgb); }
    // The flag is not needed: finish() is called only after streamPlainBmp() returned Done or
    // decodePicture() returned without throwing.
    void end(bool) override {}
    MonitorPictures finish() { return picture_ ? picture_->finish() : MonitorPictures{}; }

  private:
    const ScreenLayout& layout_;
    const Placement& placement_;
    std::optional<ScreenPicture> picture_;
};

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

// Any picture, placed on each monitor of the layout as it is read (readPictureRows); a
// drawing is drawn for the largest monitor.
bool readPicture(const std::string& path, const ScreenLayout& layout, const Placement& placement,
                 bool asTaken, MonitorPictures& pictures) {
    PictureSink sink(layout, placement);
    DecodeRequest decode;
    decode.asTaken = asTaken;
    const WallpaperMonitor largest = largestMonitor(monitorsOf(layout, {}));
    decode.boxWidth = largest.width;
    decode.boxHeight = largest.height;
    if (std::string why = readPictureRows(path, sink, decode); !why.empty())
        return refuse("x11", why);
    pictures = sink.finish();
    return true;
}

std::string displayName(const std::string& display) {
    // Used for messages alone: the connection itself is given a null name when the display is
    // empty, and XCB then looks up DISPLAY by itself.
    if (!display.empty()) return display;
    const char* d = std::getenv("DISPLAY");
    return d ? d : "";
}

}  // namespace

X11WallpaperBackend::X11WallpaperBackend(std::string display,
                                         const WallpaperBackendOptions& options)
    : display_(std::move(display)), runEnds_(options.runEndsAfterChange) {
    if (options.screenDepth) *options.screenDepth = screenDepth();
}

X11WallpaperBackend::~X11WallpaperBackend() {
    if (conn_) xcb_disconnect(conn_);
}

void X11WallpaperBackend::openConnection() {
    // xcb_connect() never returns null. A failed attempt gives an object in an error state, which
    // callers must test and still pass to xcb_disconnect(). The screen number comes from the
    // display name: ":0.1" gives 1.
    conn_ = xcb_connect(display_.empty() ? nullptr : display_.c_str(), &screenNumber_);
    if (xcb_connection_has_error(conn_)) return;
    // Asked now, answered by the time they are needed: whether RandR is there, and the
    // request length the upload is cut to (the BIG-REQUESTS extension).
    xcb_prefetch_extension_data(conn_, &xcb_randr_id);
    xcb_prefetch_maximum_request_length(conn_);
}

bool X11WallpaperBackend::connect() {
    // A working connection is reused; one that has broken since, such as after a server restart,
    // is released and replaced.
    if (conn_ && !xcb_connection_has_error(conn_)) return true;
    if (conn_) xcb_disconnect(conn_);
    openConnection();
    // The code is copied out first, because the message is built after the connection object is
    // gone.
    if (const int code = xcb_connection_has_error(conn_)) {
        xcb_disconnect(conn_);
        conn_ = nullptr;
        return refuse(name(), "cannot connect to the X display \"" + displayName(display_) +
                                  "\" (XCB error " + std::to_string(code) + ")");
    }
    // The connection stays open on this refusal, so a later call returns true at the first check.
    // Callers therefore test the result of screenOf() themselves.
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
    // No refusal is logged on this way, unlike connect(); 0 means the depth is unknown. A
    // connection that broke earlier is left for connect() to replace.
    const xcb_screen_t* s =
        conn_ && !xcb_connection_has_error(conn_) ? screenOf(conn_, screenNumber_) : nullptr;
    return s ? s->root_depth : 0;
}

std::unique_ptr<X11RowCollector> X11WallpaperBackend::collectorForScreen(bool& refused) {
    refused = false;
    const xcb_screen_t* s = nullptr;
    ScreenLayout layout;
    PixelFormat probe;
    std::string why;
    if (!connectToScreen(s, layout)) {
        refused = true;
        return nullptr;
    }
    if (!pixelFormatFor(conn_, s, probe, &why)) {
        refuse(name(), why);
        refused = true;
        return nullptr;
    }
    auto collector = std::make_unique<X11RowCollector>(std::move(layout), placement_, probe);
    // A crossfade needs the whole new picture in memory: its rows do not go up as they
    // come (and are held whole).
    if (transitionMs_ == 0)
        collector->setUploadStarter([this, probe](int width, int height, std::size_t stride) {
            const xcb_screen_t* screen = conn_ ? screenOf(conn_, screenNumber_) : nullptr;
            if (!screen) return std::unique_ptr<PixmapUpload>();
            return std::make_unique<PixmapUpload>(display_, conn_, screen, probe, width, height,
                                                  stride, keeper());
        });
    return collector;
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

bool X11WallpaperBackend::setWallpapers(const std::vector<WallpaperJob>& jobs) {
    forgetLastFade();
    for (const WallpaperJob& job : jobs)
        if (job.converted()) runConversion(job);
    const xcb_screen_t* s = nullptr;
    ScreenLayout layout;
    if (!connectToScreen(s, layout)) return false;
    PixelFormat f;
    std::string why;
    if (!pixelFormatFor(conn_, s, f, &why)) return refuse(name(), why);

    MonitorPictures pictures(layout.monitors.size());
    for (std::size_t m = 0; m < layout.monitors.size() && m < jobs.size(); ++m) {
        const std::string& path = jobs[m].picture();
        if (path.empty()) continue;
        // The monitor on its own: a layout of one.
        const ScreenLayout one{layout.width, layout.height, {layout.monitors[m]}};
        MonitorPictures placed;
        if (!readPicture(path, one, placement_, jobs[m].decode.asTaken, placed)) return false;
        if (placed.size() == 1) pictures[m] = std::move(placed[0]);
    }
    ScreenImage image = composeScreen(layout, pictures, f, placement_.color);
    for (std::size_t m = 0; m < layout.monitors.size(); ++m)
        if (pictures[m].empty() && !keepRootPixmapPart(conn_, s, f, layout.monitors[m], image))
            qCDebug(lcWallpaper, "x11: monitor %zu had no picture of ours to keep", m + 1);
    return show(s, f, image, nullptr);
}

bool X11WallpaperBackend::setWallpaper(const WallpaperJob& job) {
    forgetLastFade();
    if (!job.converted()) return showPicture(job.entry, job.decode.asTaken, nullptr);
    // Made before the decoding starts. When the screen refuses, the bitmap is written all
    // the same (a conversion's failure is the one the user sees), and the refusal, logged
    // once, follows.
    bool refused = false;
    std::unique_ptr<X11RowCollector> collector = collectorForScreen(refused);
    runConversion(job, collector.get());
    if (refused) return false;
    return showPicture(job.picture(), job.decode.asTaken, std::move(collector));
}

bool X11WallpaperBackend::setPicture(const std::string& path) {
    forgetLastFade();
    return showPicture(path, false, nullptr);
}

bool X11WallpaperBackend::showPicture(const std::string& path, bool asTaken,
                                      std::unique_ptr<X11RowCollector> collector) {
    const xcb_screen_t* s = nullptr;
    ScreenLayout layout;
    if (!connectToScreen(s, layout)) return false;

    PixelFormat f;
    std::string why;
    const bool formatKnown = pixelFormatFor(conn_, s, f, &why);

    MonitorPictures pictures;
    ScreenImage composed;                  // or the collector's, written as the rows were scaled
    std::unique_ptr<PixmapUpload> upload;  // of those rows, begun while they came
    // The screen may have changed while the picture was decoded (a monitor plugged in).
    if (collector && collector->layout() == layout && formatKnown && collector->pixelFormatIs(f) &&
        collector->take(pictures, &composed, &upload)) {
        qCDebug(lcWallpaper, "x11: took the rows collected while decoding");
    } else {
        if (collector) qCDebug(lcWallpaper, "x11: the rows collected while decoding are not whole");
        collector.reset();
        if (!readPicture(path, layout, placement_, asTaken, pictures)) return false;
    }

    if (!formatKnown) return refuse(name(), why);
    if (!composed.pixels) composed = composeScreen(layout, pictures, f, placement_.color);
    return show(s, f, composed, std::move(upload));
}

void X11WallpaperBackend::forgetLastFade() {
    lastFadeFrames_ = 0;
    lastFadeShared_ = false;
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
