#pragma once

#include <sys/types.h>
#include <string>
#include <vector>

namespace testsupport {

// A private Xvfb server on a free display, started with -displayfd and
// -noreset, stopped when destroyed. available() is false when Xvfb is missing.
class Xvfb {
  public:
    explicit Xvfb(const std::string& screen = "1920x1080x24");
    ~Xvfb();
    Xvfb(const Xvfb&) = delete;
    Xvfb& operator=(const Xvfb&) = delete;

    bool available() const { return pid_ > 0 && !display_.empty(); }
    // ":N"
    const std::string& display() const { return display_; }

  private:
    pid_t pid_ = -1;
    std::string display_;
};

// Runs argv (no shell) with extra environment entries "NAME=value", waits up
// to timeoutMs, and returns the exit status (-1 on time-out or failure to start).
// Standard output is captured into *out when out is not null.
int runProcess(const std::vector<std::string>& argv, const std::vector<std::string>& env,
               int timeoutMs, std::string* out = nullptr);

}  // namespace testsupport
