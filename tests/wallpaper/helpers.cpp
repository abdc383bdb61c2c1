/*
 * Runs child processes with an adjusted environment, among them a private D-Bus session daemon,
 * and converts the strings, URIs, folders and images that wallpaper tests compare. Processes start
 * through one spawn routine and end through stop(), which also reaps them. Bus and environment
 * changes are tied to object lifetime, so leaving a scope undoes them.
 */
#include "helpers.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <QBuffer>
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <thread>

#include "support/temp_dir.h"

extern char** environ;

namespace wallpapertest {
namespace {

// An inherited variable is dropped when extra names it too: HOME=/a with extra HOME=/b leaves just
// HOME=/b. Keeping both would let a lookup find the old value first.
std::vector<std::string> mergedEnv(const std::vector<std::string>& extra) {
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
        std::string entry = *e;
        std::string name = entry.substr(0, entry.find('='));
        bool replaced = std::any_of(extra.begin(), extra.end(), [&](const std::string& x) {
            return x.substr(0, x.find('=')) == name;
        });
        if (!replaced) env.push_back(entry);
    }
    env.insert(env.end(), extra.begin(), extra.end());
    return env;
}

pid_t spawnWith(const std::vector<std::string>& argv, const std::vector<std::string>& extra,
                int stdoutFd) {
    std::vector<std::string> env = mergedEnv(extra);
    // These pointers refer into env and argv, so neither may change until the spawn call returns.
    std::vector<char*> envp, args;
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    for (auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
    // The duplicate on descriptor 1 survives exec even when stdoutFd itself is close-on-exec.
    if (stdoutFd >= 0)
        posix_spawn_file_actions_adddup2(&fa, stdoutFd, 1);
    else
        posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);  // daemons' chatter
    pid_t pid = -1;
    int rc = posix_spawnp(&pid, args[0], &fa, nullptr, args.data(), envp.data());
    posix_spawn_file_actions_destroy(&fa);
    return rc == 0 ? pid : -1;
}

}  // namespace

pid_t spawn(const std::vector<std::string>& argv, const std::vector<std::string>& env) {
    return spawnWith(argv, env, -1);
}

void stop(pid_t pid) {
    // kill() treats 0 and -1 as whole groups of processes, so the -1 of a failed spawn must not
    // reach it.
    if (pid <= 0) return;
    kill(pid, SIGTERM);
    // Allows about 2 s (100 waits of 20 ms) for a normal exit before SIGKILL; the successful
    // waitpid also reaps the child.
    for (int i = 0; i < 100; ++i) {
        if (waitpid(pid, nullptr, WNOHANG) == pid) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
}

SessionBus::SessionBus(const std::vector<std::string>& env) {
    int p[2];
    if (pipe2(p, O_CLOEXEC) != 0) return;
    // --nofork keeps pid_ the daemon's own process, which the destructor then stops.
    pid_ = spawnWith({"dbus-daemon", "--session", "--nofork", "--print-address=1"}, env, p[1]);
    // With the parent's write end closed, a daemon that dies early gives end of file instead of a
    // wait until the deadline.
    close(p[1]);
    std::string line;
    pollfd pf{p[0], POLLIN, 0};
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // The address may arrive in pieces, so reading goes on until a newline. Without one within 10
    // s, address_ is not set.
    while (std::chrono::steady_clock::now() < deadline && line.find('\n') == std::string::npos) {
        if (poll(&pf, 1, 100) > 0) {
            char buf[256];
            ssize_t n = read(p[0], buf, sizeof buf);
            if (n <= 0) break;
            line.append(buf, static_cast<size_t>(n));
        }
    }
    close(p[0]);
    auto nl = line.find('\n');
    if (nl != std::string::npos) address_ = line.substr(0, nl);
}

SessionBus::~SessionBus() {
    stop(pid_);
}

ScopedEnv::ScopedEnv(const char* name, const std::string& value) : name_(name) {
    const char* old = std::getenv(name);
    // Tells an unset variable from one set to an empty value, so the destructor restores the right
    // state.
    had_ = old != nullptr;
    if (old) old_ = old;
    setenv(name, value.c_str(), 1);
}

ScopedEnv::ScopedEnv(const char* name, std::nullptr_t) : name_(name) {
    const char* old = std::getenv(name);
    had_ = old != nullptr;
    if (old) old_ = old;
    unsetenv(name);
}

// Nested guards on one name must end in reverse order, or an inner value comes back last.
ScopedEnv::~ScopedEnv() {
    if (had_)
        setenv(name_.c_str(), old_.c_str(), 1);
    else
        unsetenv(name_.c_str());
}

// Undoes the quoting of a printed string and throws if the matching outer quotes are missing. For
// example, 'it\'s' becomes it's.
std::string parseGVariantString(const std::string& printed) {
    std::string s = printed;
    while (!s.empty() && (s.back() == '\n' || s.back() == ' ')) s.pop_back();
    if (s.size() < 2 || (s[0] != '\'' && s[0] != '"') || s.back() != s[0])
        throw std::runtime_error("not a GVariant string: " + printed);
    std::string out;
    for (size_t i = 1; i + 1 < s.size(); ++i) {
        if (s[i] != '\\') {
            out.push_back(s[i]);
            continue;
        }
        char e = s[++i];
        switch (e) {
            case 'n':
                out.push_back('\n');
                break;
            case 't':
                out.push_back('\t');
                break;
            case 'r':
                out.push_back('\r');
                break;
            case 'u': {
                unsigned v = static_cast<unsigned>(std::stoul(s.substr(i + 1, 4), nullptr, 16));
                i += 4;
                if (v < 0x80)
                    out.push_back(static_cast<char>(v));
                else
                    throw std::runtime_error("non-ASCII escape in test value");
                break;
            }
            default:
                out.push_back(e);
        }
    }
    return out;
}

std::string pathFromFileUri(const std::string& uri) {
    if (uri.rfind("file://", 0) != 0) return {};
    std::string out;
    for (size_t i = 7; i < uri.size(); ++i) {
        if (uri[i] == '%' && i + 2 < uri.size()) {
            out.push_back(static_cast<char>(std::stoi(uri.substr(i + 1, 2), nullptr, 16)));
            i += 2;
        } else {
            out.push_back(uri[i]);
        }
    }
    return out;
}

std::vector<std::string> listFolder(const std::string& folder) {
    std::vector<std::string> names;
    if (DIR* d = opendir(folder.c_str())) {
        while (dirent* e = readdir(d))
            if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0)
                names.push_back(e->d_name);
        closedir(d);
    }
    // readdir gives no fixed order, so sorting makes results comparable. A folder that can't be
    // opened yields an empty list.
    std::sort(names.begin(), names.end());
    return names;
}

// Encodes in memory with the format named, so the path's extension plays no part and an encoding
// failure throws before anything is written.
void saveBmp(const QImage& image, const std::string& path) {
    QByteArray bytes;
    QBuffer buf(&bytes);
    buf.open(QIODevice::WriteOnly);
    if (!image.save(&buf, "BMP")) throw std::runtime_error("cannot encode BMP");
    testsupport::writeFile(path, bytes.toStdString());
}

}  // namespace wallpapertest
