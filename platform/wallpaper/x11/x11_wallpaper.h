// SPDX-License-Identifier: MIT
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "platform/wallpaper/wallpaper.h"

struct xcb_connection_t;
struct xcb_screen_t;

namespace murivex {

class PixmapUpload;
class X11RowCollector;
enum class PixmapKeeper;
struct PixelFormat;
struct ScreenImage;
struct ScreenLayout;

// The X11 root window, in process through XCB: the picture fills every monitor,
// becomes the root window's background pixmap, is named by _XROOTPMAP_ID and
// ESETROOT_PMAP_ID, and outlives the program (RetainPermanent). Needs a TrueColor
// or DirectColor root visual of 16, 24 or 32 bits per pixel; refuses other visuals.
// The steps live in screen.h (what the server offers), picture_rows.h (reading a picture
// from its file), row_collector.h (rows from a conversion's decode), scale.h (placing and
// scaling them) and show.h (showing).
class X11WallpaperBackend : public WallpaperBackend {
  public:
    // display: the X display to use; empty means $DISPLAY. With options.screenDepth, the
    // depth is asked at once (screenDepth()).
    explicit X11WallpaperBackend(std::string display = {},
                                 const WallpaperBackendOptions& options = {});
    ~X11WallpaperBackend() override;
    X11WallpaperBackend(const X11WallpaperBackend&) = delete;
    X11WallpaperBackend& operator=(const X11WallpaperBackend&) = delete;

    std::string name() const override { return "x11"; }
    // A converted job's decode hands its rows, as they come, to a collector that scales them
    // to the screen on a worker thread, and they are shown without the bitmap being read
    // back (when every row came and the screen did not change meanwhile); any other picture
    // is read from its file.
    bool setWallpaper(const WallpaperJob& job) override;
    bool readsEveryFormat() const override { return true; }
    // The root pixmap is drawn for the monitors as they were.
    bool followsMonitorChanges(bool) const override { return false; }
    // The RandR 1.5 monitors; the whole screen, unnamed, when there are none.
    std::vector<WallpaperMonitor> monitors() override;
    // Each monitor's picture in the chosen placement; a monitor kept shows the part of the
    // current root pixmap it showed (the colour when there is none).
    bool setWallpapers(const std::vector<WallpaperJob>& jobs) override;

    // The depth of the root window's screen, asked over the connection the pictures use
    // (opened for it when there is none); 0 when the screen cannot be reached (nothing is
    // logged then).
    int screenDepth();

    // The frames the last change's crossfade drew (0: it was a cut).
    int lastFadeFrames() const { return lastFadeFrames_; }
    // Whether they went through shared memory (MIT-SHM) rather than the socket.
    bool lastFadeSharedMemory() const { return lastFadeShared_; }
    // Called once each frame of a crossfade is on the screen, with its weight (0 to 256);
    // the next frame waits for it to return. For tests.
    void setFadeFrameObserver(std::function<void(unsigned weight)> observer) {
        fadeObserver_ = std::move(observer);
    }

  protected:
    bool setPicture(const std::string& path) override;

  private:
    // The picture at `path` (JPEGs as taken with `asTaken`), or the rows `collector` took
    // while it was decoded, on the screen.
    bool showPicture(const std::string& path, bool asTaken,
                     std::unique_ptr<X11RowCollector> collector);
    // A collector for the rows of a picture being decoded, scaled for the screen as it is
    // now; null, with `refused` set and the refusal logged, when the screen cannot be
    // reached or shown on.
    std::unique_ptr<X11RowCollector> collectorForScreen(bool& refused);
    // A change begins: no crossfade drawn yet.
    void forgetLastFade();
    void openConnection();
    bool connect();
    // The connection, the screen the backend draws on and its monitors; false (refused
    // and logged) when any of them cannot be had.
    bool connectToScreen(const xcb_screen_t*& screen, ScreenLayout& layout);
    // Shows the composed screen and keeps it after the program, through `upload` when
    // its first rows went up while they were decoded; with a transition, the frames from
    // the picture shown come first.
    bool show(const xcb_screen_t* s, const PixelFormat& f, const ScreenImage& image,
              std::unique_ptr<PixmapUpload> upload);
    // Which connection keeps the pixmap: this one when the run ends after the change.
    PixmapKeeper keeper() const;

    std::string display_;
    xcb_connection_t* conn_ = nullptr;
    int screenNumber_ = 0;
    bool runEnds_ = false;
    int lastFadeFrames_ = 0;
    bool lastFadeShared_ = false;
    std::function<void(unsigned)> fadeObserver_;
};

}  // namespace murivex
