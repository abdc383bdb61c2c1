// SPDX-License-Identifier: MIT
#pragma once

#include <sys/types.h>
#include <memory>
#include <string>
#include <vector>

namespace testsupport {

// Ends our child `pid`: SIGTERM, then SIGKILL when it has not ended within `graceMs`;
// reaped either way.
void stopProcess(pid_t pid, int graceMs = 1000);

// A program started in the background (no shell, output discarded), ended by
// its own process id when destroyed: SIGTERM, then SIGKILL after a second.
class BackgroundProcess {
  public:
    BackgroundProcess(const std::vector<std::string>& argv, const std::vector<std::string>& env);
    ~BackgroundProcess();
    BackgroundProcess(const BackgroundProcess&) = delete;
    BackgroundProcess& operator=(const BackgroundProcess&) = delete;

    bool running();
    pid_t pid() const { return pid_; }
    void stop();

  private:
    pid_t pid_ = -1;
};

// A private Xvfb server on a free display, started with -displayfd and
// -noreset, stopped when destroyed. available() is false when Xvfb is missing.
// With `windowManager` an openbox of its own runs on it (see windowManagerRunning()).
class Xvfb {
  public:
    // `extraArgs` go on the server's command line ("-extension", "MIT-SHM" turns one off).
    explicit Xvfb(const std::string& screen = "1920x1080x24", bool windowManager = false,
                  const std::vector<std::string>& extraArgs = {});
    ~Xvfb();
    Xvfb(const Xvfb&) = delete;
    Xvfb& operator=(const Xvfb&) = delete;

    bool available() const { return pid_ > 0 && !display_.empty(); }
    // ":N"
    const std::string& display() const { return display_; }
    // True once openbox has announced itself on the root window (_NET_SUPPORTING_WM_CHECK).
    bool windowManagerRunning() const { return windowManagerReady_; }

    // Starts a compositing manager ("xcompmgr" or "picom") on this display and waits
    // until it owns the compositing selection _NET_WM_CM_S0; false when it did not.
    bool startCompositor(const std::string& name = "xcompmgr");
    void stopCompositor();

  private:
    pid_t pid_ = -1;
    std::string display_;
    std::unique_ptr<BackgroundProcess> windowManager_;
    std::unique_ptr<BackgroundProcess> compositor_;
    bool windowManagerReady_ = false;
};

// Runs argv (no shell) with extra environment entries "NAME=value", waits up
// to timeoutMs, and returns the exit status (-1 on time-out or failure to start).
// Standard output is captured into *out when out is not null.
int runProcess(const std::vector<std::string>& argv, const std::vector<std::string>& env,
               int timeoutMs, std::string* out = nullptr);

}  // namespace testsupport
