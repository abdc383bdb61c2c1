// SPDX-License-Identifier: MIT
#include "program/window_channel.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/files/io_loops.h"
#include "platform/system/paths.h"
#include "platform/system/unique_fd.h"

namespace murivex {

namespace {

// Reaches a running window over its local socket: works out the paths it may listen at, builds and
// parses the one-line commands, and waits for the one-digit status. sendToWindow tries the paths
// of windowSocketCandidates in order and stays with the first that accepts a connection.
// parseWindowCommand undoes windowCommandMessage once the LF is taken off. Nothing is kept between
// calls, so the environment is read anew each time.
bool isFolder(const std::string& path, bool ownedByUs) {
    struct stat st;
    if (::lstat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return false;
    return !ownedByUs || st.st_uid == ::getuid();
}

// SingleInstance's folder: the runtime folder, else ours in the temporary folder (as
// QDir::tempPath() names it: TMPDIR, else /tmp), else the home folder.
std::string socketFolder() {
    if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && *runtime) {
        // QDir(runtime).exists(): a folder, a link to one too.
        struct stat st;
        if (::stat(runtime, &st) == 0 && S_ISDIR(st.st_mode)) return runtime;
    }
    std::string temp = "/tmp";
    if (const char* t = std::getenv("TMPDIR"); t && *t) {
        temp = t;
        while (temp.size() > 1 && temp.back() == '/') temp.pop_back();
    }
    const std::string own = temp + "/murivex-" + std::to_string(::getuid());
    // lstat does not follow a link, so a link under this name, or a folder another user owns, is
    // passed over and the home folder is used.
    if (isFolder(own, true)) return own;
    return homeFolder();
}

// A slash in the value would make the socket name a path into another folder, so "/tmp/x:0"
// becomes "_tmp_x:0". An unset variable gives "".
std::string displayName(const char* variable) {
    const char* value = std::getenv(variable);
    std::string name = value ? value : "";
    for (char& c : name)
        if (c == '/') c = '_';
    return name;
}

}  // namespace

std::vector<std::string> windowSocketCandidates() {
    const std::string folder = socketFolder();
    const std::string prefix = folder + "/murivex-" + std::to_string(::getuid()) + "-";
    std::vector<std::string> names;
    if (const std::string x = displayName("DISPLAY"); !x.empty()) names.push_back(prefix + x);
    // Set but empty still counts here and gives "wayland-0", whereas an empty DISPLAY adds no
    // candidate.
    if (std::getenv("WAYLAND_DISPLAY")) {
        std::string w = displayName("WAYLAND_DISPLAY");
        names.push_back(prefix + (w.empty() ? std::string("wayland-0") : w));
    }
    return names;
}

std::string windowCommandMessage(const std::string& command, int monitor, const std::string& file) {
    // Both TABs are written even when the file is empty, because the parser refuses a line with
    // fewer than two.
    return std::string(1, kWindowCommandMark) + command + '\t' + std::to_string(monitor) + '\t' +
           file + '\n';
}

bool parseWindowCommand(const std::string& line, std::string* command, int* monitor,
                        std::string* file) {
    if (line.empty() || line[0] != kWindowCommandMark) return false;
    const std::size_t tab1 = line.find('\t');
    if (tab1 == std::string::npos) return false;
    // Only the first two TABs divide the line; later ones stay part of the file name.
    const std::size_t tab2 = line.find('\t', tab1 + 1);
    if (tab2 == std::string::npos) return false;
    *command = line.substr(1, tab1 - 1);
    const std::string number = line.substr(tab1 + 1, tab2 - tab1 - 1);
    char* end = nullptr;
    const long m = std::strtol(number.c_str(), &end, 10);
    // strtol stops at the first character it cannot use, so "1x" leaves *end at 'x' and is
    // refused; empty text needs its own test, as *end is then the terminator. The command is
    // already stored at this point, so on false the outputs must not be used.
    if (number.empty() || *end || m < -1 || m > 9999) return false;
    *monitor = static_cast<int>(m);
    *file = line.substr(tab2 + 1);
    return true;
}

std::optional<int> sendToWindow(const std::string& message, std::chrono::milliseconds limit) {
    for (const std::string& name : windowSocketCandidates()) {
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        // The path has to fit with its terminating zero, which the copy below includes.
        if (name.size() >= sizeof address.sun_path) continue;
        std::memcpy(address.sun_path, name.c_str(), name.size() + 1);
        UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
        if (!fd) return std::nullopt;
        if (::connect(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0)
            continue;  // no window there (or a socket left by one that crashed)
        // MSG_NOSIGNAL: a window that ends meanwhile is no SIGPIPE for us.
        for (std::size_t sent = 0; sent < message.size();) {
            const ssize_t n =
                ::send(fd.get(), message.data() + sent, message.size() - sent, MSG_NOSIGNAL);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) return std::nullopt;
            sent += static_cast<std::size_t>(n);
        }
        // One deadline covers the whole answer, however many reads it takes; it starts once the
        // message is sent.
        const auto deadline = std::chrono::steady_clock::now() + limit;
        std::string answer;
        // A lone '+' comes without LF, so it must end the loop itself, or the wait would last
        // until the limit.
        while (answer.find('\n') == std::string::npos && answer != "+") {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            // This also keeps a negative timeout from poll, which would take it as waiting without
            // end.
            if (left.count() <= 0) return kWindowGaveNoAnswer;
            pollfd p{fd.get(), POLLIN, 0};
            const int ready = ::poll(&p, 1, static_cast<int>(left.count()));
            if (ready < 0 && errno == EINTR) continue;
            if (ready == 0) return kWindowGaveNoAnswer;
            if (ready < 0) return std::nullopt;
            char buffer[16];
            const ssize_t n = readSome(fd.get(), buffer, sizeof buffer);
            if (n <= 0) return std::nullopt;  // the window ended meanwhile
            answer.append(buffer, static_cast<std::size_t>(n));
        }
        if (answer.size() >= 2 && answer[0] >= '0' && answer[0] <= '9' && answer[1] == '\n')
            return answer[0] - '0';
        return std::nullopt;  // '+': a window that takes it for a token
    }
    return std::nullopt;
}

}  // namespace murivex
