// SPDX-License-Identifier: MIT
// Conversion of a 24-megapixel JPEG to the bitmap file, against djpeg writing the same
// bitmap from the same file (and, for reference, djpeg writing a top-down PPM, which
// needs no whole-picture buffer). Reports wall time per run and peak memory: for our
// conversion the growth of the resident set of a fresh process during one conversion
// (this executable started again with --convert-once), for djpeg its maximum resident set.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <jpeglib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "figures.h"
#include "platform/decode/picture_decoder.h"
#include "platform/system/unique_fd.h"

using benchfigures::median;

namespace {

// 6000 × 4000 is 24,000,000 pixels. The disc's centre and the divisor of the blue gradient in
// writeTestJpeg are written for this size, so they change with it.
constexpr int kWidth = 6000;
constexpr int kHeight = 4000;

// main() sets both paths before the benchmarks run, since a registered benchmark function receives
// only its State.
std::string gDir;
std::string gJpeg;

// One entry in seconds per timed iteration. Only runDjpeg fills peakKiB; for our own conversion it
// stays 0, and the memory comes from measureFreshProcess instead.
struct Runs {
    std::vector<double> seconds;
    double peakKiB = 0;
};
Runs gOurs;
Runs gOursWithSink;
Runs gDjpeg;
Runs gDjpegPpm;

// A synthetic photograph: gradients, a few shapes, mild noise; quality 90, 4:2:0.
void writeTestJpeg(const std::string& path) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) std::abort();
    jpeg_compress_struct c{};
    jpeg_error_mgr err{};
    // libjpeg's standard handler ends the process on a fatal error, which is why the calls below
    // check no results.
    c.err = jpeg_std_error(&err);
    jpeg_create_compress(&c);
    jpeg_stdio_dest(&c, f);
    c.image_width = kWidth;
    c.image_height = kHeight;
    c.input_components = 3;
    c.in_color_space = JCS_RGB;
    // The defaults are derived from in_color_space, so that is set first; they also reset the
    // quality, so jpeg_set_quality has to follow.
    jpeg_set_defaults(&c);
    jpeg_set_quality(&c, 90, TRUE);
    jpeg_start_compress(&c, TRUE);
    std::vector<JSAMPLE> row(kWidth * 3);
    // A fixed seed gives the same noise, and so the same picture, on every run.
    std::uint32_t state = 12345;
    while (c.next_scanline < c.image_height) {
        const int y = static_cast<int>(c.next_scanline);
        for (int x = 0; x < kWidth; ++x) {
            // The unsigned product wraps at 32 bits. The top four bits, 0 to 15, less 8 give noise
            // from -8 to 7.
            state = state * 1664525u + 1013904223u;
            const int noise = static_cast<int>(state >> 28) - 8;
            const int dx = x - 3000, dy = y - 2000;
            // The largest sum is 3000² + 2000² = 13,000,000, well within an int.
            const bool disc = dx * dx + dy * dy < 900 * 900;
            // Integer division cuts the picture into cells of 400x300, and every fifth diagonal of
            // cells is a band: at x = 800, y = 900 the sum is 2 + 3 = 5, which is one.
            const bool band = (x / 400 + y / 300) % 5 == 0;
            // x + y is at most 5999 + 3999 = 9998, so blue goes from 255 down to 1 and never below
            // zero before the noise.
            int r = x * 255 / kWidth, g = y * 255 / kHeight, b = 255 - (x + y) * 255 / 10000;
            if (disc) r = 255 - r;
            if (band) g = g / 2;
            const int v[3] = {r + noise, g + noise, b + noise};
            // Noise can push a channel out of range, as 0 - 8 at the left edge, and a plain cast
            // would wrap that to a bright 248.
            for (int k = 0; k < 3; ++k) row[3 * x + k] = JSAMPLE(std::clamp(v[k], 0, 255));
        }
        // Writing the row advances next_scanline, which is what ends the loop.
        JSAMPROW p = row.data();
        jpeg_write_scanlines(&c, &p, 1);
    }
    jpeg_finish_compress(&c);
    jpeg_destroy_compress(&c);
    std::fclose(f);
}

// The key includes its colon, as in "VmRSS:". Each line that does not match is skipped whole, so a
// word among the values is never taken for a key. Returns -1 when the key is not found.
long statusKiB(const char* key) {
    std::ifstream status("/proc/self/status");
    std::string k;
    long v = 0;
    std::string rest;
    while (status >> k) {
        if (k == key) {
            status >> v;
            return v;
        }
        std::getline(status, rest);
    }
    return -1;
}

// Resets the peak resident set (VmHWM) to the current one.
void resetPeakRss() {
    // The temporary stream is flushed and closed at the end of this statement, so the reset has
    // been written before the function returns.
    std::ofstream("/proc/self/clear_refs") << "5";
}

