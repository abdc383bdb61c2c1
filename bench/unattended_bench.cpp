// SPDX-License-Identifier: MIT
// Whole-process timing of an unattended wallpaper change (`murivex -random_and_quit`,
// X11 root window, 1920x1080 Xvfb) against feh and xwallpaper on the same JPEG, for
// pictures from 4x4 to 24 megapixels, alternating runs so load affects all alike.
// With MURIVEX_BENCH_BASELINE naming another build of the program (an earlier version),
// that one runs in the same rounds too. With MURIVEX_BENCH_CPUS=N, everything (the X
// server and every tool) runs on the first N processors this one may use: the figures of
// a smaller machine on this one.
// Run: build/bench/unattended_bench [runs]
#include <sched.h>
#include <sys/resource.h>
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
#include <string>
#include <vector>

#include "bench_xvfb.h"
#include "figures.h"
#include "process_runs.h"

using benchfigures::median;
using benchruns::compare;
using benchruns::have;
using benchruns::loadAverage;
using benchruns::Tool;
using benchruns::writePhoto;

namespace {

// A monitored photo tree of 200,000 files in 2,000 folders, half of them pictures (JPEG
// and bitmap, hard links to two small ones), the others films and notes.
void makeTree(const std::string& root, const std::string& jpeg, const std::string& bitmap,
              const std::string& other) {
    for (int y = 0; y < 40; ++y) {
        const std::string year = root + "/" + std::to_string(1990 + y);
        std::filesystem::create_directories(year);
        for (int e = 0; e < 50; ++e) {
            const std::string folder = year + "/" + std::to_string(e + 1) + " Event";
            std::filesystem::create_directory(folder);
            for (int f = 0; f < 100; ++f) {
                const char* ext =
                    f % 2 ? (f % 4 == 1 ? ".MOV" : ".txt") : (f % 10 == 0 ? ".bmp" : ".JPG");
                const std::string& from = f % 2 ? other : (f % 10 == 0 ? bitmap : jpeg);
                char name[32];
                std::snprintf(name, sizeof name, "/IMG_%04d%s", f, ext);
                if (::link(from.c_str(), (folder + name).c_str()) != 0)
                    std::filesystem::copy_file(from, folder + name);
            }
        }
    }
}

}  // namespace

// Keeps this process, and so the X server and every tool it starts, on the first `cpus`
// processors it may run on; the number it keeps.
int keepToProcessors(int cpus) {
    cpu_set_t allowed, kept;
    CPU_ZERO(&kept);
    if (cpus <= 0 || sched_getaffinity(0, sizeof allowed, &allowed) != 0) return 0;
    int n = 0;
    for (int c = 0; c < CPU_SETSIZE && n < cpus; ++c)
        if (CPU_ISSET(c, &allowed)) {
            CPU_SET(c, &kept);
            ++n;
        }
    return sched_setaffinity(0, sizeof kept, &kept) == 0 ? n : 0;
}

