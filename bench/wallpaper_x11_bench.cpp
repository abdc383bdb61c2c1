// SPDX-License-Identifier: MIT
// Setting the X11 root-window wallpaper on a private 1920x1080 Xvfb from a
// 24-megapixel picture: from a ready BMP file, from decoded rows (the converter's
// fast path), and, for scale, libjpeg decoding a 24-MP JPEG into a BMP file while
// feeding the rows, against feh --bg-fill on the same JPEG.
#include <benchmark/benchmark.h>

#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <QBuffer>
#include <QCoreApplication>
#include <QImage>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/wallpaper/x11/row_collector.h"
#include "platform/wallpaper/x11/screen.h"
#include "platform/wallpaper/x11/show.h"
#include "platform/wallpaper/x11/x11_wallpaper.h"

#include "bench_xvfb.h"
#include "figures.h"

extern char** environ;

namespace {

constexpr int kW = 6000, kH = 4000;  // 24 megapixels

struct Fixture {
    BenchXvfb xvfb;
    std::string display, dir, bmp, jpeg;
    std::vector<uint8_t> rgb;  // the picture, top row first

    Fixture() {
        display = xvfb.display;

        char tmpl[] = "/tmp/murivex-bench-XXXXXX";
        dir = mkdtemp(tmpl);
        bmp = dir + "/bitmap.bmp_mv";
        jpeg = dir + "/photo.jpg";
        // Smooth gradients with some texture: a photograph's load on the scaler.
        QImage img(kW, kH, QImage::Format_RGB888);
        for (int y = 0; y < kH; ++y) {
            uint8_t* p = img.scanLine(y);
            for (int x = 0; x < kW; ++x, p += 3) {
                p[0] = static_cast<uint8_t>(x * 255 / kW);
                p[1] = static_cast<uint8_t>(y * 255 / kH);
                p[2] = static_cast<uint8_t>(((x / 37) ^ (y / 23)) * 11);
            }
        }
        rgb.resize(static_cast<size_t>(kW) * kH * 3);
        for (int y = 0; y < kH; ++y)
            std::memcpy(&rgb[static_cast<size_t>(y) * kW * 3], img.constScanLine(y),
                        static_cast<size_t>(kW) * 3);
        if (!img.save(QString::fromStdString(bmp), "BMP") ||
            !img.save(QString::fromStdString(jpeg), "JPEG", 90))
            std::abort();
    }
    ~Fixture() {
        unlink(bmp.c_str());
        unlink(jpeg.c_str());
        rmdir(dir.c_str());
    }
};

Fixture& fixture() {
    static Fixture f;
    return f;
}

void BM_SetFromBmpFile(benchmark::State& state) {
    Fixture& f = fixture();
    murivex::X11WallpaperBackend backend(f.display);
    for (auto _ : state)
        if (!backend.setWallpaper(f.bmp)) state.SkipWithError("refused");
}
BENCHMARK(BM_SetFromBmpFile)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

// Rows handed to the X11 root's row collector as fast as memory allows, the upload going
// up as they come, as a decode's rows do; "tail" is what is left after the last row: the
// time a decoder waits for the wallpaper once it has finished.
void BM_SetFromRows(benchmark::State& state) {
    Fixture& f = fixture();
    xcb_connection_t* c = xcb_connect(f.display.c_str(), nullptr);
    const xcb_screen_t* s = murivex::screenOf(c, 0);
    murivex::ScreenLayout layout;
    murivex::PixelFormat format;
    if (!s || !murivex::queryScreenLayout(c, s, layout) || !murivex::pixelFormatFor(c, s, format)) {
        state.SkipWithError("no screen");
        xcb_disconnect(c);
        return;
    }
    double tail = 0;
    for (auto _ : state) {
        murivex::X11RowCollector collector(layout, {}, format);
        collector.setUploadStarter([&](int width, int height, std::size_t stride) {
            return std::make_unique<murivex::PixmapUpload>(f.display, c, s, format, width, height,
                                                           stride,
                                                           murivex::PixmapKeeper::OwnConnection);
        });
        collector.begin(kW, kH);
        for (int y = 0; y < kH; ++y) collector.row(y, &f.rgb[static_cast<size_t>(y) * kW * 3]);
        collector.end(true);
        auto t0 = std::chrono::steady_clock::now();
        std::vector<std::vector<std::uint8_t>> pictures;
        murivex::ScreenImage image;
        std::unique_ptr<murivex::PixmapUpload> upload;
        if (!collector.take(pictures, &image, &upload) || !upload || !upload->publish(image))
            state.SkipWithError("rows not used");
        upload.reset();
        tail += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0)
                    .count();
    }
    xcb_disconnect(c);
    state.counters["tail_ms"] = benchmark::Counter(tail / static_cast<double>(state.iterations()));
}
BENCHMARK(BM_SetFromRows)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

