// SPDX-License-Identifier: MIT
// Whole-process timing of `murivex --next` (X11 root window) beside `murivex
// -random_and_quit` and xwallpaper, on a 1920x1080 and a 3840x2160 Xvfb, each with
// photo-like JPEGs of the screen's size: first with no window, then with the window
// running on the display, where `--next` hands the command over the single-instance
// socket and the window makes the change before it answers (so the time of the command,
// from its start to its end, is the time until the picture is on the root).
// Run: build/bench/next_bench [runs]
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "bench_xvfb.h"
#include "figures.h"
#include "platform/system/spawn.h"
#include "platform/system/unique_fd.h"
#include "process_runs.h"

using benchruns::compare;
using benchruns::have;
using benchruns::loadAverage;
using benchruns::Tool;
using benchruns::writePhoto;

namespace {

// The window's root pixmap (_XROOTPMAP_ID) as xprop prints it: it changes at every change.
std::string rootPixmap(const std::string& display) {
    const std::string command = "DISPLAY=" + display + " xprop -root _XROOTPMAP_ID 2>/dev/null";
    std::string out;
    if (FILE* p = ::popen(command.c_str(), "r")) {
        char buf[256];
        while (std::fgets(buf, sizeof buf, p)) out += buf;
        ::pclose(p);
    }
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    const int runs = argc > 1 && std::atoi(argv[1]) > 0 ? std::atoi(argv[1]) : 9;
    char tmpl[] = "/tmp/murivex-next-XXXXXX";
    if (!mkdtemp(tmpl)) return 1;
    const std::string dir = tmpl;
    const std::string prog = dir + "/prog";
    std::filesystem::create_directories(prog);
    // A portable copy: the program, its decoder and the parts it loads.
    for (const char* file :
         {"murivex", "murivex-decode", "murivex-window.so", "murivex-images.so", "murivex-dbus.so"})
        std::filesystem::copy_file(std::string(MURIVEX_BINARY_DIR "/program/") + file,
                                   prog + "/" + file);
    setenv("HOME", dir.c_str(), 1);
    setenv("XDG_CONFIG_HOME", (dir + "/config").c_str(), 1);
    setenv("XDG_DATA_HOME", (dir + "/data").c_str(), 1);
    setenv("XDG_STATE_HOME", (dir + "/state").c_str(), 1);
    setenv("XDG_RUNTIME_DIR", dir.c_str(), 1);
    setenv("MURIVEX_WALLPAPER_BACKEND", "x11", 1);
    unsetenv("QT_QPA_PLATFORM");
    unsetenv("WAYLAND_DISPLAY");
    std::printf("load average before: %s\n", loadAverage().c_str());

    struct Screen {
        int w, h;
        const char* what;
    };
    for (const Screen& screen :
         {Screen{1920, 1080, "1920×1080"}, Screen{3840, 2160, "3840×2160"}}) {
        const std::string size = std::to_string(screen.w) + "x" + std::to_string(screen.h);
        BenchXvfb xvfb(size + "x24");
        setenv("DISPLAY", xvfb.display.c_str(), 1);
        // Two pictures, so that --next, which never shows the one shown now, has one to go to.
        const std::vector<std::string> photos{dir + "/photo-" + size + "-a.jpg",
                                              dir + "/photo-" + size + "-b.jpg"};
        writePhoto(photos[0], screen.w, screen.h);
        std::filesystem::copy_file(photos[0], photos[1]);
        std::ofstream(prog + "/Fons.txt", std::ios::binary) << photos[0] << "\r\n"
                                                            << photos[1] << "\r\n";
        const std::string photo = std::string("a ") + screen.what + " photo-like JPEG";
        const std::string on = std::string(screen.what) + " Xvfb";

        std::vector<Tool> alone{
            {"murivex --next", {prog + "/murivex", "--next"}},
            {"murivex -random_and_quit", {prog + "/murivex", "-random_and_quit"}}};
        if (have("xwallpaper"))
            alone.push_back({"xwallpaper --zoom", {"xwallpaper", "--zoom", photos[0]}});
        compare("`murivex --next` with no window from " + photo + ", whole process, " + on,
                photo + " on a " + size + " Xvfb, no window", alone, runs);

        // The window on the display: --next is carried out there.
        // Its log says each command it carries out.
        const std::string log = dir + "/window-" + size + ".log";
        murivex::UniqueFd logFd(::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600));
        murivex::SpawnSetup setup;
        setup.err = logFd.get();
        setup.environment = {"QT_LOGGING_RULES=murivex.instance.info=true"};
        const pid_t window = murivex::spawnProgram({prog + "/murivex"}, setup);
        logFd.reset();
        const std::string socket =
            dir + "/murivex-" + std::to_string(::getuid()) + "-" + xvfb.display;
        for (int i = 0; i < 500 && !std::filesystem::exists(socket); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        const std::string before = rootPixmap(xvfb.display);
        benchruns::run({prog + "/murivex", "--next"});
        if (!std::filesystem::exists(socket) || rootPixmap(xvfb.display) == before)
            std::printf(
                "the window did not change the wallpaper: the figures below are not "
                "of the window\n");
        std::vector<Tool> withWindow{
            {"murivex --next, the window running", {prog + "/murivex", "--next"}}};
        if (have("xwallpaper"))
            withWindow.push_back({"xwallpaper --zoom", {"xwallpaper", "--zoom", photos[0]}});
        compare("`murivex --next` carried out by the running window, from " + photo +
                    ": the command's start to its answer, the picture on the root, " + on,
                photo + " on a " + size + " Xvfb, the window running", withWindow, runs);
        if (window > 0) {
            ::kill(window, SIGTERM);
            ::waitpid(window, nullptr, 0);
        }
        // Every run of --next above (a first one, then an untimed and a timed one a round,
        // after a warming round) was the window's.
        std::ifstream in(log);
        int carried = 0;
        for (std::string line; std::getline(in, line);)
            if (line.find("carrying out --next") != std::string::npos) ++carried;
        if (carried != 2 + 2 * runs)
            std::printf(
                "the window carried out %d of the %d commands: the figures above are "
                "not all of the window\n",
                carried, 2 + 2 * runs);
    }
    std::printf("load average after: %s\n", loadAverage().c_str());
    std::filesystem::remove_all(dir);
    return 0;
}