// Touches one byte of each row, so the sink's own cost stays small beside the conversion; the
// unsigned sum may wrap harmlessly.
class DiscardingSink : public murivex::RowSink {
  public:
    void begin(int, int) override {}
    void row(int, const std::uint8_t* rgb) override { sum += rgb[0]; }
    void end(bool) override {}
    unsigned sum = 0;
};

void convertOnce(benchmark::State& state, Runs& runs, murivex::RowSink* sink) {
    const std::string out = gDir + "/ours.bmp_mv";
    for (auto _ : state) {
        ::unlink(out.c_str());
        // Started after the old bitmap is removed, so the removal is not timed.
        const auto start = std::chrono::steady_clock::now();
        murivex::DecodeRequest request;
        request.picture = gJpeg;
        request.bitmap = out;
        request.jpegOnly = true;
        request.sink = sink;
        murivex::decodePicture(request);
        const double s =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        runs.seconds.push_back(s);
        // The benchmarks are registered with UseManualTime, so the library reports this value and
        // not its own clock.
        state.SetIterationTime(s);
    }
}

void BM_Convert(benchmark::State& state) {
    convertOnce(state, gOurs, nullptr);
}

void BM_ConvertWithSink(benchmark::State& state) {
    DiscardingSink sink;
    convertOnce(state, gOursWithSink, &sink);
    benchmark::DoNotOptimize(sink.sum);
}

// Runs argv to the end; returns false when it failed. Wall time and maximum resident set.
bool runChild(const std::vector<std::string>& argv, double& seconds, long& maxRssKiB,
              std::string* output = nullptr) {
    // Without output no pipe is opened and the child writes to our standard output.
    murivex::UniqueFd outputIn, outputOut;
    if (output && !murivex::openPipe(outputIn, outputOut)) return false;
    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = ::fork();
    if (pid == 0) {
        // The copy made by dup2 does not carry close-on-exec, so it stays open in the started
        // program.
        if (output) ::dup2(outputOut.get(), 1);
        std::vector<char*> args;
        for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        ::execvp(args[0], args.data());
        // _exit skips the exit handlers and stdio buffers copied from the parent; 127 makes
        // runChild return false.
        _exit(127);
    }
    if (output) {
        // While the parent holds the write end, read would never see the end of the output.
        // Reading to that end before waiting also keeps a child from blocking on a full pipe.
        outputOut.reset();
        char buf[256];
        ssize_t n;
        while ((n = ::read(outputIn.get(), buf, sizeof buf)) > 0)
            output->append(buf, std::size_t(n));
    }
    int status = 0;
    rusage usage{};
    ::wait4(pid, &status, 0, &usage);
    seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // wait4 reports this child alone, where RUSAGE_CHILDREN would give the largest of all children
    // so far. Linux counts it in KiB.
    maxRssKiB = usage.ru_maxrss;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

void runDjpeg(benchmark::State& state, Runs& runs, const char* format, const std::string& out) {
    for (auto _ : state) {
        ::unlink(out.c_str());
        double s = 0;
        long rss = 0;
        if (!runChild({"djpeg", "-dct", "float", format, "-outfile", out, gJpeg}, s, rss)) {
            // Leaving the loop here keeps the time of a failed run out of the medians.
            state.SkipWithError("djpeg failed");
            break;
        }
        runs.seconds.push_back(s);
        // runs outlives a repetition, so the counter shows the highest peak up to that repetition.
        runs.peakKiB = std::max(runs.peakKiB, double(rss));
        state.SetIterationTime(s);
    }
    state.counters["peak_rss_MiB"] = runs.peakKiB / 1024;
}

void BM_DjpegBmp(benchmark::State& state) {
    runDjpeg(state, gDjpeg, "-bmp", gDir + "/djpeg.bmp");
}
void BM_DjpegPpm(benchmark::State& state) {
    runDjpeg(state, gDjpegPpm, "-ppm", gDir + "/djpeg.ppm");
}

// Interleaved repetitions would be fairer under a changing load; Google Benchmark runs
// each benchmark's repetitions together, so the summary also reports the best runs.
BENCHMARK(BM_DjpegBmp)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(1)
    ->Repetitions(7);
// One iteration in each of seven repetitions gives seven entries in gOurs.seconds; median() takes
// the fourth smallest.
BENCHMARK(BM_Convert)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(1)
    ->Repetitions(7);
BENCHMARK(BM_ConvertWithSink)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(1)
    ->Repetitions(7);
BENCHMARK(BM_DjpegPpm)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(1)
    ->Repetitions(7);

// In a fresh process: one conversion; prints the growth of the resident set during it
// and the peak resident set of the whole process, in KiB.
int convertOnceAndReport(const std::string& jpeg, const std::string& out, bool withSink) {
    DiscardingSink sink;
    murivex::DecodeRequest request;
    request.picture = jpeg;
    request.bitmap = out;
    request.jpegOnly = true;
    request.sink = withSink ? &sink : nullptr;
    // Read after the request is built and before the peak is reset, so the difference below covers
    // the decoding and not the process's start.
    const long before = statusKiB("VmRSS:");
    resetPeakRss();
    murivex::decodePicture(request);
    const long peak = statusKiB("VmHWM:");
    // measureFreshProcess parses these two numbers from the start of the child's output, so
    // nothing may be printed before them.
    std::printf("%ld %ld\n", peak - before, peak);
    return 0;
}

// Both stay -1 when the child fails.
struct FreshRun {
    long growthKiB = -1;
    long peakKiB = -1;
};

FreshRun measureFreshProcess(bool withSink) {
    const std::string out = gDir + "/fresh.bmp_mv";
    ::unlink(out.c_str());
    // After the fork, /proc/self/exe still names this same executable, whatever path it was
    // started by.
    std::vector<std::string> argv{"/proc/self/exe", "--convert-once", gJpeg, out};
    if (withSink) argv.push_back("--sink");
    double s = 0;
    long rss = 0;
    std::string text;
    FreshRun run;
    if (runChild(argv, s, rss, &text))
        std::sscanf(text.c_str(), "%ld %ld", &run.growthKiB, &run.peakKiB);
    return run;
}

double minimum(const std::vector<double>& v) {
    return v.empty() ? 0 : *std::min_element(v.begin(), v.end());
}

}  // namespace

