// SPDX-License-Identifier: MIT
// murivex-decode: decodes one picture into a bitmap, sandboxed (see protocol.h).
//   murivex-decode [--jpeg] [--reduce] [--box WxH] [--name NAME]
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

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

}  // namespace

int main(int argc, char** argv) {
    Settings settings;
    std::string testMode;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const bool hasValue = i + 1 < argc;
        if (arg == "--jpeg") {
            settings.jpegOnly = true;
        } else if (arg == "--reduce") {
            settings.reduceColors = true;
        } else if (arg == "--name" && hasValue) {
            settings.name = argv[++i];
        } else if (arg == "--box" && hasValue) {
            unsigned w = 0, h = 0;
            if (std::sscanf(argv[++i], "%ux%u", &w, &h) == 2) {
                settings.boxWidth = w;
                settings.boxHeight = h;
            }
#ifdef MURIVEX_DECODER_TEST_MODES
        } else if (arg == "--test-mode" && hasValue) {
            testMode = argv[++i];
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

    std::string why;
    // A format whose library is loaded, not linked: loaded now, while files still open.
    const LoadedFormat loaded =
        settings.jpegOnly ? LoadedFormat::none : loadedFormatFor(kPictureFd);
    if (!loadFormatLibrary(loaded, &why)) fail(kErrorUnsupported, why);
    if (!enterSandbox(formatUsesThreads(loaded), &why))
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
