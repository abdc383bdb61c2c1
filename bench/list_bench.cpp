// SPDX-License-Identifier: MIT
// A million-entry list: load and show it in the window, save it, and the memory it
// takes. The window is mapped and painted on a private 1920x1080 Xvfb (another platform
// when QT_QPA_PLATFORM names one). Run: build/bench/list_bench
#include <benchmark/benchmark.h>

#include <unistd.h>
#include <QApplication>
#include <QWindow>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>

#include "bench_program.h"
#include "bench_xvfb.h"
#include "core/list_file.h"
#include "figures.h"
#include "ui/main_window.h"

using namespace murivex;

namespace {

constexpr int kEntries = 1000000;

// The first call creates the directory and later calls return the same path, so both benchmarks
// and the clean-up in main work on one place. mkdtemp writes the unique suffix over the X's in
// tmpl itself, which is why the string is built first and then returned.
std::string benchDir() {
    static std::string dir = [] {
        std::string tmpl = "/tmp/murivex-bench-XXXXXX";
        if (!mkdtemp(tmpl.data())) std::abort();
        return tmpl;
    }();
    return dir;
}

// About 60 bytes an entry, as real photo paths run.
void makeListFile(const std::string& path) {
    std::ofstream out(path, std::ios::binary);
    // Each line comes to 61 bytes: a 59-character path plus CR LF. That fits the buffer, so n is
    // the full length and nothing is cut.
    char line[128];
    for (int i = 0; i < kEntries; ++i) {
        int n = std::snprintf(line, sizeof line,
                              "/home/user/Pictures/%04d/Holiday trip/IMG_%08d_edit.jpg\r\n",
                              1990 + i % 35, i);
        out.write(line, n);
    }
}

// Walks the "Key: value" lines until VmRSS and returns its number, which the kernel gives in kB;
// -1 when there is no such line.
long residentKiB() {
    std::ifstream status("/proc/self/status");
    std::string key;
    long value = 0;
    while (status >> key) {
        if (key == "VmRSS:") {
            status >> value;
            return value;
        }
        // Drops the rest of a line that doesn't match, so that the next read starts on a key and
        // not on a value or unit.
        status.ignore(1 << 12, '\n');
    }
    return -1;
}

// Carries the last memory reading out of the benchmark to main, which prints it after the run.
long gResidentKiB = 0;

void BM_LoadAndShowMillionEntries(benchmark::State& state) {
    const std::string dir = benchDir();
    // Whichever benchmark runs first makes the list, so either can run alone; it happens before
    // the loop and stays out of the time.
    if (access((dir + "/Fons.txt").c_str(), F_OK) != 0) makeListFile(dir + "/Fons.txt");
    setenv("XDG_CONFIG_HOME", dir.c_str(), 1);
    benchprogram::StandIns standIns;
    long rss = 0;
    for (auto _ : state) {
        Components components(standIns.environment(dir));
        MainWindow& window = components.window();
        components.session().startUp();
        window.show();
        // Mapped, then painted, and the server has it all.
        while (!window.windowHandle() || !window.windowHandle()->isExposed())
            QApplication::processEvents(QEventLoop::WaitForMoreEvents);
        QApplication::processEvents();
        QGuiApplication::sync();
        benchmark::DoNotOptimize(components.model().size());
        if (components.model().size() != static_cast<std::size_t>(kEntries))
            state.SkipWithError("list not loaded");
        // Read while the window and its list are still alive; the value of the last iteration is
        // the one kept.
        rss = residentKiB();
        state.PauseTiming();
        window.hide();
        state.ResumeTiming();
    }
    state.counters["entries"] = kEntries;
    state.counters["rss_MiB"] = static_cast<double>(rss) / 1024.0;
    gResidentKiB = rss;
}
BENCHMARK(BM_LoadAndShowMillionEntries)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_SaveMillionEntries(benchmark::State& state) {
    const std::string dir = benchDir();
    if (access((dir + "/Fons.txt").c_str(), F_OK) != 0) makeListFile(dir + "/Fons.txt");
    PictureList list;
    loadListFile(dir + "/Fons.txt", list);
    for (auto _ : state) {
        // A file that already holds the list is left alone: each round writes anew.
        state.PauseTiming();
        unlink((dir + "/saved.txt").c_str());
        state.ResumeTiming();
        saveListFile(dir + "/saved.txt", list);
    }
    state.counters["entries"] = static_cast<double>(list.size());
}
BENCHMARK(BM_SaveMillionEntries)->Unit(benchmark::kMillisecond)->Iterations(5);

// The save of an unattended run over a list it did not change: compared, not written.
void BM_SaveUnchangedMillionEntries(benchmark::State& state) {
    const std::string dir = benchDir();
    if (access((dir + "/Fons.txt").c_str(), F_OK) != 0) makeListFile(dir + "/Fons.txt");
    PictureList list;
    loadListFile(dir + "/Fons.txt", list);
    saveListFile(dir + "/saved.txt", list);
    for (auto _ : state) saveListFile(dir + "/saved.txt", list);
    state.counters["entries"] = static_cast<double>(list.size());
}
BENCHMARK(BM_SaveUnchangedMillionEntries)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

int main(int argc, char** argv) {
    // On a screen of its own unless QT_QPA_PLATFORM says otherwise.
    std::unique_ptr<BenchXvfb> xvfb;
    // Both variables must be set before QApplication is constructed, as Qt picks its platform
    // there. Declared ahead of app, xvfb is destroyed after it, so the display outlasts its
    // client.
    if (!std::getenv("QT_QPA_PLATFORM")) {
        xvfb = std::make_unique<BenchXvfb>();
        setenv("DISPLAY", xvfb->display.c_str(), 1);
        setenv("QT_QPA_PLATFORM", "xcb", 1);
    }
    QApplication app(argc, argv);
    benchfigures::KeepingReporter reporter;
    reporter.runAll(&argc, argv);
    // No peer keeps a picture list: these figures stand alone.
    using benchfigures::figure, benchfigures::format;
    // A filtered run may leave a benchmark out, and then its figures are skipped. Times are in
    // milliseconds, as registered: 2500 prints as "2.50 s".
    if (reporter.has("BM_LoadAndShowMillionEntries")) {
        figure(
            "1,000,000-entry list file (61 MB): load, and the window mapped and painted "
            "(1920×1080 Xvfb)",
            format("%.2f s", reporter.medianOf("BM_LoadAndShowMillionEntries") / 1e3));
        figure("resident memory with that list in the window",
               format("%.0f MiB", static_cast<double>(gResidentKiB) / 1024.0));
    }
    if (reporter.has("BM_SaveMillionEntries"))
        figure("the same list: save",
               format("%.2f s", reporter.medianOf("BM_SaveMillionEntries") / 1e3));
    std::string cmd = "rm -rf " + benchDir();
    return std::system(cmd.c_str());
}
