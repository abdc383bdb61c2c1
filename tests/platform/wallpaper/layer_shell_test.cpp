// SPDX-License-Identifier: MIT
// The layer-shell backend's contract with swaybg, through a stand-in swaybg on PATH:
// the exact command line, the record, which earlier process is ended and which is
// not. The real swaybg on real compositors (phoc, weston) is in tests/desktops.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <QImage>
#include <chrono>
#include <csignal>
#include <thread>

#include "helpers.h"
#include "platform/wallpaper/layer_shell.h"
#include "support/env_guard.h"
#include "support/log_capture.h"
#include "support/temp_dir.h"

using murivex::DesktopCopy;
using murivex::LayerShellWallpaperBackend;
using murivex::processStartTime;
using testsupport::EnvGuard;
using testsupport::readFile;
using testsupport::TempDir;
using testsupport::writeFile;

namespace {

bool alive(pid_t pid) {
    waitpid(pid, nullptr, WNOHANG);  // reaps it when it is ours and has ended
    return kill(pid, 0) == 0;
}

class LayerShellTest : public ::testing::Test {
  protected:
    TempDir tmp;
    std::string run = tmp.file("run");
    EnvGuard data{"XDG_DATA_HOME", tmp.file("data")};
    EnvGuard path{"PATH", tmp.file("bin") + ":/usr/bin:/bin"};
    std::vector<pid_t> toEnd;

    void SetUp() override {
        mkdir(run.c_str(), 0700);
        mkdir(tmp.file("bin").c_str(), 0755);
    }
    void TearDown() override {
        for (pid_t p : toEnd) {
            kill(-p, SIGKILL);  // its session: the stand-in and its sleep
            kill(p, SIGKILL);
            waitpid(p, nullptr, 0);
        }
        for (pid_t p : recordedPids) {
            kill(-p, SIGKILL);
            waitpid(p, nullptr, 0);
        }
    }
    std::vector<pid_t> recordedPids;

