// SPDX-License-Identifier: MIT
// The folder scan on a monitored photo tree of 200,000 files in 2,000 folders:
//  - the start-up scan (window created, not yet shown) against `find TREE -type f`
//    on the same tree;
//  - the same scan with the window on screen, by "обновить" (refresh) and by
//    "+ дир" (add folder), against the start-up scan.
// Everything runs in one process on a private Xvfb with openbox managing the window,
// in alternating rounds so that other load on the machine affects every figure
// alike; the figures are medians. The tree is made under $TMPDIR (default /tmp)
// and removed at the end, or, given a folder, made there once and kept.
// Run: build/bench/scan_bench [rounds [tree folder [all-formats]]]
// With "all-formats" the scans take every picture format (Monitoring/AllFormats).
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <QApplication>
#include <QWindow>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "bench_program.h"
#include "bench_xvfb.h"
#include "figures.h"
#include "ui/main_window.h"

using namespace murivex;
using benchfigures::median;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int kYears = 40;
constexpr int kEventsPerYear = 50;  // 2,000 folders of pictures
constexpr int kFilesPerFolder = 100;

// The main window whose folder dialog answers with the tree at once.
class BenchWindow : public MainWindow {
  public:
    BenchWindow(PictureListModel& model, Messenger& messenger, std::string folder)
        : MainWindow(model, messenger), folder_(std::move(folder)) {}
    std::optional<std::string> chooseFolder(const std::string&) override { return folder_; }

  private:
    std::string folder_;
};

// Camera-style names, mostly JPEG files, some bitmaps and some files of other kinds,
// each folder's files made in a shuffled order.
void makeTree(const std::string& root) {
    unsigned seed = 12345;
    std::vector<std::string> names;
    for (int y = 0; y < kYears; ++y) {
        const std::string year = root + "/" + std::to_string(1990 + y);
        mkdir(year.c_str(), 0755);
        for (int e = 0; e < kEventsPerYear; ++e) {
            char name[64];
            std::snprintf(name, sizeof name, "/%02d Event %d", e + 1, e * 7 % 13);
            const std::string folder = year + name;
            mkdir(folder.c_str(), 0755);
            names.clear();
            for (int f = 0; f < kFilesPerFolder; ++f) {
                const char* ext = f % 10 == 0   ? ".bmp"
                                  : f % 10 == 1 ? ".png"
                                  : f % 10 == 2 ? ".MOV"
                                                : ".JPG";
                std::snprintf(name, sizeof name, "/IMG_%04d%s", y * 5000 + e * 100 + f, ext);
                names.emplace_back(folder + name);
            }
            for (std::size_t i = names.size(); i > 1; --i) {
                seed = seed * 1103515245u + 12345u;
                std::swap(names[i - 1], names[(seed >> 8) % i]);
            }
            for (const auto& n : names) std::ofstream(n, std::ios::binary) << "x";
        }
    }
}

double cpuSeconds(const rusage& u) {
    return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// Wall-clock seconds; *cpu gets the processor time (user and system), which other
// load on the machine disturbs less.
double runFind(const std::string& tree, double* cpu = nullptr) {
    const auto start = Clock::now();
    pid_t pid = fork();
    if (pid == 0) {
        freopen("/dev/null", "w", stdout);
        execlp("find", "find", tree.c_str(), "-type", "f", static_cast<char*>(nullptr));
        _exit(127);
    }
    int status = 0;
    rusage usage{};
    wait4(pid, &status, 0, &usage);
    if (cpu) *cpu = cpuSeconds(usage);
    return std::chrono::duration<double>(Clock::now() - start).count();
}

template <class F>
double timed(F&& f, double* cpu = nullptr) {
    rusage before{}, after{};
    getrusage(RUSAGE_SELF, &before);
    const auto start = Clock::now();
    f();
    const double wall = std::chrono::duration<double>(Clock::now() - start).count();
    getrusage(RUSAGE_SELF, &after);
    if (cpu) *cpu = cpuSeconds(after) - cpuSeconds(before);
    return wall;
}

void settle(int ms) {
    const auto end = Clock::now() + std::chrono::milliseconds(ms);
    while (Clock::now() < end) {
        QApplication::processEvents(QEventLoop::AllEvents, 10);
        usleep(2000);
    }
}

}  // namespace

