/*
 * Runs an external tool, collects its two output streams and puts the outcome into words for the
 * log. runTool() wraps runToolUnlogged(), which makes the pipes, spawns the tool in its own
 * process group and then loops between draining the pipes and asking for the exit status. The loop
 * ends when the tool itself has exited or the deadline passes, not when the pipes close. Whichever
 * way it ends, the started process has been reaped before the result is returned.
 */
#include "platform/run_tool.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>

#include "platform/wallpaper_log.h"

extern char** environ;

namespace murivex {
namespace {

// Closes its descriptor when it goes out of scope, so the early returns below leak no pipe end; -1
// means it holds none.
struct Fd {
    int fd = -1;
    ~Fd() { reset(); }
    void reset() {
        if (fd >= 0) ::close(fd);
        fd = -1;
    }
};

// Reads all that is there now. On a non-blocking descriptor an empty but still open pipe ends the
// loop with EAGAIN and gives false; a blocking one would wait here for the writer, past any
// deadline.
bool drain(int fd, std::string& into) {
    char buf[4096];
    for (;;) {
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n > 0) {
            into.append(buf, static_cast<size_t>(n));
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        return n == 0;  // true: end of file
    }
}

// An argument as a shell would need it, for reading only: plain text as it is,
// anything else in single quotes.
std::string quoted(const std::string& arg) {
    // An empty argument starts as not plain, so it shows as '' instead of vanishing from the line.
    bool plain = !arg.empty();
    for (unsigned char c : arg)
        plain = plain && (std::isalnum(c) || std::strchr("%+,-./:=@_^", c) != nullptr);
    if (plain) return arg;
    std::string q = "'";
    // A single quote cannot stand inside single quotes, so the text is closed, an escaped quote
    // added and the text reopened: it's becomes 'it'\''s'.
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

// Declared ahead because runTool() calls it and its body comes later, in the second unnamed
// namespace.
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
    // qCDebug evaluates its arguments only when the category is enabled, so the description costs
    // nothing otherwise.
    qCDebug(lcWallpaper, "ran %s", printable(result.describe()).c_str());
    return result;
}

namespace {

ToolResult runToolUnlogged(const std::vector<std::string>& argv, int timeoutMs) {
    ToolResult result;
    result.argv = argv;
    result.timeoutMs = timeoutMs;
    if (argv.empty() || argv[0].empty()) return result;

    Fd outR, outW, errR, errW;
    int p[2];
    if (::pipe2(p, O_CLOEXEC) != 0) return result;
    outR.fd = p[0];
    outW.fd = p[1];
    if (::pipe2(p, O_CLOEXEC) != 0) return result;
    errR.fd = p[0];
    errW.fd = p[1];

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    // dup2 gives the tool's descriptors 1 and 2 without the close-on-exec flag, while the original
    // pipe ends, made with O_CLOEXEC, vanish at exec.
    posix_spawn_file_actions_adddup2(&actions, outW.fd, 1);
    posix_spawn_file_actions_adddup2(&actions, errW.fd, 2);
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    // Own process group, so a time-out also ends whatever the tool started; default
    // signal handling and an empty mask whatever the caller has set.
    sigset_t none, all;
    sigemptyset(&none);
    sigfillset(&all);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setsigdefault(&attr, &all);
    posix_spawnattr_setpgroup(&attr, 0);
    // The attributes set above take effect only through these flags.
    posix_spawnattr_setflags(
        &attr, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

    std::vector<char*> args;
    args.reserve(argv.size() + 1);
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);

    pid_t pid = -1;
    // posix_spawnp returns the error number itself, so rc, not errno, is kept as startError.
    int rc = ::posix_spawnp(&pid, args[0], &actions, &attr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    // While this process held a write end, the read ends would never reach end of file.
    outW.reset();
    errW.reset();
    if (rc != 0) {
        result.startError = rc;
        return result;
    }
    result.started = true;

    ::fcntl(outR.fd, F_SETFL, O_NONBLOCK);
    ::fcntl(errR.fd, F_SETFL, O_NONBLOCK);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    int status = 0;
    bool exited = false;
    bool outOpen = true, errOpen = true;
    while (!exited) {
        // The cast drops fractions, so with 0.9 ms left the count is 0 and the time is up.
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                        deadline - std::chrono::steady_clock::now())
                        .count();
        if (left <= 0) {
            ::kill(-pid, SIGKILL);
            ::kill(pid, SIGKILL);
            // Collects the killed tool so that it does not stay a zombie; a signal arriving during
            // the wait only repeats it.
            while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
            }
            result.timedOut = true;
            return result;
        }
        pollfd fds[2];
        nfds_t n = 0;
        if (outOpen) fds[n++] = {outR.fd, POLLIN, 0};
        if (errOpen) fds[n++] = {errR.fd, POLLIN, 0};
        // Output pipes can stay open in a child the tool left behind: poll the exit
        // status in short steps rather than waiting for end of file.
        int wait = static_cast<int>(left < 20 ? left : 20);
        if (n > 0)
            ::poll(fds, n, wait);
        else
            ::usleep(1000);
        // Emptying the pipes each round keeps a talkative tool from blocking on a full pipe and
        // never exiting.
        if (outOpen && drain(outR.fd, result.out)) outOpen = false;
        if (errOpen && drain(errR.fd, result.err)) errOpen = false;
        pid_t r = ::waitpid(pid, &status, WNOHANG);
        if (r == pid) exited = true;
    }
    // Fetches what the tool wrote between the last drain and its exit. The pipes are non-blocking,
    // so a surviving child that holds them open cannot stall this.
    if (outOpen) drain(outR.fd, result.out);
    if (errOpen) drain(errR.fd, result.err);
    result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    result.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
    return result;
}

}  // namespace

}  // namespace murivex