// What the unattended change does apart from start-up, through the program's own path:
// the sandboxed converter decodes the JPEG (float IDCT, block smoothing; a thread for
// each processor) into the bottom-up BMP file, its rows go to the wallpaper as they are
// reported, then the wallpaper is set.
void BM_JpegToBmpAndSetFromRows(benchmark::State& state) {
    Fixture& f = fixture();
    murivex::X11WallpaperBackend backend(f.display);
    const std::string out = f.dir + "/converted.bmp_mv";
    murivex::WallpaperJob job(f.jpeg);
    job.bitmap = out;
    job.decode.jpegOnly = true;
    for (auto _ : state)
        if (!backend.setWallpaper(job)) state.SkipWithError("refused");
    unlink(out.c_str());
}
BENCHMARK(BM_JpegToBmpAndSetFromRows)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

void runTool(benchmark::State& state, std::vector<std::string> argv) {
    Fixture& f = fixture();
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e)
        if (std::strncmp(*e, "DISPLAY=", 8) != 0) env.emplace_back(*e);
    env.push_back("DISPLAY=" + f.display);
    std::vector<char*> envp, args;
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    for (auto& a : argv) args.push_back(a.data());
    args.push_back(nullptr);
    for (auto _ : state) {
        pid_t pid;
        if (posix_spawnp(&pid, args[0], nullptr, nullptr, args.data(), envp.data()) != 0) {
            state.SkipWithError("tool missing");
            return;
        }
        int status = 0;
        waitpid(pid, &status, 0);
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) state.SkipWithError("tool failed");
    }
}

void BM_FehBgFillJpeg(benchmark::State& state) {
    runTool(state, {"feh", "--no-fehbg", "--bg-fill", fixture().jpeg});
}
BENCHMARK(BM_FehBgFillJpeg)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

void BM_XwallpaperZoomJpeg(benchmark::State& state) {
    runTool(state, {"xwallpaper", "--zoom", fixture().jpeg});
}
BENCHMARK(BM_XwallpaperZoomJpeg)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

void BM_DjpegFloatBmp(benchmark::State& state) {
    runTool(state, {"sh", "-c", "djpeg -dct float -bmp \"$0\" > /dev/null", fixture().jpeg});
}
BENCHMARK(BM_DjpegFloatBmp)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    benchfigures::KeepingReporter reporter;
    reporter.runAll(&argc, argv);
    using benchfigures::figure, benchfigures::format;
    const char* ours = "BM_JpegToBmpAndSetFromRows";
    if (reporter.has(ours)) {
        const double t = reporter.medianOf(ours);
        const std::pair<const char*, const char*> peers[] = {
            {"BM_FehBgFillJpeg", "feh --no-fehbg --bg-fill"},
            {"BM_XwallpaperZoomJpeg", "xwallpaper --zoom"}};
        for (const auto& [name, label] : peers)
            if (reporter.has(name))
                figure("24-megapixel JPEG to bitmap and X11 root window, in process",
                       format("%.0f ms", t), format("%s %.0f ms", label, reporter.medianOf(name)),
                       format("%.2f", t / reporter.medianOf(name)));
    }
    return 0;
}