int main(int argc, char** argv) {
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 7;
    const char* tmp = std::getenv("TMPDIR");
    std::string dir = std::string(tmp && *tmp ? tmp : "/tmp") + "/murivex-scan-bench-XXXXXX";
    if (!mkdtemp(dir.data())) return 1;
    const bool keepTree = argc > 2;
    const std::string tree = keepTree ? std::string(argv[2]) : dir + "/Photos";
    const std::string made = tree + "/.made";
    if (access(made.c_str(), F_OK) != 0) {
        std::printf("making the tree (%d files in %d folders) ...\n",
                    kYears * kEventsPerYear * kFilesPerFolder, kYears * kEventsPerYear);
        std::fflush(stdout);
        mkdir(tree.c_str(), 0755);
        makeTree(tree);
        std::ofstream{made};
    }

    BenchXvfb xvfb;
    if (xvfb.pid <= 0 || xvfb.display.empty()) return 1;
    setenv("DISPLAY", xvfb.display.c_str(), 1);
    setenv("QT_QPA_PLATFORM", "xcb", 1);
    pid_t wm = fork();
    if (wm == 0) {
        freopen("/dev/null", "w", stderr);
        execlp("openbox", "openbox", static_cast<char*>(nullptr));
        _exit(127);
    }
    usleep(500000);

    setenv("XDG_CONFIG_HOME", dir.c_str(), 1);
    {
        std::ofstream ini(dir + "/murivex.INI", std::ios::binary);
        ini << "[Monitoring]\r\nEnabled=1\r\nRecursive=1\r\nDir0=" << tree << "\r\n";
        if (argc > 3 && std::string(argv[3]) == "all-formats") ini << "AllFormats=1\r\n";
    }

    int status = 0;
    {
        QApplication app(argc, argv);
        benchprogram::StandIns standIns;
        const AppEnvironment env = standIns.environment(dir);

        // The window on screen, for "обновить" and "+ дир".
        Components shownComponents(env, [&](PictureListModel& model, Messenger& messenger) {
            return std::make_unique<BenchWindow>(model, messenger, tree);
        });
        MainWindow& shown = shownComponents.window();
        shownComponents.session().startUp();
        shown.show();
        while (!shown.windowHandle() || !shown.windowHandle()->isExposed()) settle(20);
        settle(300);
        const std::size_t expected = shownComponents.model().size();

        std::vector<double> find, startup, refresh, addFolder, findCpu, startupCpu;
        double cpu = 0;
        runFind(tree);  // the caches warm
        for (int r = 0; r < rounds; ++r) {
            find.push_back(runFind(tree, &cpu));
            findCpu.push_back(cpu);

            {
                Components components(env);
                startup.push_back(timed([&] { components.session().startUp(); }, &cpu));
                startupCpu.push_back(cpu);
                if (components.model().size() != expected) status = 1;
            }

            refresh.push_back(timed([&] { shownComponents.session().refresh(); }));
            if (shownComponents.model().size() != expected) status = 1;
            settle(100);

            shownComponents.model().clear();
            settle(50);
            addFolder.push_back(timed([&] { shownComponents.commands().addFolder(); }));
            if (shownComponents.model().size() != expected) status = 1;
            settle(100);
        }

        const double f = median(find), s = median(startup), rf = median(refresh),
                     ad = median(addFolder);
        std::printf("%zu pictures found; %d rounds, medians:\n", expected, rounds);
        std::printf("  find TREE -type f           %7.3f s\n", f);
        std::printf("  start-up scan               %7.3f s   %.2f x find\n", s, s / f);
        const double fc = median(findCpu), sc = median(startupCpu);
        std::printf("  processor time: find %.3f s, start-up scan %.3f s   %.2f x find\n", fc, sc,
                    sc / fc);
        std::printf("  window shown: refresh       %7.3f s   %.2f x start-up scan\n", rf, rf / s);
        std::printf("  window shown: + dir         %7.3f s   %.2f x start-up scan\n", ad, ad / s);
        if (status != 0) std::printf("a scan found a different number of pictures\n");
        using benchfigures::figure, benchfigures::format;
        const std::string what = format("scan of a %zu-picture folder tree", expected);
        figure(what + ": start-up", format("%.2f s", s), format("find TREE -type f %.2f s", f),
               format("%.2f", s / f));
        figure(what + ": refresh, window shown", format("%.2f s", rf),
               format("find TREE -type f %.2f s", f), format("%.2f", rf / f));
    }

    kill(wm, SIGTERM);
    waitpid(wm, nullptr, 0);
    std::filesystem::remove_all(dir);
    return status;
}
