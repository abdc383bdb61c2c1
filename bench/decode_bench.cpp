// SPDX-License-Identifier: MIT
// One picture's decoding by the sandboxed decoder, `murivex-decode` started to its exit
// (the process, its libraries, its sandbox, the decoding into the bitmap), for JPEG, PNG
// and WebP photos of 1920x1080 and 3840x2160, a 24-megapixel JPEG, and a photo shown as
// taken (turned a quarter by its EXIF orientation, its colours from Display P3). Beside
// it, in the same rounds, feh and xwallpaper showing the same picture on a 1920x1080 Xvfb:
// they decode it and show it, which the decoder's figure leaves to the program.
// With MURIVEX_BENCH_BASELINE_DECODER naming another build of murivex-decode (an earlier
// version), that one runs in the same rounds too.
// Run: build/bench/decode_bench [runs]
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <QImage>
#include <QPainter>
#include <QRandomGenerator>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "bench_xvfb.h"
#include "figures.h"
#include "process_runs.h"

using benchfigures::median;
using benchruns::have;
using benchruns::loadAverage;
using benchruns::photoImage;

namespace {

// Starts argv with `fds` as its descriptors 3, 4, 5 (none: as they are) and waits for it;
// its wall time in seconds, or -1 when it did not exit with 0.
double timed(const std::vector<std::string>& argv, const std::vector<int>& fds = {}) {
    std::fflush(nullptr);
    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = fork();
    if (pid == 0) {
        if (!std::freopen("/dev/null", "w", stdout)) _exit(126);
        // Above every place first (dup2 onto the same number would keep close-on-exec).
        std::vector<int> high;
        for (int fd : fds) high.push_back(fcntl(fd, F_DUPFD, 16));
        for (std::size_t i = 0; i < high.size(); ++i)
            if (high[i] < 0 || dup2(high[i], int(3 + i)) < 0) _exit(126);
        std::vector<char*> args;
        for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        execvp(args[0], args.data());
        _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? seconds : -1;
}

std::string readAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The JPEG at `path` with the EXIF (APP1) and ICC (APP2) segments of `from` put after its
// start marker: the photo as a camera that turns and profiles it writes it.
bool withSegmentsOf(const std::string& path, const std::string& from, const std::string& out) {
    const std::string jpeg = readAll(path), donor = readAll(from);
    if (jpeg.size() < 2 || donor.size() < 4) return false;
    std::string segments;
    for (std::size_t at = 2; at + 4 <= donor.size() && std::uint8_t(donor[at]) == 0xFF;) {
        const std::uint8_t marker = std::uint8_t(donor[at + 1]);
        if (marker == 0xDA || marker == 0xD9) break;
        const std::size_t length =
            std::size_t(std::uint8_t(donor[at + 2])) << 8 | std::uint8_t(donor[at + 3]);
        if (marker == 0xE1 || marker == 0xE2) segments += donor.substr(at, 2 + length);
        at += 2 + length;
    }
    if (segments.empty()) return false;
    std::ofstream(out, std::ios::binary) << jpeg.substr(0, 2) << segments << jpeg.substr(2);
    return true;
}

struct Tool {
    std::string name;
    std::vector<std::string> argv;
    bool decoder = false;  // run with the picture, the bitmap and the report as 3, 4, 5
    std::vector<double> times;
};

}  // namespace

int main(int argc, char** argv) {
    const int runs = argc > 1 && std::atoi(argv[1]) > 0 ? std::atoi(argv[1]) : 9;
    char tmpl[] = "/tmp/murivex-decode-bench-XXXXXX";
    if (!mkdtemp(tmpl)) return 1;
    const std::string dir = tmpl;
    const std::string decoder = MURIVEX_BINARY_DIR "/program/murivex-decode";
    const char* baseline = std::getenv("MURIVEX_BENCH_BASELINE_DECODER");

    struct Picture {
        std::string what, file;
        std::vector<std::string> arguments;  // the decoder's, as the program passes them
    };
    std::vector<Picture> pictures;
    const bool webp = have("cwebp");
    for (const auto& [w, h] : {std::pair{1920, 1080}, std::pair{3840, 2160}}) {
        const std::string base = dir + "/photo-" + std::to_string(w) + "x" + std::to_string(h);
        const std::string size = std::to_string(w) + "×" + std::to_string(h);
        const QImage img = photoImage(w, h);
        img.save(QString::fromStdString(base + ".jpg"), "JPG", 90);
        img.save(QString::fromStdString(base + ".png"), "PNG");
        pictures.push_back({"a " + size + " photo-like JPEG", base + ".jpg", {"--jpeg"}});
        pictures.push_back({"a " + size + " photo-like PNG", base + ".png", {}});
        if (webp &&
            timed({"cwebp", "-quiet", "-q", "90", base + ".png", "-o", base + ".webp"}) >= 0)
            pictures.push_back({"a " + size + " photo-like WebP", base + ".webp", {}});
    }
    const std::string big = dir + "/photo-6000x4000.jpg";
    photoImage(6000, 4000).save(QString::fromStdString(big), "JPG", 90);
    pictures.push_back({"a 6000×4000 (24-megapixel) photo-like JPEG", big, {"--jpeg"}});
    const std::string taken = dir + "/taken-6000x4000.jpg";
    if (withSegmentsOf(big, MURIVEX_SOURCE_DIR "/fuzz/corpus/decode_jpeg/exif-6-icc-p3.jpg", taken))
        pictures.push_back(
            {"a 6000×4000 JPEG shown as taken (turned a quarter, Display P3 to sRGB)",
             taken,
             {"--jpeg", "--as-taken"}});

    BenchXvfb xvfb;
    setenv("DISPLAY", xvfb.display.c_str(), 1);
    setenv("HOME", dir.c_str(), 1);
    std::printf("load average before: %s\n", loadAverage().c_str());
    const std::string bitmap = dir + "/bitmap.bmp_mv";
    for (const Picture& picture : pictures) {
        std::vector<Tool> tools;
        auto decoderTool = [&](const std::string& name, const std::string& path) {
            Tool t{name, {path}, true, {}};
            t.argv.insert(t.argv.end(), picture.arguments.begin(), picture.arguments.end());
            t.argv.insert(t.argv.end(), {"--name", picture.file});
            tools.push_back(t);
        };
        decoderTool("murivex-decode", decoder);
        if (baseline && *baseline) decoderTool("baseline murivex-decode", baseline);
        if (have("feh"))
            tools.push_back({"feh --no-fehbg --bg-fill",
                             {"feh", "--no-fehbg", "--bg-fill", picture.file},
                             false,
                             {}});
        if (have("xwallpaper"))
            tools.push_back(
                {"xwallpaper --zoom", {"xwallpaper", "--zoom", picture.file}, false, {}});
        auto once = [&](const Tool& t) {
            if (!t.decoder) return timed(t.argv);
            const int in = open(picture.file.c_str(), O_RDONLY | O_CLOEXEC);
            const int out = open(bitmap.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
            const int report = open("/dev/null", O_WRONLY | O_CLOEXEC);
            const double s =
                in >= 0 && out >= 0 && report >= 0 ? timed(t.argv, {in, out, report}) : -1;
            for (int fd : {in, out, report})
                if (fd >= 0) close(fd);
            return s;
        };
        // Alternating rounds after one that warms the page cache; each timed run follows
        // an untimed run of the same tool (see unattended_bench). A tool that cannot show
        // the picture (xwallpaper reads no WebP) is left out.
        std::erase_if(tools, [&](const Tool& t) {
            const bool failed = once(t) < 0;
            if (failed)
                std::printf("  %s cannot take %s: left out\n", t.name.c_str(),
                            picture.file.c_str());
            return failed;
        });
        if (tools.empty() || !tools[0].decoder) continue;
        for (int i = 0; i < runs; ++i)
            for (Tool& t : tools) {
                once(t);
                const double s = once(t);
                if (s < 0)
                    std::fprintf(stderr, "%s failed on %s\n", t.name.c_str(), picture.file.c_str());
                t.times.push_back(s);
            }
        std::printf("%s, %d runs each (median)\n", picture.what.c_str(), runs);
        for (const Tool& t : tools)
            std::printf("  %-28s %8.4f s\n", t.name.c_str(), median(t.times));
        for (std::size_t i = 1; i < tools.size(); ++i) {
            const double ratio = median(tools[0].times) / median(tools[i].times);
            std::printf("  ratio murivex-decode / %-24s %.2f\n", tools[i].name.c_str(), ratio);
            if (tools[i].decoder) continue;  // a before-and-after, not a peer
            benchfigures::figure(
                "decoding " + picture.what +
                    ": `murivex-decode`, started to exit (peer: decoded and shown, 1920×1080 Xvfb)",
                benchfigures::format("%.3f s", median(tools[0].times)),
                benchfigures::format("%s %.3f s", tools[i].name.c_str(), median(tools[i].times)),
                benchfigures::format("%.2f", ratio));
        }
    }
    std::printf("load average after: %s\n", loadAverage().c_str());
    std::filesystem::remove_all(dir);
    return 0;
}
