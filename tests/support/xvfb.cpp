// SPDX-License-Identifier: MIT
#include "xvfb.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <thread>

#include <xcb/xcb.h>

#include "platform/system/spawn.h"
#include "platform/system/unique_fd.h"
#include "wait.h"

namespace testsupport {

// Runs an X server for tests, together with the window manager, compositor and one-off programs
// that use it. The Xvfb constructor starts the server first, reads its display number from a pipe
// and passes that display to the helpers as DISPLAY. Helpers count as ready once they show up on
// the display itself, which is polled over short-lived xcb connections. Teardown runs the other
// way round, with stopProcess ending helpers and server alike.
BackgroundProcess::BackgroundProcess(const std::vector<std::string>& argv,
                                     const std::vector<std::string>& env) {
    murivex::SpawnSetup setup;
    setup.environment = env;
    pid_ = murivex::spawnProgram(argv, setup);
}

BackgroundProcess::~BackgroundProcess() {
    stop();
}

bool BackgroundProcess::running() {
    // With WNOHANG, waitpid gives 0 only while the child has not ended; a child that has ended is
    // reaped by this very call.
    return pid_ > 0 && waitpid(pid_, nullptr, WNOHANG) == 0;
}

void stopProcess(pid_t pid, int graceMs) {
    // kill() takes 0 as the caller's own process group and -1 as every process it may signal, so
    // neither may get through. This also makes a second stop() harmless, as the first leaves pid_
    // at -1.
    if (pid <= 0) return;
    kill(pid, SIGTERM);
    // Polls so that a quick exit returns early: a graceMs of 100 gives five checks, at 0, 20, 40,
    // 60 and 80, before SIGKILL.
    for (int waited = 0; waited < graceMs; waited += 20) {
        if (waitpid(pid, nullptr, WNOHANG) != 0) return;  // ended, or not ours to wait for
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    kill(pid, SIGKILL);
    // SIGKILL cannot be ignored, so this wait may block; it also keeps the child from staying a
    // zombie.
    waitpid(pid, nullptr, 0);
}

void BackgroundProcess::stop() {
    stopProcess(pid_);
    pid_ = -1;
}

namespace {

// True when some client owns the selection `name` on the display.
bool selectionOwned(const std::string& display, const std::string& name) {
    xcb_connection_t* c = xcb_connect(display.c_str(), nullptr);
    bool owned = false;
    if (!xcb_connection_has_error(c)) {
        // The 0 lets the server create the atom if it is new; a selection nobody has claimed then
        // simply reports XCB_NONE as its owner.
        xcb_intern_atom_reply_t* atom = xcb_intern_atom_reply(
            c, xcb_intern_atom(c, 0, static_cast<uint16_t>(name.size()), name.c_str()), nullptr);
        if (atom) {
            xcb_get_selection_owner_reply_t* owner =
                xcb_get_selection_owner_reply(c, xcb_get_selection_owner(c, atom->atom), nullptr);
            owned = owner && owner->owner != XCB_NONE;
            free(owner);
            free(atom);
        }
    }
    // xcb_connect returns an object even when connecting fails, and that has to be released too,
    // hence outside the check.
    xcb_disconnect(c);
    return owned;
}

// True when a window manager has announced itself: it owns WM_S0 and has set
// _NET_SUPPORTING_WM_CHECK on the root window.
bool windowManagerAnnounced(const std::string& display) {
    if (!selectionOwned(display, "WM_S0")) return false;
    xcb_connection_t* c = xcb_connect(display.c_str(), nullptr);
    bool found = false;
    if (!xcb_connection_has_error(c)) {
        const char name[] = "_NET_SUPPORTING_WM_CHECK";
        // Here 1 means only look the atom up, so XCB_NONE comes back if no client has ever named
        // it. The length leaves out the terminating zero.
        xcb_intern_atom_reply_t* atom =
            xcb_intern_atom_reply(c, xcb_intern_atom(c, 1, sizeof name - 1, name), nullptr);
        if (atom && atom->atom != XCB_NONE) {
            xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
            xcb_get_property_reply_t* prop = xcb_get_property_reply(
                c, xcb_get_property(c, 0, root, atom->atom, XCB_ATOM_WINDOW, 0, 1), nullptr);
            // At most one 32-bit item was asked for, so a window id that is set measures 4 bytes
            // and an absent property 0.
            found = prop && xcb_get_property_value_length(prop) == 4;
            free(prop);
        }
        free(atom);
    }
    xcb_disconnect(c);
    return found;
}

}  // namespace

Xvfb::Xvfb(const std::string& screen, bool windowManager,
           const std::vector<std::string>& extraArgs) {
    // Xvfb writes the number of the display it took into the pipe's end it inherits.
    murivex::UniqueFd numberIn, numberOut;
    if (!murivex::openPipe(numberIn, numberOut)) return;
    // Clears close-on-exec, so that the descriptor number given to -displayfd is still open in the
    // server after exec.
    fcntl(numberOut.get(), F_SETFD, 0);
    std::vector<std::string> argv = {"Xvfb",      "-displayfd", std::to_string(numberOut.get()),
                                     "-screen",   "0",          screen,
                                     "-nolisten", "tcp",        "-noreset"};
    argv.insert(argv.end(), extraArgs.begin(), extraArgs.end());
    pid_ = murivex::spawnProgram(argv, {});
    // While this process held a write end, the read below would never see end of file if the
    // server died early.
    numberOut.reset();
    if (pid_ < 0) return;
    std::string number;
    pollfd p{numberIn.get(), POLLIN, 0};
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < deadline) {
        // Waits in slices of 200 ms so that the deadline is checked even when nothing arrives.
        // Reading "99" and a newline byte by byte leaves "99", which becomes display ":99".
        if (poll(&p, 1, 200) > 0) {
            char c;
            ssize_t n = read(numberIn.get(), &c, 1);
            if (n <= 0) break;
            if (c == '\n') break;
            number.push_back(c);
        }
    }
    if (number.empty()) {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
        pid_ = -1;
        return;
    }
    display_ = ":" + number;
    if (windowManager) {
        windowManager_ =
            std::make_unique<BackgroundProcess>(std::vector<std::string>{"openbox", "--sm-disable"},
                                                std::vector<std::string>{"DISPLAY=" + display_});
        windowManagerReady_ =
            waitUntil([&] { return windowManager_->running() && windowManagerAnnounced(display_); },
                      std::chrono::seconds(20), std::chrono::milliseconds(50));
    }
}

bool Xvfb::startCompositor(const std::string& name) {
    if (!available()) return false;
    std::vector<std::string> argv{name};
    // picom without a user's configuration, drawing through XRender (no GL on Xvfb).
    if (name == "picom") argv = {"picom", "--config", "/dev/null", "--backend", "xrender"};
    compositor_ =
        std::make_unique<BackgroundProcess>(argv, std::vector<std::string>{"DISPLAY=" + display_});
    return waitUntil(
        [&] { return compositor_->running() && selectionOwned(display_, "_NET_WM_CM_S0"); },
        std::chrono::seconds(20), std::chrono::milliseconds(50));
}

void Xvfb::stopCompositor() {
    compositor_.reset();
}

Xvfb::~Xvfb() {
    // Both are clients of the server, so they are stopped while their display still exists.
    compositor_.reset();
    windowManager_.reset();
    stopProcess(pid_);
}

int runProcess(const std::vector<std::string>& argv, const std::vector<std::string>& env,
               int timeoutMs, std::string* out) {
    murivex::UniqueFd outIn, outOut;
    if (out && !murivex::openPipe(outIn, outOut)) return -1;
    murivex::SpawnSetup setup;
    setup.out = out ? outOut.get() : STDOUT_FILENO;  // the test's own output otherwise
    setup.err = STDERR_FILENO;
    setup.environment = env;
    const pid_t pid = murivex::spawnProgram(argv, setup);
    outOut.reset();
    if (pid < 0) return -1;
    // An empty pipe must make read fail at once; a blocking read would keep the loop from reaching
    // the exit and timeout checks.
    if (out) fcntl(outIn.get(), F_SETFL, O_NONBLOCK);
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    int status = 0;
    for (;;) {
        if (out) {
            char buf[4096];
            ssize_t n;
            // Drained on each round, because a child that fills the pipe would block in its write
            // and never exit.
            while ((n = read(outIn.get(), buf, sizeof buf)) > 0)
                out->append(buf, static_cast<size_t>(n));
        }
        pid_t r = waitpid(pid, &status, WNOHANG);
        if (r == pid) break;
        if (std::chrono::steady_clock::now() > deadline) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            return -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    if (out) {
        // The child may have written more between the last drain and its exit; that text is still
        // in the pipe.
        char buf[4096];
        ssize_t n;
        while ((n = read(outIn.get(), buf, sizeof buf)) > 0)
            out->append(buf, static_cast<size_t>(n));
    }
    // An exit code of 3 returns 3, while death by a signal gives -1, the same as a failed start or
    // a timeout.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace testsupport
