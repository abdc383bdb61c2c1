// SPDX-License-Identifier: MIT
// Every wallpaper of Debian 12's desktop packages, set by the built program as a user sets
// one: a list of that one picture, "Все форматы картинок" on, `murivex -random_and_quit`
// under a 1920x1080 Xvfb (the X11 root). Each run must end with status 0 and no message
// box, and both the bitmap every desktop is given and the root window read back must be
// an independent decoder's picture (PIL, rsvg-convert; tests/wallpapers/
// reference_distance.py), within the distances below. The packages are fetched once with
// `apt-get download` into ${XDG_CACHE_HOME:-~/.cache}/murivex-tests/wallpapers and
// unpacked there with `dpkg-deb -x`; kept between runs. Without them the test is skipped.
// The figures of each format are printed at the end.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>
#include <thread>

#include "core/picture_formats.h"
#include "platform/system/spawn.h"
#include "platform/system/unique_fd.h"
#include "temp_dir.h"
#include "xvfb.h"

namespace fs = std::filesystem;
using testsupport::readFile;
using testsupport::runProcess;
using testsupport::TempDir;
using testsupport::writeFile;

namespace {

// The packages, by their Debian 12 names, and the folders in them that hold wallpapers
// (Debian's own themes keep theirs, the login and lock screens' too, in each theme's
// folder; their boot splashes under plymouth are no wallpapers).
const char* const kPackages[] = {"gnome-backgrounds", "desktop-base", "plasma-workspace-wallpapers",
                                 "mate-backgrounds",  "lxqt-themes",  "ukui-wallpapers"};
const char* const kWallpaperFolders[] = {"usr/share/backgrounds", "usr/share/wallpapers",
                                         "usr/share/lxqt/wallpapers", "usr/share/desktop-base"};

// The distances allowed, a channel's difference in levels of 255. The bitmap against the
// reference at its own size: the same libraries (libpng, libwebp, librsvg) give the same
// pixels; a JPEG's float DCT (the conversion the bitmap's bytes are fixed by) against
// PIL's integer one differs by a level or two, and more at a few sharp edges.
constexpr double kBitmapMeanLimit = 1.0;
constexpr double kBitmapPsnrLimit = 40.0;
// The root against the reference scaled to fill 1920x1080 by PIL (box filter down,
// bilinear up), as reference_distance.py's root_distance() compares them (at a quarter of
// the size, the best of nine placements a reduced pixel apart): the filters differ at every
// edge, and most where a small picture is grown many times (a 400x250 one 4.8 times).
constexpr double kRootMeanLimit = 2.5;
constexpr double kGrownRootMeanLimit = 6.0;  // grown more than twice
constexpr double kRootPsnrLimit = 25.0;

std::string cacheFolder() {
    const char* cache = std::getenv("XDG_CACHE_HOME");
    const char* home = std::getenv("HOME");
    const std::string base = cache && cache[0] == '/' ? cache
                             : home && home[0] == '/' ? std::string(home) + "/.cache"
                                                      : std::string();
    return base.empty() ? std::string() : base + "/murivex-tests/wallpapers";
}

// The package's unpacked tree in the cache, fetched and unpacked when it is not there
// yet; "" (and why in *why) when it cannot be had.
std::string unpackedPackage(const std::string& cache, const std::string& package,
                            std::string* why) {
    const std::string tree = cache + "/unpacked/" + package;
    if (fs::exists(tree + "/.unpacked")) return tree;
    const std::string debs = cache + "/debs";
    fs::create_directories(debs);
    auto cachedDeb = [&]() -> std::string {
        for (const auto& e : fs::directory_iterator(debs))
            if (e.path().filename().string().rfind(package + "_", 0) == 0 &&
                e.path().extension() == ".deb")
                return e.path().string();
        return {};
    };
    std::string deb = cachedDeb();
    if (deb.empty()) {
        // apt-get download writes into the current folder.
        const int status =
            runProcess({"sh", "-c", "cd \"$0\" && exec apt-get download -q \"$1\"", debs, package},
                       {}, 600000);
        deb = cachedDeb();
        if (deb.empty()) {
            *why = package + ": apt-get download ended with " + std::to_string(status);
            return {};
        }
    }
    fs::remove_all(tree);
    fs::create_directories(tree);
    if (runProcess({"dpkg-deb", "-x", deb, tree}, {}, 300000) != 0) {
        *why = package + ": dpkg-deb -x " + deb + " failed";
        return {};
    }
    writeFile(tree + "/.unpacked", "");
    return tree;
}

// The pictures a scan with all formats on takes from the wallpaper folders: regular
// files (a link names a picture listed already, or one outside the package).
std::vector<std::string> wallpapersIn(const std::string& tree) {
    std::vector<std::string> pictures;
    for (const char* folder : kWallpaperFolders) {
        const fs::path root = fs::path(tree) / folder;
        if (!fs::is_directory(root)) continue;
        for (const auto& e : fs::recursive_directory_iterator(root)) {
            if (!e.is_regular_file() || e.is_symlink()) continue;
            const std::string path = e.path().string();
            if (path.find("/plymouth/") != std::string::npos) continue;
            if (murivex::pictureGroup(path, true) != murivex::PictureGroup::none)
                pictures.push_back(path);
        }
    }
    std::sort(pictures.begin(), pictures.end());
    return pictures;
}

std::string lowerExtension(const std::string& path) {
    std::string ext = fs::path(path).extension().string();
    std::transform(ext.begin(), ext.end(), ext.begin(),
                   [](unsigned char c) { return char(std::tolower(c)); });
    return ext;
}

struct Result {
    std::string picture;
    int status = -1;
    std::string box;  // the name of a window the run showed
    std::string error;
    std::string distance;  // reference_distance.py's line
    int width = 0, height = 0, largest = 0;
    double mean = 0, psnr = 0, rootMean = 0, rootPsnr = 0;
};

// One Xvfb with a program folder and a home of its own, setting pictures one at a time.
class Runner {
  public:
    Runner() : xvfb_("1920x1080x24") {
        for (const char* file : {MURIVEX_EXECUTABLE, MURIVEX_DECODER_EXECUTABLE,
                                 MURIVEX_WINDOW_MODULE, MURIVEX_IMAGES_MODULE, MURIVEX_DBUS_MODULE})
            fs::copy_file(file, program_.file(fs::path(file).filename().string()));
        fs::create_directories(home_.path() + "/.config");
        writeFile(home_.path() + "/.config/murivex.INI", "[Monitoring]\r\nAllFormats=1\r\n");
    }
    bool available() const { return xvfb_.available(); }

