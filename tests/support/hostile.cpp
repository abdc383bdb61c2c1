// SPDX-License-Identifier: MIT
#include "hostile.h"

#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>
#include <chrono>
#include <cstring>

#include "platform/system/unique_fd.h"

namespace testsupport {

// An entry is listed only once its file could be made, so the result may be shorter on some
// systems; callers should loop over it and not count on fixed positions.
std::vector<HostileEntry> hostileEntries(const TempDir& dir, const std::string& extension) {
    std::vector<HostileEntry> entries;
    auto name = [&](const std::string& stem) { return dir.file(stem + extension); };

    if (::mkfifo(name("fifo").c_str(), 0600) == 0) entries.push_back({"FIFO", name("fifo")});
    entries.push_back({"/dev/zero", "/dev/zero"});
    if (::symlink("/dev/zero", name("zero").c_str()) == 0)
        entries.push_back({"link to /dev/zero", name("zero")});
    if (::symlink("/dev/urandom", name("urandom").c_str()) == 0)
        entries.push_back({"link to /dev/urandom", name("urandom")});
    if (::mkdir(name("folder").c_str(), 0700) == 0) entries.push_back({"folder", name("folder")});

    const std::string socketPath = name("socket");
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    // sun_path is a small fixed array. The strict comparison leaves room for the terminating zero,
    // which the + 1 below copies; with a longer temporary path the socket entry is left out.
    if (socketPath.size() < sizeof addr.sun_path) {
        std::memcpy(addr.sun_path, socketPath.c_str(), socketPath.size() + 1);
        // The descriptor closes at the end of this block, but the name made by bind stays in the
        // folder.
        const murivex::UniqueFd s(::socket(AF_UNIX, SOCK_STREAM, 0));
        if (s && ::bind(s.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0)
            entries.push_back({"socket", socketPath});
    }
    // Nothing here creates the target, which is what leaves the link dangling.
    if (::symlink(name("nowhere").c_str(), name("dangling").c_str()) == 0)
        entries.push_back({"dangling symbolic link", name("dangling")});
    if (::geteuid() != 0) {
        // The content is written before the mode drops to 0200, which lets the owner write but not
        // read.
        writeFile(name("unreadable"), "secret");
        ::chmod(name("unreadable").c_str(), 0200);
        entries.push_back({"no read permission", name("unreadable")});
    }
    return entries;
}

std::string inChild(const std::function<std::string()>& f, int seconds) {
    murivex::UniqueFd answerIn, answerOut;
    if (!murivex::openPipe(answerIn, answerOut, 0)) return "no pipe";
    pid_t pid = ::fork();
    if (pid == 0) {
        answerIn.reset();
        // f works on the child's copy of memory, so changes it makes to captured variables do not
        // reach the caller; the returned text is the way back.
        std::string text = f();
        [[maybe_unused]] ssize_t n = ::write(answerOut.get(), text.data(), text.size());
        ::_exit(0);
    }
    // The parent must drop its own write end, or the read below would not see end of file when the
    // child exits.
    answerOut.reset();
    std::string text;
    bool hung = false;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                              end - std::chrono::steady_clock::now())
                              .count();
        if (left <= 0) {
            hung = true;
            break;
        }
        pollfd pfd{answerIn.get(), POLLIN, 0};
        // A timeout or an interrupted wait goes back to the top, where the remaining time is
        // worked out again and decides.
        if (::poll(&pfd, 1, static_cast<int>(left)) <= 0) continue;
        char buf[4096];
        ssize_t n = ::read(answerIn.get(), buf, sizeof buf);
        if (n <= 0) break;
        text.append(buf, static_cast<size_t>(n));
    }
    answerIn.reset();
    // The kill has to come before waitpid, which would otherwise block on a child that does not
    // end.
    if (hung) ::kill(pid, SIGKILL);
    int status = 0;
    ::waitpid(pid, &status, 0);
    // Tested before the exit status, because a child killed for hanging would also look crashed.
    if (hung) return "hung";
    if (!WIFEXITED(status)) return "crashed";
    return text;
}

}  // namespace testsupport
