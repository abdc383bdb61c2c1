// SPDX-License-Identifier: MIT
#include "helpers.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>
#include <QBuffer>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <stdexcept>
#include <thread>

#include "platform/system/spawn.h"
#include "platform/system/unique_fd.h"
#include "support/temp_dir.h"
#include "support/xvfb.h"

namespace wallpapertest {
namespace {

// Started with the standard streams on /dev/null (daemons' chatter), output to
// `stdoutFd` when one is given.
pid_t spawnWith(const std::vector<std::string>& argv, const std::vector<std::string>& extra,
                int stdoutFd) {
    murivex::SpawnSetup setup;
    setup.out = stdoutFd;
    setup.environment = extra;
    return murivex::spawnProgram(argv, setup);
}

}  // namespace

pid_t spawn(const std::vector<std::string>& argv, const std::vector<std::string>& env) {
    // -1 stands for no descriptor here: the program's output then stays on /dev/null like its
    // other streams.
    return spawnWith(argv, env, -1);
}

// Reads the daemon's address from a pipe. A failure does not throw: address_ stays empty and
// available() answers false, so callers must check it.
SessionBus::SessionBus(const std::vector<std::string>& env) {
    murivex::UniqueFd addressIn, addressOut;
    if (!murivex::openPipe(addressIn, addressOut)) return;
    // --nofork keeps the daemon in the process whose pid is stored, which is the one the
    // destructor stops. The daemon prints its address on descriptor 1, which is the pipe.
    pid_ = spawnWith({"dbus-daemon", "--session", "--nofork", "--print-address=1"}, env,
                     addressOut.get());
    // The write end must be closed here, or read() would not report the end of the pipe if the
    // daemon died, and the loop would run for its full ten seconds.
    addressOut.reset();
    std::string line;
    pollfd pf{addressIn.get(), POLLIN, 0};
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < deadline && line.find('\n') == std::string::npos) {
        if (poll(&pf, 1, 100) > 0) {
            char buf[256];
            ssize_t n = read(addressIn.get(), buf, sizeof buf);
            if (n <= 0) break;
            line.append(buf, static_cast<size_t>(n));
        }
    }
    auto nl = line.find('\n');
    // Only a complete line counts; an address cut off before its line break is dropped.
    if (nl != std::string::npos) address_ = line.substr(0, nl);
}

SessionBus::~SessionBus() {
    testsupport::stopProcess(pid_, 2000);
}

std::string parseGVariantString(const std::string& printed) {
    std::string s = printed;
    while (!s.empty() && (s.back() == '\n' || s.back() == ' ')) s.pop_back();
    // The size test comes first, so that s[0] exists and a lone quote is not taken for both ends.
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
        // A % with fewer than two characters after it is copied as it stands.
        if (uri[i] == '%' && i + 2 < uri.size()) {
            out.push_back(static_cast<char>(std::stoi(uri.substr(i + 1, 2), nullptr, 16)));
            i += 2;
        } else {
            out.push_back(uri[i]);
        }
    }
    return out;
}

void saveBmp(const QImage& image, const std::string& path) {
    QByteArray bytes;
    QBuffer buf(&bytes);
    buf.open(QIODevice::WriteOnly);
    // The format is named because Qt would otherwise go by a file extension, and the tests use
    // names such as pic.bmp_mv.
    if (!image.save(&buf, "BMP")) throw std::runtime_error("cannot encode BMP");
    testsupport::writeFile(path, bytes.toStdString());
}

}  // namespace wallpapertest
