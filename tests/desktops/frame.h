// SPDX-License-Identifier: MIT
#pragma once

#include <sys/types.h>
#include <QColor>
#include <QImage>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/files/read_file.h"
#include "temp_dir.h"
#include "xvfb.h"

namespace desktops {

// One private desktop session for a test: its own HOME and XDG folders, the
// environment every component and the program get, and every process started in
// it, all ended when the frame goes. With `asNobody` everything in it runs as user
// 65534 (compositors that refuse to run as root).
class Frame {
  public:
    explicit Frame(bool asNobody = false);
    ~Frame();
    Frame(const Frame&) = delete;
    Frame& operator=(const Frame&) = delete;

    void set(const std::string& name, const std::string& value) { env_[name] = value; }
    void unset(const std::string& name) { env_.erase(name); }
    std::string get(const std::string& name) const;

    const std::string& root() const { return root_.path(); }
    std::string home() const { return root() + "/home"; }
    std::string config() const { return home() + "/.config"; }
    std::string data() const { return home() + "/.local/share"; }
    std::string runtime() const { return root() + "/run"; }
    std::string programDir() const { return root() + "/program"; }
    // A folder or file in the frame that the frame's user owns.
    void own(const std::string& path) const;

    // An Xvfb of that size ("1280x720x24"); sets DISPLAY.
    bool startXvfb(const std::string& screen);
    // A private session bus; sets DBUS_SESSION_BUS_ADDRESS.
    bool startSessionBus();
    // A stand-in system bus (a second session-type daemon); sets DBUS_SYSTEM_BUS_ADDRESS.
    bool startSystemBus();

    // Starts argv in the background in the frame's environment plus `extra`
    // ("NAME=value"); its output goes to log(argv[0]).
    pid_t start(const std::vector<std::string>& argv, const std::vector<std::string>& extra = {});
    // Runs argv to its end in the frame's environment; its exit status, or -1 after
    // the time limit. Standard output and errors go to *out when given.
    int run(const std::vector<std::string>& argv, int timeoutMs, std::string* out = nullptr,
            const std::vector<std::string>& extra = {});
    // Ends `pid` (started here) and everything in its process group, and reaps it.
    void stop(pid_t pid);
    // True when `pid` (started here) has ended.
    bool ended(pid_t pid);
    std::string log(const std::string& program) const;

    // Waits until a name is owned on the session bus.
    bool waitForBusName(const std::string& name, int timeoutMs);
    // Waits until `path` exists.
    bool waitForFile(const std::string& path, int timeoutMs) const;

    // The program: copied into programDir() with a list of one entry, run unattended.
    // Its exit status; its standard error goes to *out.
    int runProgram(const std::string& entry, std::string* out = nullptr,
                   const std::vector<std::string>& extra = {});

    // The X screen as the X server shows it (null image when it cannot be read).
    QImage grabX11();

  private:
    std::vector<std::string> commandLine(const std::vector<std::string>& argv,
                                         const std::vector<std::string>& extra) const;
    bool startBus(const char* variable, const std::string& socket);

    bool nobody_;
    testsupport::TempDir root_;
    std::unique_ptr<testsupport::Xvfb> xvfb_;
    std::map<std::string, std::string> env_;
    std::vector<pid_t> started_;
};

// A picture of four coloured quarters, 16:9 like every test screen.
struct Quarters {
    QColor topLeft, topRight, bottomLeft, bottomRight;
};
extern const Quarters kFirst;
extern const Quarters kSecond;

void saveJpeg(const Quarters& q, const std::string& path);

// Empty when the screen shows the picture (filled, stretched or centred: the points
// checked lie inside it in each case), else what was seen.
std::string showsPicture(const QImage& screen, const Quarters& q);

// Grabs the screen with `grab` until it shows the picture or `timeoutMs` passes;
// empty on success, else what was seen last.
std::string waitForPicture(const std::function<QImage()>& grab, const Quarters& q, int timeoutMs);

}  // namespace desktops