    Result set(const std::string& picture) {
        Result r;
        r.picture = picture;
        const std::string bitmap = program_.file("bitmap.bmp_mv");
        ::unlink(bitmap.c_str());
        writeFile(program_.file("Fons.txt"), picture + "\r\n");
        r.status = runProgram(&r.box, &r.error);
        if (r.status != 0 || !r.box.empty()) return r;
        const std::string root = home_.file("root.png");
        if (runProcess({"import", "-display", xvfb_.display(), "-window", "root", root}, {},
                       60000) != 0) {
            r.error = "the root window could not be read";
            return r;
        }
        const std::string ext = lowerExtension(picture);
        const char* kind = ext == ".svg" || ext == ".svgz" ? "drawing"
                           : ext == ".jpg"                 ? "stored"
                                                           : "taken";
        std::string line;
        runProcess({"/usr/bin/python3", MURIVEX_REFERENCE_DISTANCE, kind, picture, bitmap, root},
                   {}, 300000, &line);
        r.distance = line.substr(0, line.find('\n'));
        std::istringstream in(r.distance);
        std::string ok;
        if (!(in >> ok >> r.width >> r.height >> r.largest >> r.mean >> r.psnr >> r.rootMean >>
              r.rootPsnr) ||
            ok != "ok")
            r.error = "no distance: " + r.distance;
        return r;
    }

