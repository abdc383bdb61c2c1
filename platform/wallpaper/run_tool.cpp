// SPDX-License-Identifier: MIT
#include "platform/wallpaper/run_tool.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>
#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>

#include "platform/files/io_loops.h"
#include "platform/system/spawn.h"
#include "platform/system/unique_fd.h"
#include "platform/wallpaper/log.h"

namespace murivex {
namespace {

// Takes what a non-blocking pipe holds; true at its end.
bool drain(int fd, std::string& into) {
    return readToEnd(fd, into) == 0;
}

// An argument as a shell would need it, for reading only: plain text as it is,
// anything else in single quotes.
std::string quoted(const std::string& arg) {
    bool plain = !arg.empty();
    for (unsigned char c : arg)
        plain = plain && (std::isalnum(c) || std::strchr("%+,-./:=@_^", c) != nullptr);
    if (plain) return arg;
    std::string q = "'";
    for (char c : arg) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

// Error output on one line, without its final line break.
std::string oneLine(std::string text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    for (char& c : text)
        if (c == '\n' || c == '\r') c = ' ';
    return text;
}

ToolResult runToolUnlogged(const std::vector<std::string>& argv, int timeoutMs);

}  // namespace

std::string ToolResult::describe() const {
    std::string line = "`";
    for (size_t i = 0; i < argv.size(); ++i) line += (i ? " " : "") + quoted(argv[i]);
    line += "`";
    if (!started)
        line += startError ? std::string(" could not start: ") + std::strerror(startError)
                           : std::string(" could not start");
    else if (timedOut)
        line += " gave no answer within " + std::to_string(timeoutMs) + " ms and was killed";
    else if (signal)
        line += " was ended by signal " + std::to_string(signal);
    else
        line += " exit status " + std::to_string(exitCode);
    if (!err.empty()) line += ": " + oneLine(err);
    return line;
}

ToolResult runTool(const std::vector<std::string>& argv, int timeoutMs) {
    ToolResult result = runToolUnlogged(argv, timeoutMs);
    qCDebug(lcWallpaper, "ran %s", printable(result.describe()).c_str());
    return result;
}

namespace {

ToolResult runToolUnlogged(const std::vector<std::string>& argv, int timeoutMs) {
    ToolResult result;
    result.argv = argv;
    result.timeoutMs = timeoutMs;
    if (argv.empty() || argv[0].empty()) return result;

    UniqueFd outR, outW, errR, errW;
    if (!openPipe(outR, outW) || !openPipe(errR, errW)) return result;
    // Its own process group, so that a time-out also ends whatever the tool started.
    SpawnSetup setup;
    setup.out = outW.get();
    setup.err = errW.get();
    const pid_t pid = spawnProgram(argv, setup, &result.startError);
    outW.reset();
    errW.reset();
    if (pid < 0) return result;
    result.started = true;

    ::fcntl(outR.get(), F_SETFL, O_NONBLOCK);
    ::fcntl(errR.get(), F_SETFL, O_NONBLOCK);
    // Output pipes can stay open in a child the tool left behind, so its end is not
    // told by end of file: it is watched on a descriptor of its own, beside the pipes.
    const UniqueFd ended(openProcessFd(pid));
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    int status = 0;
    bool exited = false;
    bool outOpen = true, errOpen = true;
    while (!exited) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                        deadline - std::chrono::steady_clock::now())
                        .count();
        if (left <= 0) {
            ::kill(-pid, SIGKILL);
            ::kill(pid, SIGKILL);
            while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
            }
            result.timedOut = true;
            return result;
        }
        pollfd fds[3];
        nfds_t n = 0;
        if (outOpen) fds[n++] = {outR.get(), POLLIN, 0};
        if (errOpen) fds[n++] = {errR.get(), POLLIN, 0};
        if (ended) fds[n++] = {ended.get(), POLLIN, 0};
        // Without that descriptor (a kernel before 5.3), the exit status is asked for
        // in short steps.
        ::poll(fds, n, static_cast<int>(ended ? left : std::min<long long>(left, 20)));
        if (outOpen && drain(outR.get(), result.out)) outOpen = false;
        if (errOpen && drain(errR.get(), result.err)) errOpen = false;
        pid_t r = ::waitpid(pid, &status, WNOHANG);
        if (r == pid) exited = true;
    }
    if (outOpen) drain(outR.get(), result.out);
    if (errOpen) drain(errR.get(), result.err);
    result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    result.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
    return result;
}

}  // namespace

// Whether the tool did its job; when it did not, why is logged for `backend`.
bool toolDone(const std::string& backend, const ToolResult& r) {
    return r.ok() || refuse(backend, r.describe());
}

}  // namespace murivex
