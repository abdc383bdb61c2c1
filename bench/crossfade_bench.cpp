// SPDX-License-Identifier: MIT
// The crossfade on the X11 root at 4K (3840x2160, 24-bit) on two processors: the
// benchmark and its Xvfb are held to the first two processors it may use. One frame's
// blend alone; the picture shown, read back before the first frame; a fade drawn as fast
// as it goes (its frame rate); and a 1 s fade at the program's cap of 60 frames a second,
// with the processor time it took, ours and the server's. swww, the peer that fades, is
// not in Debian: its documented defaults are beside the figures.
#include <benchmark/benchmark.h>

#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include "platform/wallpaper/x11/crossfade.h"
#include "platform/wallpaper/x11/screen.h"
#include "platform/wallpaper/x11/show.h"

#include "bench_xvfb.h"
#include "figures.h"

namespace {

using namespace murivex;

constexpr int kW = 3840, kH = 2160;

// The processor time of a process so far, in seconds (user and system).
double processSeconds(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(in)), {});
    const auto close = text.rfind(')');
    if (close == std::string::npos) return 0;
    std::istringstream rest(text.substr(close + 2));
    std::string field;
    unsigned long long utime = 0, stime = 0;
    for (int i = 3; i <= 15 && rest >> field; ++i) {
        if (i == 14) utime = std::stoull(field);
        if (i == 15) stime = std::stoull(field);
    }
    return static_cast<double>(utime + stime) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

double ownSeconds() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

struct Fixture {
    BenchXvfb xvfb{std::to_string(kW) + "x" + std::to_string(kH) + "x24"};
    xcb_connection_t* c = nullptr;
    const xcb_screen_t* s = nullptr;
    PixelFormat f;
    ScreenImage from, to;

    Fixture() {
        c = xcb_connect(xvfb.display.c_str(), nullptr);
        s = screenOf(c, 0);
        if (!s || !pixelFormatFor(c, s, f)) std::abort();
        from = newScreenImage(kW, kH, f);
        to = newScreenImage(kW, kH, f);
        // Two gradients crossing: every byte differs between them.
        for (int y = 0; y < kH; ++y) {
            std::uint8_t* a = from.row(y);
            std::uint8_t* b = to.row(y);
            for (std::size_t i = 0; i < from.stride; ++i) {
                a[i] = static_cast<std::uint8_t>((i / 4 + static_cast<std::size_t>(y)) * 7);
                b[i] = static_cast<std::uint8_t>(255 - (i / 4) * 3 + static_cast<std::size_t>(y));
            }
        }
    }
    ~Fixture() { xcb_disconnect(c); }
};

Fixture& fixture() {
    static Fixture f;
    return f;
}

void BM_BlendOneFrame4K(benchmark::State& state) {
    Fixture& f = fixture();
    ScreenImage out = newScreenImage(kW, kH, f.f);
    unsigned weight = 1;
    for (auto _ : state) {
        blendImage(f.f, f.from, f.to, out.pixels.get(), weight);
        weight = weight % 255 + 1;
        benchmark::DoNotOptimize(out.pixels.get());
    }
}
BENCHMARK(BM_BlendOneFrame4K)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(30);

// What a fade reads first: the picture the root shows, back from the server (the socket).
void BM_ReadShownPicture4K(benchmark::State& state) {
    Fixture& f = fixture();
    if (!showRetainedPixmap(f.xvfb.display, f.c, f.s, f.f, f.from)) {
        state.SkipWithError("no root pixmap");
        return;
    }
    for (auto _ : state) {
        ScreenImage shown;
        if (!readShownPicture(f.c, f.s, f.f, shown)) state.SkipWithError("not read");
        benchmark::DoNotOptimize(shown.pixels.get());
    }
}
BENCHMARK(BM_ReadShownPicture4K)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(10);

