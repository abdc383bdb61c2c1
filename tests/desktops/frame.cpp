// SPDX-License-Identifier: MIT
#include "frame.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <QPainter>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <thread>

#include "platform/files/read_file.h"
#include "platform/system/spawn.h"
#include "platform/system/unique_fd.h"
#include "support/colour.h"
#include "support/wait.h"

namespace desktops {

namespace {

// Builds an isolated desktop session for tests and checks what its screen shows. The constructor
// makes the folders and a base environment, and starting Xvfb or a bus adds its address to that
// environment, so they must come before the programs that use them. Background and run-to-end
// programs alike go through commandLine and spawnTo, which give them exactly this environment and
// a process group of their own. The environment also carries a marker with the frame's root
// folder, by which the destructor finds processes to end. The picture helpers paint four coloured
// quarters and look for them in a screen grab.
constexpr uid_t kNobody = 65534;
constexpr const char* kMarker = "MURIVEX_DESKTOP_FRAME";

using Clock = std::chrono::steady_clock;

// Every process whose environment carries this frame's marker.
std::vector<pid_t> processesOf(const std::string& marker) {
    // /proc/PID/environ holds NAME=value entries separated by NUL bytes, so a match counts only
    // when it fills a whole entry. With the marker /tmp/a1, a process of a frame at /tmp/a12
    // contains the needle too, but the byte after it is '2' and not NUL.
    std::vector<pid_t> pids;
    const std::string needle = std::string(kMarker) + "=" + marker;
    if (DIR* d = opendir("/proc")) {
        while (dirent* e = readdir(d)) {
            char* end = nullptr;
            long pid = std::strtol(e->d_name, &end, 10);
            // Passes over names that are not plain numbers, such as "self" or "meminfo".
            if (pid <= 0 || *end) continue;
            std::string env =
                murivex::readSmallFile("/proc/" + std::string(e->d_name) + "/environ");
            size_t at = 0;
            while ((at = env.find(needle, at)) != std::string::npos) {
                bool whole = (at == 0 || env[at - 1] == '\0') &&
                             (at + needle.size() == env.size() || env[at + needle.size()] == '\0');
                if (whole) {
                    pids.push_back(static_cast<pid_t>(pid));
                    break;
                }
                at += needle.size();
            }
        }
        closedir(d);
    }
    return pids;
}

// Started in its own process group, with its output and errors going to `out`.
pid_t spawnTo(const std::vector<std::string>& argv, int out) {
    // The separate group is what lets run() and stop() signal -pid without hitting the test
    // itself.
    murivex::SpawnSetup setup;
    setup.out = setup.err = out;
    return murivex::spawnProgram(argv, setup);
}

}  // namespace

// Each corner differs clearly between kFirst and kSecond, so one picture left on the screen cannot
// pass for the other.
const Quarters kFirst = {QColor(220, 40, 40), QColor(40, 190, 60), QColor(40, 60, 220),
                         QColor(230, 210, 40)};
const Quarters kSecond = {QColor(40, 200, 210), QColor(210, 50, 200), QColor(240, 140, 30),
                          QColor(120, 60, 20)};

Frame::Frame(bool asNobody) : nobody_(asNobody) {
    // User 65534 must be able to pass through the root folder to reach anything below it.
    chmod(root().c_str(), 0755);
    // mkdir makes one level at a time, so a parent stands before its children: home, then .local,
    // then .local/share.
    for (const std::string& dir : {home(), config(), home() + "/.local", data(), home() + "/.cache",
                                   runtime(), programDir(), root() + "/logs"}) {
        mkdir(dir.c_str(), 0755);
        own(dir);
    }
    // The XDG rules ask for a runtime folder that its owner alone can enter.
    chmod(runtime().c_str(), 0700);
    // This is the whole environment, not an addition to the test's own, because commandLine starts
    // from an empty one.
    env_ = {{kMarker, root()},
            {"PATH", "/usr/local/bin:/usr/bin:/bin:/usr/sbin:/sbin"},
            {"LANG", "C.UTF-8"},
            {"HOME", home()},
            {"USER", asNobody ? "nobody" : "root"},
            {"XDG_CONFIG_HOME", config()},
            {"XDG_DATA_HOME", data()},
            {"XDG_CACHE_HOME", home() + "/.cache"},
            {"XDG_RUNTIME_DIR", runtime()}};
}

// Up to four rounds, each with a fresh look at /proc, so children forked meanwhile or moved to
// another process group are found too. The first two send SIGTERM and wait up to 1.5 s, the last
// two SIGKILL and 0.5 s. Xvfb goes last, after its clients.
Frame::~Frame() {
    for (int round = 0; round < 4; ++round) {
        std::vector<pid_t> pids = processesOf(root());
        if (pids.empty()) break;
        for (pid_t p : pids) kill(p, round < 2 ? SIGTERM : SIGKILL);
        testsupport::waitUntil(
            [&] {
                // Reaps without blocking, so that ended children do not stay behind as zombies.
                for (pid_t p : started_) waitpid(p, nullptr, WNOHANG);
                return processesOf(root()).empty();
            },
            std::chrono::milliseconds(round < 2 ? 1500 : 500), std::chrono::milliseconds(50));
    }
    for (pid_t p : started_) waitpid(p, nullptr, WNOHANG);
    xvfb_.reset();
}

// An unset name and one set to the empty string both give "".
std::string Frame::get(const std::string& name) const {
    auto it = env_.find(name);
    return it == env_.end() ? std::string() : it->second;
}

void Frame::own(const std::string& path) const {
    if (nobody_ && chown(path.c_str(), kNobody, kNobody) != 0) {
        // The test then fails where the component cannot write; nothing to do here.
    }
}

// The result reads: setpriv (with asNobody only), env -i, the NAME=value pairs, then argv. Both
// tools replace themselves with the next program, so the pid from the spawn ends up being that of
// argv[0].
std::vector<std::string> Frame::commandLine(const std::vector<std::string>& argv,
                                            const std::vector<std::string>& extra) const {
    std::vector<std::string> cmd;
    if (nobody_)
        cmd = {"setpriv", "--reuid=" + std::to_string(kNobody),
               "--regid=" + std::to_string(kNobody), "--clear-groups"};
    cmd.push_back("env");
    cmd.push_back("-i");
    std::map<std::string, std::string> env = env_;
    // Splits at the first '=', so "A=b=c" sets A to "b=c". "A=" sets an empty value and does not
    // unset A. The change is to a copy and lasts for this command only.
    for (const auto& e : extra) env[e.substr(0, e.find('='))] = e.substr(e.find('=') + 1);
    for (const auto& [k, v] : env) cmd.push_back(k + "=" + v);
    cmd.insert(cmd.end(), argv.begin(), argv.end());
    return cmd;
}

bool Frame::startXvfb(const std::string& screen) {
    xvfb_ = std::make_unique<testsupport::Xvfb>(screen);
    if (!xvfb_->available()) return false;
    set("DISPLAY", xvfb_->display());
    return true;
}

bool Frame::startBus(const char* variable, const std::string& socket) {
    const std::string address = "unix:path=" + socket;
    // With --nofork the daemon stays the process that was started. Its socket file appearing is
    // taken as the sign that it is up, and the variable is set only after that.
    start({"dbus-daemon", "--session", "--nofork", "--address=" + address});
    if (!waitForFile(socket, 10000)) return false;
    set(variable, address);
    return true;
}

bool Frame::startSessionBus() {
    return startBus("DBUS_SESSION_BUS_ADDRESS", runtime() + "/bus");
}

bool Frame::startSystemBus() {
    return startBus("DBUS_SYSTEM_BUS_ADDRESS", runtime() + "/system_bus");
}

pid_t Frame::start(const std::vector<std::string>& argv, const std::vector<std::string>& extra) {
    // The log is named after the last part of argv[0], so /usr/bin/foo writes logs/foo.log.
    // Programs of the same name share one log, as both buses do, and O_APPEND keeps the earlier
    // text. argv must not be empty.
    std::string name = std::filesystem::path(argv[0]).filename();
    const std::string log = root() + "/logs/" + name + ".log";
    const murivex::UniqueFd out(
        ::open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644));
    pid_t pid = spawnTo(commandLine(argv, extra), out.get());
    if (pid > 0) started_.push_back(pid);
    return pid;
}