  private:
    // Runs `murivex -random_and_quit`; its exit status, or -1 when it was ended (a window
    // it showed, named in *box, or past the time limit).
    int runProgram(std::string* box, std::string* error) {
        murivex::SpawnSetup setup;
        setup.environment = {"DISPLAY=" + xvfb_.display(),
                             "HOME=" + home_.path(),
                             "XDG_CONFIG_HOME=" + home_.path() + "/.config",
                             "XDG_DATA_HOME=" + home_.path() + "/.local/share",
                             "XDG_STATE_HOME=" + home_.path() + "/.local/state",
                             "XDG_RUNTIME_DIR=" + home_.path(),
                             "MURIVEX_WALLPAPER_BACKEND=x11",
                             "QT_QPA_PLATFORM=xcb"};
        const std::string errFile = home_.file("stderr.txt");
        murivex::UniqueFd err(::open(errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600));
        setup.err = err.get();
        const pid_t pid =
            murivex::spawnProgram({program_.file("murivex"), "-random_and_quit"}, setup);
        err.reset();
        if (pid < 0) {
            *error = "murivex did not start";
            return -1;
        }
        const auto start = std::chrono::steady_clock::now();
        int status = 0;
        for (int round = 0;; ++round) {
            if (murivex::waitForChild(pid, 200, &status)) break;
            // A run that has not ended soon may be waiting on a message box.
            std::string windows;
            runProcess({"xdotool", "search", "--onlyvisible", "--name", "."},
                       {"DISPLAY=" + xvfb_.display()}, 5000, &windows);
            const bool timedOut =
                std::chrono::steady_clock::now() - start > std::chrono::minutes(3);
            if (!windows.empty() || timedOut) {
                if (!windows.empty()) {
                    std::string name;
                    runProcess({"xdotool", "getwindowname", windows.substr(0, windows.find('\n'))},
                               {"DISPLAY=" + xvfb_.display()}, 5000, &name);
                    *box = name.empty() ? "a window" : name.substr(0, name.find('\n'));
                }
                ::kill(pid, SIGKILL);
                murivex::waitForChild(pid, 10000, &status);
                *error = (timedOut ? "still running after 3 minutes; " : "") +
                         readFile(errFile).substr(0, 2000);
                return -1;
            }
        }
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
            *error = readFile(errFile).substr(0, 2000);
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }

    testsupport::Xvfb xvfb_;
    TempDir program_, home_;
};

bool haveReferenceDecoders() {
    std::string version;
    return runProcess({"/usr/bin/python3", "-c", "import PIL.ImageCms"}, {}, 30000) == 0 &&
           runProcess({"rsvg-convert", "--version"}, {}, 30000, &version) == 0;
}

}  // namespace

