// SPDX-License-Identifier: MIT
#pragma once
// Whole-process runs of the program and its peers, timed side by side: each tool's
// median over alternating rounds, and its figures for scripts/bench.sh's table.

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
#include <fstream>
#include <string>
#include <vector>

#include "figures.h"

namespace benchruns {

using benchfigures::median;

struct Run {
    double seconds = 0;
    long maxRssKiB = 0;
    int status = -1;
};

inline Run run(const std::vector<std::string>& argv) {
    std::fflush(nullptr);  // or the child would write our buffered output again
    auto start = std::chrono::steady_clock::now();
    pid_t pid = fork();
    if (pid == 0) {
        if (!std::freopen("/dev/null", "w", stdout)) _exit(126);  // find's list goes nowhere
        std::vector<char*> args;
        for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        execvp(args[0], args.data());
        _exit(127);
    }
    int status = 0;
    rusage usage{};
    wait4(pid, &status, 0, &usage);
    Run r;
    r.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    r.maxRssKiB = usage.ru_maxrss;
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return r;
}

// A photo-like picture: gradients, shapes and noise.
inline QImage photoImage(int w, int h) {
    QImage img(w, h, QImage::Format_RGB888);
    QPainter p(&img);
    QLinearGradient g(0, 0, w, h);
    g.setColorAt(0, QColor(20, 60, 140));
    g.setColorAt(0.5, QColor(220, 180, 90));
    g.setColorAt(1, QColor(30, 120, 40));
    p.fillRect(img.rect(), g);
    QRandomGenerator rng(7);
    const int shape = std::max(1, w * 3 / 20);
    for (int i = 0; i < 400; ++i) {
        p.setBrush(QColor::fromRgb(rng.generate() & 0xFFFFFF));
        p.drawEllipse(rng.bounded(w), rng.bounded(h), rng.bounded(shape), rng.bounded(shape));
    }
    p.end();
    for (int y = 0; y < img.height(); ++y) {
        uchar* line = img.scanLine(y);
        for (int x = 0; x < img.width() * 3; ++x)
            line[x] = static_cast<uchar>(std::clamp(line[x] + int(rng.bounded(24)) - 12, 0, 255));
    }
    return img;
}

// photoImage() as a JPEG of quality 90.
inline void writePhoto(const std::string& path, int w, int h) {
    photoImage(w, h).save(QString::fromStdString(path), "JPG", 90);
}

inline std::string loadAverage() {
    std::ifstream in("/proc/loadavg");
    std::string a, b, c;
    in >> a >> b >> c;
    return a + " " + b + " " + c;
}

inline bool have(const char* tool) {
    std::string cmd = std::string("command -v ") + tool + " >/dev/null 2>&1";
    return std::system(cmd.c_str()) == 0;
}

struct Tool {
    Tool(std::string n, std::vector<std::string> a) : name(std::move(n)), argv(std::move(a)) {}
    std::string name;
    std::vector<std::string> argv;
    std::vector<double> times;
    long rss = 0;
};

// Alternating rounds of every tool (the first one is Murivex), after one round that warms
// the page cache; prints each median and the first tool's ratio to each other one.
// Runs on one X server are not independent: what a program leaves the server to do after
// it exits is paid by the next one (xwallpaper after xwallpaper took twice its time after
// Murivex). So each timed run follows an untimed run of the same tool, as when a timer
// runs it again and again, and no tool pays for another.
inline void compare(const std::string& what, const std::string& heading, std::vector<Tool>& tools,
                    int runs) {
    for (auto& t : tools) run(t.argv);
    for (int i = 0; i < runs; ++i) {
        for (auto& t : tools) {
            run(t.argv);
            Run r = run(t.argv);
            if (r.status != 0)
                std::fprintf(stderr, "%s exited with %d\n", t.name.c_str(), r.status);
            t.times.push_back(r.seconds);
            t.rss = std::max(t.rss, r.maxRssKiB);
        }
    }
    std::printf("%s, %d runs each (median)\n", heading.c_str(), runs);
    for (auto& t : tools)
        std::printf("  %-36s %7.3f s   max RSS %6.1f MiB\n", t.name.c_str(), median(t.times),
                    t.rss / 1024.0);
    for (std::size_t i = 1; i < tools.size(); ++i) {
        const double ratio = median(tools[0].times) / median(tools[i].times);
        std::printf("  ratio murivex / %-28s %.2f\n", tools[i].name.c_str(), ratio);
        benchfigures::figure(
            what, benchfigures::format("%.3f s", median(tools[0].times)),
            benchfigures::format("%s %.3f s", tools[i].name.c_str(), median(tools[i].times)),
            benchfigures::format("%.2f", ratio));
    }
}

}  // namespace benchruns