// Also -1 when the pipe or the process cannot be made. The child is reaped here and so never
// enters started_.
int Frame::run(const std::vector<std::string>& argv, int timeoutMs, std::string* out,
               const std::vector<std::string>& extra) {
    murivex::UniqueFd outIn, outOut;
    if (!murivex::openPipe(outIn, outOut)) return -1;
    pid_t pid = spawnTo(commandLine(argv, extra), outOut.get());
    outOut.reset();
    if (pid < 0) return -1;
    std::string text;
    // A blocking read would wait on a silent child once the pipe is drained, and the time limit
    // would not be looked at.
    fcntl(outIn.get(), F_SETFL, O_NONBLOCK);
    auto end = Clock::now() + std::chrono::milliseconds(timeoutMs);
    int status = 0;
    bool done = false;
    while (!done && Clock::now() < end) {
        pollfd p{outIn.get(), POLLIN, 0};
        poll(&p, 1, 20);
        char buf[4096];
        // Emptied on every round, since a child that fills the pipe would block in its write and
        // never end.
        for (ssize_t n; (n = read(outIn.get(), buf, sizeof buf)) > 0;) text.append(buf, size_t(n));
        done = waitpid(pid, &status, WNOHANG) == pid;
    }
    if (!done) {
        // Kills the whole group, helpers of the program included, then waits for the child itself
        // so no zombie is left.
        kill(-pid, SIGKILL);
        waitpid(pid, &status, 0);
    }
    char buf[4096];
    // Picks up what was written between the last read and the child's end. After a timeout the
    // caller still gets the partial output.
    for (ssize_t n; (n = read(outIn.get(), buf, sizeof buf)) > 0;) text.append(buf, size_t(n));
    if (out) *out = text;
    if (!done) return -1;
    // Death by a signal follows the shell's convention: SIGSEGV (11) gives 139.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

void Frame::stop(pid_t pid) {
    // A descendant that moved to another group survives this, and is left to the destructor's
    // search by marker.
    kill(-pid, SIGKILL);
    waitpid(pid, nullptr, 0);
}

bool Frame::ended(pid_t pid) {
    int status;
    // The first call after the end reaps the child. On later calls waitpid finds no such child,
    // and kill with signal 0 fails because the pid is gone, so the answer stays true.
    return waitpid(pid, &status, WNOHANG) == pid || kill(pid, 0) != 0;
}

std::string Frame::log(const std::string& program) const {
    return murivex::readSmallFile(root() + "/logs/" + program + ".log");
}

// Asks the bus daemon itself through gdbus, which prints the reply as "(true,)". Needs
// startSessionBus first, as --session takes the address from the environment. One question may
// take up to 5 s.
bool Frame::waitForBusName(const std::string& name, int timeoutMs) {
    return testsupport::waitUntil(
        [&] {
            std::string out;
            run({"gdbus", "call", "--session", "--dest", "org.freedesktop.DBus", "--object-path",
                 "/org/freedesktop/DBus", "--method", "org.freedesktop.DBus.NameHasOwner", name},
                5000, &out);
            return out.find("(true,)") != std::string::npos;
        },
        std::chrono::milliseconds(timeoutMs), std::chrono::milliseconds(200));
}

bool Frame::waitForFile(const std::string& path, int timeoutMs) const {
    return testsupport::waitUntil([&] { return testsupport::fileExists(path); },
                                  std::chrono::milliseconds(timeoutMs),
                                  std::chrono::milliseconds(25));
}

int Frame::runProgram(const std::string& entry, std::string* out,
                      const std::vector<std::string>& extra) {
    const std::string exe = programDir() + "/murivex";
    // Only the first call in a frame copies the program; later calls replace just the list.
    if (!testsupport::fileExists(exe)) {
        std::filesystem::copy_file(MURIVEX_EXECUTABLE, exe);
        // The modes let user 65534 run the two executables and read the modules, whoever owns the
        // copies.
        chmod(exe.c_str(), 0755);
        // A portable copy is the program, its picture decoder, its window part, its
        // picture reader and its D-Bus part.
        const std::string decoder = programDir() + "/murivex-decode";
        std::filesystem::copy_file(MURIVEX_DECODER_EXECUTABLE, decoder);
        chmod(decoder.c_str(), 0755);
        const std::string window = programDir() + "/murivex-window.so";
        std::filesystem::copy_file(MURIVEX_WINDOW_MODULE, window);
        chmod(window.c_str(), 0644);
        for (const auto& [from, name] : {std::pair{MURIVEX_IMAGES_MODULE, "murivex-images.so"},
                                         std::pair{MURIVEX_DBUS_MODULE, "murivex-dbus.so"}}) {
            const std::string module = programDir() + "/" + name;
            std::filesystem::copy_file(from, module);
            chmod(module.c_str(), 0644);
        }
    }
    // With a single entry the random choice can fall on nothing else. The list is handed to the
    // frame's user so the program can write it back.
    const std::string list = programDir() + "/Fons.txt";
    testsupport::writeFile(list, entry + "\r\n");
    own(list);
    return run({exe, "-random_and_quit"}, 90000, out, extra);
}

QImage Frame::grabX11() {
    const std::string shot = root() + "/x11.png";
    // Without this a failed grab would return the previous picture instead of a null image.
    unlink(shot.c_str());
    run({"import", "-display", get("DISPLAY"), "-window", "root", shot}, 20000);
    return QImage(QString::fromStdString(shot));
}

void saveJpeg(const Quarters& q, const std::string& path) {
    QImage img(480, 270, QImage::Format_RGB888);
    QPainter p(&img);
    p.fillRect(0, 0, 240, 135, q.topLeft);
    p.fillRect(240, 0, 240, 135, q.topRight);
    p.fillRect(0, 135, 240, 135, q.bottomLeft);
    p.fillRect(240, 135, 240, 135, q.bottomRight);
    // Painting must be finished before the image is saved.
    p.end();
    img.save(QString::fromStdString(path), "JPG", 95);
}

// On a 1280x720 screen the points are x 480 and 800, y 270 and 450. A 480x270 picture centred
// there covers x 400 to 879 and y 225 to 494, so all four fall inside it, one in each quarter.
std::string showsPicture(const QImage& screen, const Quarters& q) {
    if (screen.isNull()) return "no screen image";
    const int w = screen.width(), h = screen.height();
    // A quarter of the way from the centre to each corner: inside the picture
    // whether it fills, is stretched over or is centred on the screen.
    const struct {
        int x, y;
        QColor want;
        const char* where;
    } points[] = {{w / 2 - w / 8, h / 2 - h / 8, q.topLeft, "top left"},
                  {w / 2 + w / 8, h / 2 - h / 8, q.topRight, "top right"},
                  {w / 2 - w / 8, h / 2 + h / 8, q.bottomLeft, "bottom left"},
                  {w / 2 + w / 8, h / 2 + h / 8, q.bottomRight, "bottom right"}};
    std::ostringstream seen;
    bool all = true;
    for (const auto& p : points) {
        const testing::AssertionResult near =
            testsupport::colourNear(screen.pixelColor(p.x, p.y), p.want, 16);
        // Goes on after a mismatch, so the message tells about all four points.
        all = all && near;
        seen << p.where << ": " << near.message() << "; ";
    }
    return all ? std::string() : seen.str();
}

std::string waitForPicture(const std::function<QImage()>& grab, const Quarters& q, int timeoutMs) {
    std::string last;
    testsupport::waitUntil(
        [&] {
            // Overwritten on each try, so a timeout reports the latest screen and not the first.
            last = showsPicture(grab(), q);
            return last.empty();
        },
        std::chrono::milliseconds(timeoutMs), std::chrono::milliseconds(300));
    return last;
}

}  // namespace desktops