int main(int argc, char** argv) {
    // Handled before the temporary directory and the benchmarks, so the child does just one
    // conversion. Only the count tells the sink mode: four arguments without it, five with --sink.
    if (argc >= 4 && std::string(argv[1]) == "--convert-once")
        return convertOnceAndReport(argv[2], argv[3], argc >= 5);
    const char* tmp = std::getenv("TMPDIR");
    std::string tmpl = std::string(tmp && *tmp ? tmp : "/tmp") + "/murivex-bench-XXXXXX";
    // mkdtemp replaces the X's in place, so tmpl then holds the real directory name.
    if (!::mkdtemp(tmpl.data())) return 1;
    gDir = tmpl;
    gJpeg = gDir + "/photo24mp.jpg";
    writeTestJpeg(gJpeg);
    std::printf("test picture: %dx%d, %ju bytes\n", kWidth, kHeight,
                static_cast<std::uintmax_t>(std::filesystem::file_size(gJpeg)));

    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    // A filter on the command line can leave either list empty, and the ratios below need both.
    // The other two columns print 0 when their benchmarks did not run.
    if (!gOurs.seconds.empty() && !gDjpeg.seconds.empty()) {
        const FreshRun plain = measureFreshProcess(false);
        const FreshRun sink = measureFreshProcess(true);
        std::printf("\n%-8s %10s %10s %12s %12s\n", "ms", "ours", "ours+sink", "djpeg -bmp",
                    "djpeg -ppm");
        std::printf("%-8s %10.1f %10.1f %12.1f %12.1f\n", "median", median(gOurs.seconds) * 1e3,
                    median(gOursWithSink.seconds) * 1e3, median(gDjpeg.seconds) * 1e3,
                    median(gDjpegPpm.seconds) * 1e3);
        std::printf("%-8s %10.1f %10.1f %12.1f %12.1f\n", "best", minimum(gOurs.seconds) * 1e3,
                    minimum(gOursWithSink.seconds) * 1e3, minimum(gDjpeg.seconds) * 1e3,
                    minimum(gDjpegPpm.seconds) * 1e3);
        // Below 1 means ours is faster: 300 ms against 400 ms prints 0.750.
        std::printf("time ratio ours / djpeg -bmp: median %.3f, best %.3f\n",
                    median(gOurs.seconds) / median(gDjpeg.seconds),
                    minimum(gOurs.seconds) / minimum(gDjpeg.seconds));
        std::printf(
            "peak memory: ours +%.2f MiB during the conversion (+%.2f MiB with a sink; whole "
            "process %.1f MiB), djpeg -bmp %.1f MiB, djpeg -ppm %.1f MiB; ours / djpeg -bmp "
            "%.4f\n",
            plain.growthKiB / 1024.0, sink.growthKiB / 1024.0, plain.peakKiB / 1024.0,
            gDjpeg.peakKiB / 1024, gDjpegPpm.peakKiB / 1024, plain.growthKiB / gDjpeg.peakKiB);
        using benchfigures::figure, benchfigures::format;
        figure("24-megapixel JPEG to `bitmap.bmp_mv`: time",
               format("%.0f ms", median(gOurs.seconds) * 1e3),
               format("djpeg -dct float -bmp %.0f ms", median(gDjpeg.seconds) * 1e3),
               format("%.2f", median(gOurs.seconds) / median(gDjpeg.seconds)));
        figure("the same: peak memory during the conversion",
               format("%.2f MiB", plain.growthKiB / 1024.0),
               format("djpeg -dct float -bmp %.1f MiB", gDjpeg.peakKiB / 1024),
               format("%.3f", plain.growthKiB / gDjpeg.peakKiB));
    }
    std::error_code ec;
    // With an error_code a failed removal does not throw, so it cannot spoil a finished run.
    std::filesystem::remove_all(gDir, ec);
    return 0;
}