int main(int argc, char** argv) {
    const int runs = argc > 1 && std::atoi(argv[1]) > 0 ? std::atoi(argv[1]) : 7;
    if (const char* cpus = std::getenv("MURIVEX_BENCH_CPUS"))
        std::printf("kept to %d processors\n", keepToProcessors(std::atoi(cpus)));
    char tmpl[] = "/tmp/murivex-unattended-XXXXXX";
    if (!mkdtemp(tmpl)) return 1;
    const std::string dir = tmpl;
    // Each build in a program folder of its own: the list and the settings are named after
    // the program and kept beside it.
    const std::string prog = dir + "/prog", baseProg = dir + "/baseline";
    std::filesystem::create_directories(prog);
    std::filesystem::copy_file(MURIVEX_BINARY_DIR "/program/murivex", prog + "/murivex");
    // A portable copy is the program and its picture decoder.
    std::filesystem::copy_file(MURIVEX_BINARY_DIR "/program/murivex-decode",
                               prog + "/murivex-decode");
    const char* baseline = std::getenv("MURIVEX_BENCH_BASELINE");
    if (baseline && *baseline) {
        std::filesystem::create_directories(baseProg);
        std::filesystem::copy_file(baseline, baseProg + "/murivex");
        // Its own decoder, when it has one beside it.
        const std::filesystem::path decoder =
            std::filesystem::path(baseline).parent_path() / "murivex-decode";
        if (std::filesystem::exists(decoder))
            std::filesystem::copy_file(decoder, baseProg + "/murivex-decode");
    }

    struct Size {
        int w, h;
        const char* what;
    };
    const Size sizes[] = {{4, 4, "a 4×4 JPEG"},
                          {1920, 1080, "a 1920×1080 photo-like JPEG"},
                          {3840, 2160, "a 3840×2160 photo-like JPEG"},
                          {6000, 4000, "a 6000×4000 (24-megapixel) photo-like JPEG"}};

    BenchXvfb xvfb;
    const std::string display = xvfb.display;
    setenv("DISPLAY", display.c_str(), 1);
    setenv("HOME", dir.c_str(), 1);
    setenv("XDG_CONFIG_HOME", (dir + "/config").c_str(), 1);
    setenv("XDG_DATA_HOME", (dir + "/data").c_str(), 1);
    setenv("MURIVEX_WALLPAPER_BACKEND", "x11", 1);
    unsetenv("QT_QPA_PLATFORM");
    std::printf("load average before: %s\n", loadAverage().c_str());

    // This build, then the baseline build when one is given.
    const auto ourBuilds = [&] {
        std::vector<Tool> tools{
            {"murivex -random_and_quit", {prog + "/murivex", "-random_and_quit"}}};
        if (std::filesystem::exists(baseProg))
            tools.push_back(
                {"baseline murivex -random_and_quit", {baseProg + "/murivex", "-random_and_quit"}});
        return tools;
    };
    for (const Size& size : sizes) {
        const std::string jpeg =
            dir + "/photo-" + std::to_string(size.w) + "x" + std::to_string(size.h) + ".jpg";
        writePhoto(jpeg, size.w, size.h);
        for (const std::string& folder : {prog, baseProg})
            if (std::filesystem::exists(folder))
                std::ofstream(folder + "/Fons.txt", std::ios::binary) << jpeg << "\r\n";

        std::vector<Tool> tools = ourBuilds();
        if (have("feh"))
            tools.push_back({"feh --no-fehbg --bg-fill", {"feh", "--no-fehbg", "--bg-fill", jpeg}});
        if (have("xwallpaper"))
            tools.push_back({"xwallpaper --zoom", {"xwallpaper", "--zoom", jpeg}});
        compare(std::string("`murivex -random_and_quit` from ") + size.what +
                    ", whole process, 1920×1080 Xvfb",
                std::string(size.what) + ", 1920x1080 Xvfb", tools, runs);
    }

    // The unattended run over a monitored tree: the start-up scan, the pick, the picture,
    // the list saved; against find listing the same tree.
    {
        const std::string tree = dir + "/tree";
        writePhoto(dir + "/small.jpg", 64, 48);
        QImage(64, 48, QImage::Format_RGB888).save(QString::fromStdString(dir + "/small.bmp"));
        std::ofstream(dir + "/note.txt") << "x";
        makeTree(tree, dir + "/small.jpg", dir + "/small.bmp", dir + "/note.txt");
        std::filesystem::create_directories(dir + "/config");
        std::ofstream(dir + "/config/murivex.INI", std::ios::binary)
            << "[Monitoring]\r\nEnabled=1\r\nRecursive=1\r\nDir0=" << tree << "\r\n";
        std::vector<Tool> tools = ourBuilds();
        tools.push_back({"find TREE -type f", {"find", tree, "-type", "f"}});
        compare(
            "`murivex -random_and_quit` with a monitored, recursive tree of 200,000 files "
            "(100,000 pictures), whole process",
            "a monitored tree of 200,000 files (100,000 pictures), 1920x1080 Xvfb", tools, runs);
        std::filesystem::remove(dir + "/config/murivex.INI");
    }
    std::printf("load average after: %s\n", loadAverage().c_str());

    std::filesystem::remove_all(dir);
    return 0;
}