// Frames drawn as fast as the blend and the server's copy go: frames a second.
void BM_FadeUncapped4K(benchmark::State& state) {
    Fixture& f = fixture();
    double frames = 0, seconds = 0;
    for (auto _ : state) {
        CrossfadeOptions options;
        options.durationMs = 1000;
        options.maxFramesPerSecond = 1000;
        const auto t0 = std::chrono::steady_clock::now();
        const CrossfadeResult r = crossfadeRoot(f.c, f.s, f.f, f.from, f.to, options);
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        frames += r.frames;
        if (!r.sharedMemory) state.SkipWithError("no shared memory");
    }
    state.counters["fps"] = frames / seconds;
}
BENCHMARK(BM_FadeUncapped4K)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// The program's own fade: 1 s at no more than 60 frames a second; the processor time of
// the program and of the server, each as a share of one processor over the fade.
void BM_FadeOneSecond4K(benchmark::State& state) {
    Fixture& f = fixture();
    double frames = 0, seconds = 0, ours = 0, server = 0;
    for (auto _ : state) {
        CrossfadeOptions options;
        options.durationMs = 1000;
        const double ours0 = ownSeconds(), server0 = processSeconds(f.xvfb.pid);
        const auto t0 = std::chrono::steady_clock::now();
        const CrossfadeResult r = crossfadeRoot(f.c, f.s, f.f, f.from, f.to, options);
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        ours += ownSeconds() - ours0;
        server += processSeconds(f.xvfb.pid) - server0;
        frames += r.frames;
    }
    state.counters["fps"] = frames / seconds;
    state.counters["cpu_ours"] = ours / seconds;
    state.counters["cpu_server"] = server / seconds;
}
BENCHMARK(BM_FadeOneSecond4K)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// Holds this process, and the Xvfb it starts, to the first two processors it may use.
int holdToTwoProcessors() {
    cpu_set_t allowed;
    if (sched_getaffinity(0, sizeof allowed, &allowed) != 0) return 0;
    cpu_set_t two;
    CPU_ZERO(&two);
    int n = 0;
    for (int i = 0; i < CPU_SETSIZE && n < 2; ++i)
        if (CPU_ISSET(i, &allowed)) {
            CPU_SET(i, &two);
            ++n;
        }
    return sched_setaffinity(0, sizeof two, &two) == 0 ? n : 0;
}

// The figures of a benchmark's counters, kept by the reporter below.
class CounterReporter : public benchfigures::KeepingReporter {
  public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& r : runs)
            if (r.run_type == Run::RT_Iteration && !r.error_occurred)
                for (const auto& [name, counter] : r.counters)
                    counters_[r.run_name.function_name + "/" + name] = counter.value;
        KeepingReporter::ReportRuns(runs);
    }
    double counter(const std::string& key) const {
        auto it = counters_.find(key);
        return it == counters_.end() ? -1 : it->second;
    }

  private:
    std::map<std::string, double> counters_;
};

}  // namespace

int main(int argc, char** argv) {
    const int processors = holdToTwoProcessors();
    CounterReporter reporter;
    reporter.runAll(&argc, argv);
    using benchfigures::figure, benchfigures::format;
    const std::string peer = "swww: 30 frames/s by default (--transition-fps, at most 255), 3 s";
    if (reporter.has("BM_BlendOneFrame4K"))
        figure(format("crossfade: one 4K frame blended (%d processors)", processors),
               format("%.1f ms", reporter.medianOf("BM_BlendOneFrame4K")));
    if (reporter.has("BM_ReadShownPicture4K"))
        figure("crossfade: the 4K picture shown read back from the root pixmap",
               format("%.0f ms", reporter.medianOf("BM_ReadShownPicture4K")));
    if (reporter.counter("BM_FadeUncapped4K/fps") > 0)
        figure("crossfade at 4K, drawn as fast as it goes, X11 root (MIT-SHM)",
               format("%.0f frames/s", reporter.counter("BM_FadeUncapped4K/fps")), peer, "—");
    if (reporter.counter("BM_FadeOneSecond4K/fps") > 0)
        figure("crossfade at 4K over 1 s, capped at 60 frames/s: rate; processor time",
               format("%.0f frames/s; ours %.0f%%, X server %.0f%% of one processor",
                      reporter.counter("BM_FadeOneSecond4K/fps"),
                      100 * reporter.counter("BM_FadeOneSecond4K/cpu_ours"),
                      100 * reporter.counter("BM_FadeOneSecond4K/cpu_server")),
               peer, "—");
    return 0;
}