TEST(DebianWallpapers, EachIsShownAsAnIndependentDecoderShowsIt) {
    const std::string cache = cacheFolder();
    if (cache.empty()) GTEST_SKIP() << "no cache folder: neither XDG_CACHE_HOME nor HOME is set";
    if (!haveReferenceDecoders())
        GTEST_SKIP() << "the reference decoders are missing: python3-pil (/usr/bin/python3) "
                        "and rsvg-convert (librsvg2-bin); scripts/install-deps.sh tests";
    std::vector<std::string> pictures, missing;
    for (const char* package : kPackages) {
        std::string why;
        const std::string tree = unpackedPackage(cache, package, &why);
        if (tree.empty()) {
            missing.push_back(why);
            continue;
        }
        for (std::string& p : wallpapersIn(tree)) pictures.push_back(std::move(p));
    }
    for (const std::string& why : missing)
        std::printf("wallpaper package left out (it cannot be had): %s\n", why.c_str());
    if (pictures.empty())
        GTEST_SKIP() << "none of Debian's wallpaper packages can be had (apt-get download "
                        "into "
                     << cache << ")";

    // Runners side by side, each picture taken by the next free one. They are made here,
    // before any thread starts a program: a program copied while another thread forks
    // is held open for writing in that child, and cannot be started then (ETXTBSY).
    const unsigned workers = std::clamp(std::thread::hardware_concurrency(), 1u, 4u);
    std::vector<std::unique_ptr<Runner>> runners;
    for (unsigned w = 0; w < workers; ++w) {
        runners.push_back(std::make_unique<Runner>());
        if (!runners.back()->available()) GTEST_SKIP() << "Xvfb is not installed";
    }
    std::vector<Result> results(pictures.size());
    std::atomic<std::size_t> next{0};
    std::vector<std::thread> threads;
    for (auto& runner : runners)
        threads.emplace_back([&, r = runner.get()] {
            for (std::size_t i; (i = next++) < pictures.size();) results[i] = r->set(pictures[i]);
        });
    for (std::thread& t : threads) t.join();

    struct Figures {
        int count = 0, largest = 0;
        double worstMean = 0, sumMean = 0, worstPsnr = 99, worstRootPsnr = 99;
        // The root's worst mean, of the pictures grown at most twice and of the others.
        double worstRootMean = 0, worstGrownRootMean = 0;
    };
    std::map<std::string, Figures> byFormat;
    for (const Result& r : results) {
        SCOPED_TRACE(r.picture);
        EXPECT_EQ(r.status, 0) << r.error;
        EXPECT_EQ(r.box, "") << "a message box was shown";
        if (r.status != 0 || !r.box.empty()) continue;
        EXPECT_EQ(r.error, "");
        if (!r.error.empty()) continue;
        EXPECT_LE(r.mean, kBitmapMeanLimit) << r.distance;
        EXPECT_GE(r.psnr, kBitmapPsnrLimit) << r.distance;
        const double grown = std::max(1920.0 / r.width, 1080.0 / r.height);
        EXPECT_LE(r.rootMean, grown > 2 ? kGrownRootMeanLimit : kRootMeanLimit) << r.distance;
        EXPECT_GE(r.rootPsnr, kRootPsnrLimit) << r.distance;
        const std::string ext = lowerExtension(r.picture);
        // A raster picture at its own size: the reference's size was checked to be the
        // bitmap's. A drawing is drawn to cover the largest monitor, its shape kept.
        if (ext == ".svg" || ext == ".svgz") {
            EXPECT_TRUE((r.width == 1920 && r.height >= 1080) ||
                        (r.height == 1080 && r.width >= 1920))
                << r.width << "x" << r.height;
        }
        Figures& f = byFormat[ext];
        ++f.count;
        f.largest = std::max(f.largest, r.largest);
        f.worstMean = std::max(f.worstMean, r.mean);
        f.sumMean += r.mean;
        f.worstPsnr = std::min(f.worstPsnr, r.psnr);
        double& rootMean = grown > 2 ? f.worstGrownRootMean : f.worstRootMean;
        rootMean = std::max(rootMean, r.rootMean);
        f.worstRootPsnr = std::min(f.worstRootPsnr, r.rootPsnr);
    }
    std::printf("%zu wallpapers, %u Xvfb side by side\n", pictures.size(), workers);
    std::printf("%-6s %5s | bitmap: %3s %6s %6s %9s | root: %6s %6s %9s\n", "format", "files",
                "max", "mean", "worst", "worst", "worst", "grown", "worst");
    std::printf("%-6s %5s | %11s %6s %6s %9s | %12s %6s %9s\n", "", "", "", "", "mean", "PSNR",
                "mean", ">2x", "PSNR");
    for (const auto& [ext, f] : byFormat)
        std::printf("%-6s %5d | bitmap: %3d %6.3f %6.3f %6.2f dB | root: %6.3f %6.3f %6.2f dB\n",
                    ext.c_str(), f.count, f.largest, f.sumMean / f.count, f.worstMean, f.worstPsnr,
                    f.worstRootMean, f.worstGrownRootMean, f.worstRootPsnr);
}
