// SPDX-License-Identifier: MIT
#include "program/window_channel.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <thread>

#include "env_guard.h"
#include "temp_dir.h"

namespace murivex {
namespace {

using namespace std::chrono_literals;

// A stand-in for the window's socket: takes one connection, reads the command's line, and
// then does what `answer` does with the connection.
class StandIn {
  public:
    StandIn(const std::string& path, std::function<void(int)> answer) {
        listener_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
        bound_ =
            ::bind(listener_, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0 &&
            ::listen(listener_, 1) == 0;
        thread_ = std::thread([this, answer] {
            const int fd = ::accept(listener_, nullptr, nullptr);
            if (fd < 0) return;
            char c;
            while (::read(fd, &c, 1) == 1 && c != '\n') received_ += c;
            answer(fd);
            ::close(fd);
        });
    }
    ~StandIn() {
        ::shutdown(listener_, SHUT_RDWR);
        thread_.join();
        ::close(listener_);
    }
    bool bound() const { return bound_; }

  private:
    int listener_ = -1;
    bool bound_ = false;
    std::string received_;
    std::thread thread_;
};

// MSG_NOSIGNAL: the caller may have given up and gone.
void say(int fd, const char* text) {
    (void)!::send(fd, text, std::strlen(text), MSG_NOSIGNAL);
}

// The caller runs the command itself only when the window did not take it (an old window
// answering '+', one that ended without a status); a window that took it and is still at
// it (a box of its own waiting) past the limit is not doubled by a second change here.
TEST(WindowChannelTest, OnlyAWindowThatDidNotTakeTheCommandLeavesItToTheCaller) {
    testsupport::TempDir runtime;
    testsupport::EnvGuard runtimeDir("XDG_RUNTIME_DIR", runtime.path());
    testsupport::EnvGuard display("DISPLAY", ":4242");
    testsupport::EnvGuard wayland("WAYLAND_DISPLAY", std::nullopt);
    const std::string path = windowSocketCandidates().at(0);

    struct Case {
        const char* what;
        std::function<void(int)> answer;
        std::optional<int> expected;
    } cases[] = {
        {"a status", [](int fd) { say(fd, "3\n"); }, 3},
        {"an old window", [](int fd) { say(fd, "+"); }, std::nullopt},
        {"ended without a status", [](int) {}, std::nullopt},
        {"no answer within the limit",
         [](int fd) {
             std::this_thread::sleep_for(1500ms);
             say(fd, "0\n");
         },
         kWindowGaveNoAnswer},
    };
    const std::string message = windowCommandMessage("next", -1, "");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ::unlink(path.c_str());
        std::optional<int> status;
        {
            StandIn window(path, c.answer);
            ASSERT_TRUE(window.bound()) << path;
            status = sendToWindow(message, 400ms);
            // Ends once the stand-in is done with its connection.
        }
        EXPECT_EQ(status, c.expected);
    }
    ::unlink(path.c_str());
    // No window at all: the caller runs it.
    EXPECT_EQ(sendToWindow(message, 400ms), std::nullopt);
}

}  // namespace
}  // namespace murivex
