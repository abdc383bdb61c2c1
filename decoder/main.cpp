// SPDX-License-Identifier: MIT
// murivex-decode: decodes one picture into a bitmap, sandboxed (see protocol.h).
//   murivex-decode [--jpeg] [--reduce] [--as-taken] [--box WxH] [--name NAME]
#include <fcntl.h>
#include <malloc.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "decoder/colour.h"
#include "decoder/decode.h"
#include "decoder/loaded_formats.h"
#include "decoder/protocol.h"

#if defined(__SANITIZE_ADDRESS__)
#define MURIVEX_DECODER_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define MURIVEX_DECODER_SANITIZED 1
#endif
#endif

#ifdef MURIVEX_DECODER_SANITIZED
// In the sanitized test builds a crash must end the decoder as it does in the shipped one
// (by its signal): the sanitizer's own crash report reads files the sandbox forbids.
extern "C" const char* __asan_default_options() {
    return "handle_segv=0:handle_sigbus=0:handle_sigfpe=0:handle_abort=0:handle_sigill=0";
}
#endif
#include "decoder/sandbox.h"

#ifdef MURIVEX_DECODER_TEST_MODES
#include "decoder/test_modes.h"
#endif

namespace {

using namespace murivex::decoder;

void report(const std::string& line) {
    std::size_t at = 0;
    while (at < line.size()) {
        const ssize_t n = ::write(kReportFd, line.data() + at, line.size() - at);
        if (n <= 0) std::_Exit(3);  // nobody listens any more
        at += static_cast<std::size_t>(n);
    }
}

class PipeReporter : public Reporter {
  public:
    void begin(std::uint32_t width, std::uint32_t height) override {
        report("begin " + std::to_string(width) + ' ' + std::to_string(height) + '\n');
    }
    void rows(std::uint32_t done) override { report("rows " + std::to_string(done) + '\n'); }
};

[[noreturn]] void fail(const std::string& kind, const std::string& text) {
    std::string line = "error " + kind + ' ' + text;
    for (char& c : line)
        if (c == '\n' || c == '\r') c = ' ';
    report(line + '\n');
    std::_Exit(1);
}

// Waits on the socket for the request (see protocol.h): returns its arguments with the
// three descriptors in their places, or ends the process when the socket ends first.
std::vector<std::string> awaitRequest() {
    std::vector<char> data(kMaxRequestBytes);
    alignas(cmsghdr) char control[CMSG_SPACE(kRequestFiles * sizeof(int))] = {};
    iovec io{data.data(), data.size()};
    msghdr message = requestMessage(io, control, sizeof control);
    ssize_t n;
    do {
        n = ::recvmsg(kAwaitFd, &message, MSG_CMSG_CLOEXEC);
    } while (n < 0 && errno == EINTR);
    if (n <= 0) std::_Exit(0);  // the program went on without us
    const cmsghdr* header = CMSG_FIRSTHDR(&message);
    if ((message.msg_flags & (MSG_TRUNC | MSG_CTRUNC)) || !header ||
        header->cmsg_level != SOL_SOCKET || header->cmsg_type != SCM_RIGHTS ||
        header->cmsg_len != CMSG_LEN(kRequestFiles * sizeof(int))) {
        std::fputs("murivex-decode: a request without its files\n", stderr);
        std::_Exit(2);
    }
    int received[kRequestFiles];
    std::memcpy(received, CMSG_DATA(header), sizeof received);
    ::close(kAwaitFd);
    // Above every place first, so that no move below lands on a descriptor still needed.
    int high[kRequestFiles];
    for (std::size_t i = 0; i < kRequestFiles; ++i) {
        high[i] = ::fcntl(received[i], F_DUPFD_CLOEXEC, 16);
        ::close(received[i]);
    }
    const int places[kRequestFiles] = {kPictureFd, kBitmapFd, kReportFd};
    for (std::size_t i = 0; i < kRequestFiles; ++i) {
        if (high[i] < 0 || ::dup2(high[i], places[i]) < 0) std::_Exit(2);
        ::close(high[i]);
    }
    std::vector<std::string> arguments;
    std::size_t at = 0;
    const std::size_t size = static_cast<std::size_t>(n);
    while (at < size) {
        const std::size_t end = std::string_view(data.data() + at, size - at).find('\0');
        if (end == std::string_view::npos) break;
        arguments.emplace_back(data.data() + at, end);
        at += end + 1;
    }
    return arguments;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> arguments(argv + 1, argv + argc);
    if (arguments.size() == 1 && arguments[0] == kAwaitArgument) arguments = awaitRequest();
    Settings settings;
    std::string testMode;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string& arg = arguments[i];
        const bool hasValue = i + 1 < arguments.size();
        if (arg == "--jpeg") {
            settings.jpegOnly = true;
        } else if (arg == "--reduce") {
            settings.reduceColors = true;
        } else if (arg == "--as-taken") {
            settings.asTaken = true;
        } else if (arg == "--name" && hasValue) {
            settings.name = arguments[++i];
        } else if (arg == "--box" && hasValue) {
            unsigned w = 0, h = 0;
            if (std::sscanf(arguments[++i].c_str(), "%ux%u", &w, &h) == 2) {
                settings.boxWidth = w;
                settings.boxHeight = h;
            }
#ifdef MURIVEX_DECODER_TEST_MODES
        } else if (arg == "--test-mode" && hasValue) {
            testMode = arguments[++i];
#endif
        } else {
            std::fprintf(stderr, "murivex-decode: unknown argument %s\n", arg.c_str());
            return 2;
        }
    }
    // A file-size limit makes a write fail (EFBIG) instead of ending the process.
    std::signal(SIGXFSZ, SIG_IGN);
    std::signal(SIGPIPE, SIG_DFL);
    // Read while files can still be opened.
    settings.availableMemory = availableMemory();
#ifdef MURIVEX_DECODER_SANITIZED
    // One thread in the sanitized test builds: their runtime, starting threads under load,
    // reads /proc/self/exe and /proc/self/maps, which the sandbox forbids. The threads are
    // tested under the sanitizers in process (the fuzz checks), without the sandbox.
    settings.threads = 1;
#else
    settings.threads = decodeThreads();
#endif
    // Every thread allocates from the one main heap: a heap of a thread's own, when the C
    // library gives some of it back, first reads /proc/sys/vm/overcommit_memory, which
    // the sandbox forbids.
    ::mallopt(M_ARENA_MAX, 1);
    prepareColourConversion();

    std::string why;
    // A format whose library is loaded, not linked: loaded now, while files still open.
    const LoadedFormat loaded =
        settings.jpegOnly ? LoadedFormat::none : loadedFormatFor(kPictureFd);
    if (!loadFormatLibrary(loaded, &why)) fail(kErrorUnsupported, why);
    // A JPEG picture is shared out among the processors: threads are allowed for it.
    const bool threads =
        formatUsesThreads(loaded) || (settings.threads > 1 && startsAsJpeg(kPictureFd));
    bool fontsReadable = false;
    if (!enterSandbox(threads, loaded == LoadedFormat::svg, &fontsReadable, &why))
        fail(kErrorText, "The picture decoder cannot be sandboxed: " + why);
    try {
#ifdef MURIVEX_DECODER_TEST_MODES
        if (!testMode.empty()) runTestMode(testMode);
#endif
        PipeReporter reporter;
        decodePicture(kPictureFd, kBitmapFd, settings, reporter);
    } catch (const DecodeError& e) {
        fail(e.kind, e.text);
    } catch (const std::bad_alloc&) {
        fail(kErrorMemory, {});
    }
    report("done\n");
    std::_Exit(0);
}