    // A stand-in swaybg that notes its arguments and stays up (or runs `body`).
    void standIn(const std::string& body = "") {
        std::string script = "#!/bin/sh\nprintf '%s\\0' \"$@\" > '" + tmp.file("args") + "'\n" +
                             (body.empty() ? "trap 'exit 0' TERM\nsleep 600 &\nwait\n" : body);
        writeFile(tmp.file("bin/swaybg"), script);
        chmod(tmp.file("bin/swaybg").c_str(), 0755);
    }
    std::string picture() {
        QImage img(8, 8, QImage::Format_RGB32);
        img.fill(Qt::blue);
        std::string p = tmp.file("pic.bmp_mv");
        wallpapertest::saveBmp(img, p);
        return p;
    }
    pid_t recorded(const LayerShellWallpaperBackend& b) {
        std::string text = testsupport::fileExists(b.recordPath()) ? readFile(b.recordPath()) : "";
        if (text.empty()) return 0;
        pid_t pid = std::stoi(text);
        EXPECT_EQ(text, std::to_string(pid) + " " + std::to_string(processStartTime(pid)) + "\n");
        recordedPids.push_back(pid);
        return pid;
    }
};

TEST_F(LayerShellTest, StartsADetachedSwaybgOnTheCopyAndReplacesTheOneItStartedBefore) {
    standIn();
    LayerShellWallpaperBackend backend(DesktopCopy(), run);
    EXPECT_EQ(backend.recordPath(), run + "/murivex/swaybg.pid");
    ASSERT_TRUE(backend.setWallpaper(picture()));
    pid_t first = recorded(backend);
    ASSERT_GT(first, 0);
    EXPECT_TRUE(alive(first));
    EXPECT_EQ(getsid(first), first);  // its own session
    std::string copy = backend.desktopCopy().folder() + "/" +
                       testsupport::listFolder(backend.desktopCopy().folder()).at(0);
    EXPECT_EQ(readFile(tmp.file("args")),
              std::string("-o\0*\0-i\0", 8) + copy + std::string("\0-m\0fill\0", 9));

    ASSERT_TRUE(backend.setWallpaper(picture()));
    pid_t second = recorded(backend);
    EXPECT_NE(second, first);
    EXPECT_TRUE(alive(second));
    EXPECT_FALSE(alive(first));  // ended, after the new one was up
    EXPECT_EQ(testsupport::listFolder(backend.desktopCopy().folder()).size(), 1u);
}

TEST_F(LayerShellTest, ARecordThatNoLongerNamesOurSwaybgEndsNothing) {
    standIn();
    // Something else now has the recorded pid (a process that is not swaybg), or a
    // swaybg has it with another start time (the pid was reused).
    pid_t other = wallpapertest::spawn({"sleep", "600"}, {});
    toEnd.push_back(other);
    mkdir((run + "/murivex").c_str(), 0700);
    LayerShellWallpaperBackend backend(DesktopCopy(), run);
    for (const std::string& record :
         {std::to_string(other) + " " + std::to_string(processStartTime(other)) + "\n",
          std::to_string(other) + " 12345\n", std::string("garbage\n")}) {
        SCOPED_TRACE(record);
        writeFile(backend.recordPath(), record);
        ASSERT_TRUE(backend.setWallpaper(picture()));
        EXPECT_TRUE(alive(other));
        EXPECT_GT(recorded(backend), 0);
    }
    // A swaybg it did not start (the pid of a swaybg with a start time that does not
    // match) stays too.
    pid_t ours = recorded(backend);
    writeFile(backend.recordPath(), std::to_string(ours) + " 1\n");
    ASSERT_TRUE(backend.setWallpaper(picture()));
    EXPECT_TRUE(alive(ours));
    EXPECT_NE(recorded(backend), ours);
}

TEST_F(LayerShellTest, MissingOrExitingAtOnceIsARefusalThatKeepsTheRunningOne) {
    standIn();
    LayerShellWallpaperBackend backend(DesktopCopy(), run);
    ASSERT_TRUE(backend.setWallpaper(picture()));
    pid_t running = recorded(backend);
    const std::string record = readFile(backend.recordPath());

    // As on a compositor without layer shell: it prints why and exits 1 at once.
    standIn("echo 'Missing a required Wayland interface' >&2\nexit 1\n");
    auto begin = std::chrono::steady_clock::now();
    {
        testsupport::LogCapture log;
        EXPECT_FALSE(backend.setWallpaper(picture()));
        const auto warnings = log.warnings("murivex.wallpaper");
        ASSERT_EQ(warnings.size(), 1u) << log.dump();
        EXPECT_EQ(warnings[0],
                  "layer-shell: swaybg ended at once with status 1 (does the compositor offer the "
                  "layer-shell protocol?): Missing a required Wayland interface");
    }
    EXPECT_LT(std::chrono::steady_clock::now() - begin,
              std::chrono::milliseconds(murivex::kSwaybgSettleMs));
    EXPECT_TRUE(alive(running));
    EXPECT_EQ(readFile(backend.recordPath()), record);

    unlink(tmp.file("bin/swaybg").c_str());  // not installed
    {
        EnvGuard onlyOurs("PATH", tmp.file("bin"));
        testsupport::LogCapture log;
        EXPECT_FALSE(backend.setWallpaper(picture()));
        const auto warnings = log.warnings("murivex.wallpaper");
        ASSERT_EQ(warnings.size(), 1u) << log.dump();
        EXPECT_EQ(
            warnings[0].rfind("layer-shell: swaybg could not be started (is it installed?)", 0), 0u)
            << warnings[0];
    }
    EXPECT_TRUE(alive(running));
    EXPECT_EQ(readFile(backend.recordPath()), record);

    // No runtime folder to keep the record in: a refusal before anything starts.
    standIn();
    unlink(tmp.file("args").c_str());
    EnvGuard noRuntime("XDG_RUNTIME_DIR", std::nullopt);
    EXPECT_FALSE(LayerShellWallpaperBackend(DesktopCopy(), "").setWallpaper(picture()));
    EXPECT_FALSE(testsupport::fileExists(tmp.file("args")));
}

// A picture for each output: one swaybg with a group for each output wlr-randr lists; an
// output kept shows what it showed (its own copy, or the one picture set for every output).
TEST_F(LayerShellTest, OneSwaybgWithAGroupForEachOutput) {
    standIn();
    writeFile(tmp.file("bin/wlr-randr"),
              "#!/bin/sh\ncat <<'END'\n"
              "DP-2 \"Right\"\n  Enabled: yes\n  Modes:\n    800x600 px, 60.000000 Hz (current)\n"
              "  Position: 1024,0\n"
              "DP-1 \"Left\"\n  Enabled: yes\n  Modes:\n    1024x768 px, 60.000000 Hz (current)\n"
              "  Position: 0,0\nEND\n");
    chmod(tmp.file("bin/wlr-randr").c_str(), 0755);
    LayerShellWallpaperBackend backend(DesktopCopy(tmp.file("copies")), run);
    EXPECT_EQ(backend.monitors(), (std::vector<murivex::WallpaperMonitor>{
                                      {"DP-1", 0, 0, 1024, 768}, {"DP-2", 1024, 0, 800, 600}}));
    auto only = [](const std::string& folder) {
        const std::vector<std::string> names = testsupport::listFolder(folder);
        return names.size() == 1 ? folder + "/" + names[0] : std::string();
    };
    auto group = [](const std::string& output, const std::string& path) {
        return std::string("-o\0", 3) + output + std::string("\0-i\0", 4) + path +
               std::string("\0-m\0center\0-c\0#102030\0", 22);
    };
    ASSERT_TRUE(backend.setWallpaper(picture()));
    const pid_t single = recorded(backend);
    const std::string all = backend.desktopCopy().current();
    ASSERT_FALSE(all.empty());
    backend.setPlacement({murivex::PlacementMode::Center, 0x102030, true});

    ASSERT_TRUE(backend.setWallpapers({"", picture()}));
    const std::string right = only(tmp.file("copies/output-2"));
    ASSERT_FALSE(right.empty());
    EXPECT_EQ(readFile(tmp.file("args")), group("DP-1", all) + group("DP-2", right));
    const pid_t first = recorded(backend);
    EXPECT_NE(first, single);

    ASSERT_TRUE(backend.setWallpapers({picture(), ""}));
    const std::string left = only(tmp.file("copies/output-1"));
    ASSERT_FALSE(left.empty());
    EXPECT_EQ(readFile(tmp.file("args")), group("DP-1", left) + group("DP-2", right));
    EXPECT_NE(recorded(backend), first);
    EXPECT_FALSE(alive(first));  // one swaybg at a time
}

// The outputs in what wlr-randr prints: enabled ones only, in logical pixels (scale and
// transform applied), ordered by position.
TEST(WlrRandrOutputs, ReadFromWhatItPrints) {
    const std::string printed =
        "HDMI-A-1 \"Some Monitor\"\n"
        "  Enabled: yes\n"
        "  Modes:\n"
        "    1920x1080 px, 60.000000 Hz (preferred)\n"
        "    3840x2160 px, 60.000000 Hz (current)\n"
        "  Position: 1920,0\n"
        "  Transform: normal\n"
        "  Scale: 2.000000\n"
        "DP-1 \"Turned\"\n"
        "  Enabled: yes\n"
        "  Modes:\n"
        "    1920x1080 px, 60.000000 Hz (preferred, current)\n"
        "  Position: 0,0\n"
        "  Transform: 90\n"
        "  Scale: 1.000000\n"
        "DP-2 \"Off\"\n"
        "  Enabled: no\n"
        "  Modes:\n"
        "    1920x1080 px, 60.000000 Hz (preferred)\n"
        "  Position: 0,0\n";
    EXPECT_EQ(murivex::wlrRandrOutputs(printed),
              (std::vector<murivex::WallpaperMonitor>{{"DP-1", 0, 0, 1080, 1920},
                                                      {"HDMI-A-1", 1920, 0, 1920, 1080}}));
    EXPECT_TRUE(murivex::wlrRandrOutputs("").empty());
    EXPECT_TRUE(murivex::wlrRandrOutputs("garbage without modes\n  Position: 1,2\n").empty());
}

}  // namespace
