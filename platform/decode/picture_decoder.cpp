// SPDX-License-Identifier: MIT
#include "platform/decode/picture_decoder.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <mutex>
#include <string_view>
#include <utility>

#include <QLoggingCategory>

#include "decoder/bmp_format.h"
#include "decoder/protocol.h"
#include "platform/files/atomic_file.h"
#include "platform/files/io_loops.h"
#include "platform/files/read_file.h"
#include "platform/system/error.h"
#include "platform/system/paths.h"
#include "platform/system/spawn.h"
#include "platform/system/unique_fd.h"

namespace murivex {

namespace {

Q_LOGGING_CATEGORY(decodeLog, "murivex.decode", QtWarningMsg)

using Clock = std::chrono::steady_clock;

constexpr char kDecoderName[] = "murivex-decode";
constexpr int kDefaultTimeoutMs = 20000;
// After the size is known: this many pixels a second at the slowest.
constexpr double kSlowestPixelsPerSecond = 4e6;

// Each byte is widened before its shift, since a high top byte shifted by 24 would not fit in an
// int.
std::uint32_t le32(const std::uint8_t* p) {
    return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 |
           std::uint32_t(p[3]) << 24;
}

std::string signalName(int sig) {
    // Gives the name without its SIG prefix, or null for a signal it has no name for.
    const char* abbrev = sigabbrev_np(sig);
    return abbrev ? std::string("SIG") + abbrev : "signal " + std::to_string(sig);
}

// Text the decoder (or a library in it, under a hostile picture's control) wrote, made
// safe for a terminal or a journal: every byte that is not printable ASCII as \xNN.
std::string escaped(std::string_view text) {
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out;
    for (const char c : text) {
        const auto b = static_cast<unsigned char>(c);
        if (b >= 0x20 && b < 0x7F && b != '\\') {
            out += c;
        } else {
            out += "\\x";
            out += kHex[b >> 4];
            out += kHex[b & 15];
        }
    }
    return out;
}

// The decoder's standard error: a pipe of its own, never ours, whose lines go to the log
// (murivex.decode), escaped. The pipe is non-blocking at both ends: a decoder that writes
// more than it holds loses the rest instead of waiting for us. At most kKeptBytes are
// logged; what comes after is read and dropped.
class DecoderErrors {
  public:
    static constexpr std::size_t kKeptBytes = 64 * 1024;
    static constexpr std::size_t kLongestLine = 1024;

    // The write end for the decoder; false when no pipe could be made.
    bool open(UniqueFd& writeEnd) { return openPipe(read_, writeEnd, O_CLOEXEC | O_NONBLOCK); }
    void adopt(UniqueFd readEnd) { read_ = std::move(readEnd); }
    void name(const std::string& picture) { picture_ = picture; }

    ~DecoderErrors() { drain(); }

    DecoderErrors() = default;
    DecoderErrors(const DecoderErrors&) = delete;
    DecoderErrors& operator=(const DecoderErrors&) = delete;

    // -1 once the pipe ended.
    int fd() const { return read_.get(); }

    // Takes what is there now.
    void read() {
        char buffer[4096];
        for (;;) {
            const ssize_t n = ::read(read_.get(), buffer, sizeof buffer);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0 && errno == EAGAIN) return;
            if (n <= 0) {
                read_.reset();
                return;
            }
            take(std::string_view(buffer, static_cast<std::size_t>(n)));
        }
    }

    // Takes the rest, once the decoder is gone, and logs what is left of a line.
    void drain() {
        if (read_) read();
        read_.reset();
        if (!pending_.empty()) log(pending_);
        pending_.clear();
        if (dropped_ > 0)
            qCWarning(decodeLog, "%s: %zu more bytes of the decoder's errors were dropped",
                      escaped(picture_).c_str(), dropped_);
        dropped_ = 0;
    }

  private:
    void take(std::string_view bytes) {
        const std::size_t room = kKeptBytes - std::min(kKeptBytes, kept_);
        dropped_ += bytes.size() - std::min(room, bytes.size());
        bytes = bytes.substr(0, room);
        kept_ += bytes.size();
        for (const char c : bytes) {
            if (c == '\n') {
                log(pending_);
                pending_.clear();
                continue;
            }
            pending_ += c;
            if (pending_.size() >= kLongestLine) {
                log(pending_);
                pending_.clear();
            }
        }
    }

    void log(const std::string& line) const {
        qCWarning(decodeLog, "%s: the decoder says: %s", escaped(picture_).c_str(),
                  escaped(line).c_str());
    }

    UniqueFd read_;
    std::string picture_;
    std::string pending_;
    std::size_t kept_ = 0;
    std::size_t dropped_ = 0;
};

// The signals that end a process from outside (the user, the session, the system's
// out-of-memory killer), as against a fault of its own.
bool endsFromOutside(int sig) {
    return sig == SIGKILL || sig == SIGTERM || sig == SIGINT || sig == SIGHUP || sig == SIGQUIT;
}

double processorSeconds(const rusage& usage) {
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// The decoder started ahead of its picture (prestartDecoder), until a run takes it.
struct Prestarted {
    std::string decoder;
    pid_t pid = -1;
    UniqueFd socket;
    UniqueFd errors;  // the read end of its standard error
};

// Guards prestarted, so that a waiting child goes to one taker only.
std::mutex prestartedMutex;
Prestarted prestarted;

// The prestarted decoder, when it is the one asked for; it is then no longer waiting.
Prestarted takePrestarted(const std::string& decoder) {
    std::lock_guard lock(prestartedMutex);
    if (prestarted.pid <= 0 || prestarted.decoder != decoder) return {};
    // The slot is emptied under the lock and the child becomes the caller's, who has to use it or
    // end and reap it.
    return std::exchange(prestarted, Prestarted{});
}

// Hands a prestarted decoder its arguments (argv without its name) and its three files.
bool sendRequest(int socket, const std::vector<std::string>& argv,
                 const int (&files)[decoder::kRequestFiles]) {
    // Each argument ends in a NUL: "--name" and "a.png" become 7 + 6 = 13 bytes.
    std::string data;
    for (std::size_t i = 1; i < argv.size(); ++i) {
        data += argv[i];
        data += '\0';
    }
    // A request over the limit is not sent; start() then ends this child and spawns one with
    // ordinary arguments.
    if (data.size() > static_cast<std::size_t>(decoder::kMaxRequestBytes)) return false;
    // CMSG_SPACE counts the header and its trailing padding, while CMSG_LEN below leaves that
    // padding out. The macros also need the buffer aligned as a cmsghdr.
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof files)] = {};
    iovec io{data.data(), data.size()};
    msghdr message = decoder::requestMessage(io, control, sizeof control);
    cmsghdr* header = CMSG_FIRSTHDR(&message);
    header->cmsg_level = SOL_SOCKET;
    // With SCM_RIGHTS the kernel gives the receiver its own copies of the descriptors, so ours may
    // be closed after the send.
    header->cmsg_type = SCM_RIGHTS;
    header->cmsg_len = CMSG_LEN(sizeof files);
    std::memcpy(CMSG_DATA(header), files, sizeof files);
    ssize_t sent;
    do {
        // MSG_NOSIGNAL turns a child that has gone into an error return; a SIGPIPE would by
        // default end this program.
        sent = ::sendmsg(socket, &message, MSG_NOSIGNAL);
    } while (sent < 0 && errno == EINTR);
    return sent == static_cast<ssize_t>(data.size());
}

// One run of the decoder: the files, the child, the rows handed to the sink. Whatever
// way it ends, the destructor ends the child and removes a bitmap that is not whole.
class Run {
  public:
    explicit Run(const DecodeRequest& r) : r_(r) {}

    ~Run() {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            waitForChild(pid_, 5000);
        }
        endSink(false);
        if (whole_) return;
        // The unfinished temporary goes (an unnamed one with its descriptor).
        bitmap_.reset();
        if (!temporaryPath_.empty()) ::unlink(temporaryPath_.c_str());
        // A bitmap the decoder began to write is not whole; a file made here goes too.
        // An existing file that a refused header never touched stays as it was.
        const bool touched = begun_ || errorKind_ == decoder::kErrorCreate || errorKind_.empty();
        if (regular_ && (removable_ || touched)) ::unlink(r_.bitmap.c_str());
    }

    Run(const Run&) = delete;
    Run& operator=(const Run&) = delete;

    void run() {
        // The picture is opened first, so a missing one leaves no new bitmap behind. listen()
        // empties the pipe before finish() waits, so the child cannot hang on a full pipe while we
        // wait for it to exit.
        picture_.reset(openRegularFile(r_.picture));
        if (!picture_) throw PlatformError("Cannot open file " + r_.picture);
        openBitmap();
        start();
        listen();
        finish();
    }

  private:
    void openBitmap() {
        if (r_.bitmap.empty()) {
            bitmap_.reset(::memfd_create("murivex-bitmap", MFD_CLOEXEC));
            if (!bitmap_)
                throw PlatformError(std::string("Cannot decode ") + r_.picture +
                                    ": no memory file (" + std::strerror(errno) + ")");
            return;
        }
        // A regular file (or none) is written beside its place and renamed there when
        // whole: a run killed mid-way (the decoder, or the program reading its rows)
        // leaves no partly written bitmap under its name. Anything else (a device, a
        // FIFO), or a folder where nothing new can be made, is written in place as ever.
        target_ = resolveWriteTarget(r_.bitmap);
        struct stat st {};
        if ((::lstat(target_.c_str(), &st) != 0 || S_ISREG(st.st_mode)) && openTemporary()) {
            regular_ = true;
            return;
        }
        // An existing file keeps its content until the decoder has read a valid header;
        // a file made here goes again after a failure.
        bitmap_.reset(::open(r_.bitmap.c_str(), kBitmapFlags | O_CREAT | O_EXCL, 0666));
        bool made = bool(bitmap_);
        if (!bitmap_ && errno == EEXIST) bitmap_.reset(::open(r_.bitmap.c_str(), kBitmapFlags));
        if (!bitmap_) throw cannotCreate(std::strerror(errno));
        regular_ = ::fstat(bitmap_.get(), &st) == 0 && S_ISREG(st.st_mode);
        removable_ = made && regular_;
    }

    // A new file beside target_: unnamed (O_TMPFILE: a killed run leaves nothing) where
    // the file system has them and /proc can name it at the end, else a hidden temporary
    // (a killed run leaves it; the next change removes it).
    bool openTemporary() {
        temporary_ = true;
        if (::access("/proc/self/fd", X_OK) == 0) {
            bitmap_.reset(::open(parentFolder(target_).c_str(), O_TMPFILE | kBitmapFlags, 0666));
            if (bitmap_) return true;
        }
        for (int attempt = 0; attempt < 100; ++attempt) {
            std::string name = temporaryPathFor(target_);
            bitmap_.reset(::open(name.c_str(), kBitmapFlags | O_CREAT | O_EXCL, 0666));
            if (bitmap_) {
                temporaryPath_ = std::move(name);
                return true;
            }
            if (errno != EEXIST) break;
        }
        temporary_ = false;
        return false;
    }

    // The whole bitmap under its name: a temporary is named (when unnamed) and renamed
    // over target_; the descriptor is closed, as a write can fail only there.
    void placeBitmap() {
        if (temporary_ && temporaryPath_.empty() &&
            !nameUnnamedBeside(bitmap_.get(), target_, &temporaryPath_))
            throw cannotCreate(std::string("naming it: ") + std::strerror(errno));
        if (!bitmap_.close())
            throw cannotCreate(std::string("closing it: ") + std::strerror(errno));
        if (temporary_ && ::rename(temporaryPath_.c_str(), target_.c_str()) != 0)
            throw cannotCreate("renaming " + temporaryPath_ + " to it: " + std::strerror(errno));
        temporaryPath_.clear();
    }

    // `cause` goes to the log beside the user's text.
    PlatformError cannotCreate(const std::string& cause) const {
        if (r_.bitmap.empty())
            return PlatformError("Cannot decode " + r_.picture + ": the bitmap cannot be written",
                                 cause);
        return PlatformError("Cannot create file " + r_.bitmap, cause);
    }

    // The decoder's own failure to write: it sends no errno; a full disk is the usual one.
    PlatformError decoderCannotWrite(const std::string& how) const {
        std::string cause = "the decoder could not write it (" + how + ")";
        struct statvfs fs {};
        if (!r_.bitmap.empty() && ::statvfs(parentFolder(target_).c_str(), &fs) == 0)
            cause += "; " + std::to_string(std::uint64_t(fs.f_bavail) * fs.f_frsize) +
                     " bytes free on its file system";
        return cannotCreate(cause);
    }

    void start() {
        UniqueFd reportWrite;
        if (!openPipe(report_, reportWrite))
            throw PlatformError("Cannot start the picture decoder");
        const std::string decoder = r_.decoder.empty() ? decoderExecutable() : r_.decoder;
        if (decoder.empty())
            throw PlatformError(std::string("Cannot decode ") + r_.picture + ": " + kDecoderName +
                                " is not installed beside the program");
        std::vector<std::string> argv{decoder, "--name", r_.picture};
        if (r_.jpegOnly) argv.push_back("--jpeg");
        if (r_.reduceColors) argv.push_back("--reduce");
        if (r_.asTaken) argv.push_back("--as-taken");
        if (r_.boxWidth > 0 && r_.boxHeight > 0)
            argv.insert(argv.end(), {"--box", std::to_string(r_.boxWidth) + "x" +
                                                  std::to_string(r_.boxHeight)});
        argv.insert(argv.end(), r_.extraArguments.begin(), r_.extraArguments.end());
        errors_.name(r_.picture);
        SpawnSetup setup;
        setup.passFiles = {picture_.get(), bitmap_.get(), reportWrite.get()};
        static_assert(decoder::kPictureFd == 3 && decoder::kBitmapFd == 4 &&
                      decoder::kReportFd == 5);
        startedAt_ = Clock::now();
        deadline_ = startedAt_ +
                    std::chrono::milliseconds(r_.timeoutMs > 0 ? r_.timeoutMs : kDefaultTimeoutMs);
        if (Prestarted waiting = takePrestarted(decoder); waiting.pid > 0) {
            const int files[decoder::kRequestFiles] = {picture_.get(), bitmap_.get(),
                                                       reportWrite.get()};
            if (sendRequest(waiting.socket.get(), argv, files)) {
                pid_ = waiting.pid;
                picture_.reset();
                errors_.adopt(std::move(waiting.errors));
                return;
            }
            // Gone meanwhile (killed, out of memory): a decoder of its own, as ever.
            ::kill(waiting.pid, SIGKILL);
            waitForChild(waiting.pid, 5000);
        }
        UniqueFd errorsWrite;
        if (!errors_.open(errorsWrite)) throw PlatformError("Cannot start the picture decoder");
        setup.err = errorsWrite.get();
        int error = 0;
        pid_ = spawnProgram(argv, setup, &error);
        if (pid_ < 0)
            throw PlatformError("Cannot start the picture decoder " + decoder + ": " +
                                std::strerror(error));
        // The child holds its own copies; the picture is no more ours to read.
        picture_.reset();
    }

    // Reads the reports until the pipe ends or the time is up.
    void listen() {
        std::string pending;
        char buffer[4096];
        for (;;) {
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline_ - Clock::now());
            if (left.count() <= 0) {
                timedOut_ = true;
                return;
            }
            // The decoder's errors are read as they come: its pipe never fills.
            pollfd p[2] = {{report_.get(), POLLIN, 0}, {errors_.fd(), POLLIN, 0}};
            const int ready = ::poll(p, errors_.fd() >= 0 ? 2 : 1,
                                     static_cast<int>(std::min<long long>(left.count(), 1 << 30)));
            if (ready < 0 && errno == EINTR) continue;
            if (ready <= 0) continue;
            if (errors_.fd() >= 0 && p[1].revents) errors_.read();
            if (!p[0].revents) continue;
            const ssize_t n = ::read(report_.get(), buffer, sizeof buffer);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) return;
            pending.append(buffer, static_cast<std::size_t>(n));
            std::size_t end;
            while ((end = pending.find('\n')) != std::string::npos) {
                handle(std::string_view(pending).substr(0, end));
                pending.erase(0, end + 1);
            }
        }
    }

    // A run may report "begin 640 480", "rows 100", "rows 480", "done". The rows count is a
    // running total, not an increment. Lines of other kinds are ignored.
    void handle(std::string_view line) {
        if (line.starts_with("rows ")) {
            feed(static_cast<std::uint32_t>(
                std::strtoul(std::string(line.substr(5)).c_str(), nullptr, 10)));
        } else if (line.starts_with("begin ")) {
            unsigned long w = 0, h = 0;
            std::sscanf(std::string(line).c_str(), "begin %lu %lu", &w, &h);
            begin(static_cast<std::uint32_t>(w), static_cast<std::uint32_t>(h));
        } else if (line == "done") {
            done_ = true;
        } else if (line.starts_with("error ")) {
            const std::string_view rest = line.substr(6);
            // The first word is the kind and the rest its text. Without a space, substr takes
            // everything as the kind and the text is empty.
            const std::size_t space = rest.find(' ');
            errorKind_ = std::string(rest.substr(0, space));
            errorText_ = space == std::string_view::npos ? "" : std::string(rest.substr(space + 1));
        }
    }

    void begin(std::uint32_t width, std::uint32_t height) {
        if (begun_) return;
        begun_ = true;
        width_ = width;
        height_ = height;
        const double seconds = double(width) * height / kSlowestPixelsPerSecond;
        deadline_ += std::chrono::milliseconds(static_cast<long long>(seconds * 1000));
        if (!r_.sink) return;
        std::uint8_t header[bmpPixelOffset(8)] = {};
        if (::pread(bitmap_.get(), header, kBmpHeadersSize, 0) != ssize_t(kBmpHeadersSize))
            throw cannotCreate(readFailure());
        bits_ = header[28];
        if (bits_ == 8 &&
            ::pread(bitmap_.get(), header, sizeof header, 0) != ssize_t(sizeof header))
            throw cannotCreate(readFailure());
        pixelOffset_ = le32(header + 10);
        rowSize_ = bmpRowSize(width, bits_);
        if (bits_ == 8) std::memcpy(palette_, header + kBmpHeadersSize, sizeof palette_);
        rgb_.resize(std::size_t(width) * 3);
        r_.sink->begin(static_cast<int>(width), static_cast<int>(height));
        sinkBegun_ = true;
    }

    // Hands the rows from fed_ up to `done` to the sink, a megabyte at a time: rows
    // reported together (a decoder whose threads finish bands at once reports half a
    // picture in one go) are never all held at once.
    void feed(std::uint32_t done) {
        // A repeated or smaller count brings nothing new, and one above the height would make
        // height_ - done wrap.
        if (!sinkBegun_ || done <= fed_ || done > height_) return;
        constexpr std::uint64_t kReadBytes = 1 << 20;
        // At 3840 pixels and 24 bits a row is 11520 bytes, so a step is 91 rows. A row longer than
        // a megabyte still goes, one at a time.
        const auto step =
            static_cast<std::uint32_t>(std::max<std::uint64_t>(1, kReadBytes / rowSize_));
        while (fed_ < done) feedRows(done - fed_ > step ? fed_ + step : done);
    }

    // Hands the rows from fed_ up to `done` to the sink, read from the bitmap's part that
    // holds them (the file is bottom-up: they are one range) into a buffer kept for the
    // next ones: a read costs less than mapping the range and taking the mapping down.
    void feedRows(std::uint32_t done) {
        const std::uint64_t lo = pixelOffset_ + std::uint64_t(height_ - done) * rowSize_;
        const std::size_t length = static_cast<std::size_t>(std::uint64_t(done - fed_) * rowSize_);
        if (chunk_.size() < length) chunk_.resize(length);
        if (!preadAll(bitmap_.get(), chunk_.data(), length, lo)) throw cannotCreate(readFailure());
        const std::uint8_t* base = chunk_.data();
        for (std::uint32_t y = fed_; y < done; ++y) {
            const std::uint8_t* row =
                base + (pixelOffset_ + std::uint64_t(height_ - 1 - y) * rowSize_ - lo);
            if (bits_ != 8) {
                r_.sink->rowBgr(static_cast<int>(y), row, static_cast<int>(width_));
                continue;
            }
            std::uint8_t* out = rgb_.data();
            for (std::uint32_t x = 0; x < width_; ++x, out += 3) {
                const std::uint8_t* c = palette_ + 4 * row[x];
                out[0] = c[2];
                out[1] = c[1];
                out[2] = c[0];
            }
            r_.sink->row(static_cast<int>(y), rgb_.data());
        }
        fed_ = done;
    }

    static std::string readFailure() {
        return std::string("reading its rows back: ") +
               (errno ? std::strerror(errno) : "the file is shorter than its header says");
    }

    void finish() {
        int status = 0;
        rusage usage{};
        bool ended = false;
        if (!timedOut_) {
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline_ - Clock::now());
            ended =
                waitForChild(pid_, static_cast<int>(std::max<long long>(left.count(), 0)) + 1000,
                             &status, &usage);
        }
        if (!ended) {
            ::kill(pid_, SIGKILL);
            waitForChild(pid_, 5000, &status);
            pid_ = -1;
            errors_.drain();
            throw stopped("it took longer than its time limit");
        }
        pid_ = -1;
        errors_.drain();
        if (done_ && WIFEXITED(status) && WEXITSTATUS(status) == 0) {
            placeBitmap();
            whole_ = true;
            endSink(true);
            return;
        }
        if (!errorKind_.empty()) throw reported();
        if (WIFSIGNALED(status)) {
            const int sig = WTERMSIG(status);
            if (sig == SIGSYS) throw stopped("it made a forbidden system call");
            // RLIMIT_CPU sends SIGXCPU at the limit, SIGKILL a few seconds later; a SIGKILL
            // before the limit came from outside.
            if (sig == SIGXCPU ||
                (sig == SIGKILL && processorSeconds(usage) >= decoder::kCpuSeconds))
                throw stopped("it used up its processor time");
            if (sig == SIGXFSZ)
                throw decoderCannotWrite("SIGXFSZ: the file size limit was reached");
            if (endsFromOutside(sig))
                throw stopped("it was ended from outside (" + signalName(sig) + ")");
            throw stopped("it crashed (" + signalName(sig) + ")");
        }
        throw stopped("it ended with status " + std::to_string(WEXITSTATUS(status)) +
                      " without a report");
    }

    PlatformError stopped(const std::string& why) const {
        return PlatformError("Cannot decode " + r_.picture + ": the decoder stopped: " + why);
    }

    PlatformError reported() const {
        using namespace decoder;
        if (errorKind_ == kErrorText) return PlatformError(errorText_);
        if (errorKind_ == kErrorCreate)
            return decoderCannotWrite(errorText_.empty() ? "no reason given" : errorText_);
        std::string why;
        if (errorKind_ == kErrorDamaged)
            why = "the picture is damaged (" + errorText_ + ")";
        else if (errorKind_ == kErrorUnsupported)
            why = "not a supported picture (" + errorText_ + ")";
        else if (errorKind_ == kErrorTooLarge)
            why = "the picture is too large (" + errorText_ + ")";
        else if (errorKind_ == kErrorMemory)
            why = "the picture is too large for the decoder's memory" +
                  (errorText_.empty() ? "" : " (" + errorText_ + ")");
        else
            why = errorKind_ + " " + errorText_;
        return PlatformError("Cannot decode " + r_.picture + ": " + why);
    }

    void endSink(bool ok) {
        if (!sinkBegun_) return;
        // Cleared before the call, so the sink gets one end() for its begin(), even when the
        // destructor comes here again.
        sinkBegun_ = false;
        r_.sink->end(ok);
    }

    static constexpr int kBitmapFlags = O_RDWR | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;

    const DecodeRequest& r_;
    // Where the bitmap goes: r_.bitmap, or what it links to.
    std::string target_;
    // Written beside target_ and renamed there at the end; temporaryPath_ names it
    // (empty while it is unnamed).
    bool temporary_ = false;
    std::string temporaryPath_;
    UniqueFd picture_;
    UniqueFd bitmap_;
    UniqueFd report_;
    DecoderErrors errors_;
    pid_t pid_ = -1;
    Clock::time_point startedAt_;
    Clock::time_point deadline_;
    bool regular_ = false;
    // The file was made by this run, so a failure removes it whatever was reported.
    bool removable_ = false;
    bool whole_ = false;
    bool begun_ = false;
    // True only between the sink's begin() and end(); begun_ is set without a sink too.
    bool sinkBegun_ = false;
    bool done_ = false;
    bool timedOut_ = false;
    std::string errorKind_;
    std::string errorText_;
    std::uint32_t width_ = 0;
    std::uint32_t height_ = 0;
    // Rows the sink already has, counted from the top, and so also the next row to hand over.
    std::uint32_t fed_ = 0;
    unsigned bits_ = 24;
    std::uint64_t pixelOffset_ = 0;
    std::uint64_t rowSize_ = 0;
    std::uint8_t palette_[256 * 4] = {};
    std::vector<std::uint8_t> rgb_;
    std::vector<std::uint8_t> chunk_;
};

}  // namespace

void decodePicture(const DecodeRequest& request) {
    // The temporary is destroyed at the end of this statement, also when run() throws, so the
    // cleanup is over before the caller sees the result.
    Run(request).run();
}

int prestartDecoder(const std::string& decoder) {
    const std::string program = decoder.empty() ? decoderExecutable() : decoder;
    if (program.empty()) return -1;
    std::lock_guard lock(prestartedMutex);
    if (prestarted.pid > 0) return prestarted.pid;
    int ends[2];
    if (::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, ends) != 0) return -1;
    UniqueFd ours(ends[0]), theirs(ends[1]);
    // Its standard error: a pipe the run that takes it reads (see DecoderErrors).
    UniqueFd errorsRead, errorsWrite;
    if (!openPipe(errorsRead, errorsWrite, O_CLOEXEC | O_NONBLOCK)) return -1;
    SpawnSetup setup;
    setup.err = errorsWrite.get();
    setup.passFiles = {theirs.get()};
    static_assert(decoder::kAwaitFd == 3);
    const pid_t pid = spawnProgram({program, decoder::kAwaitArgument}, setup);
    if (pid < 0) return -1;
    prestarted = {program, pid, std::move(ours), std::move(errorsRead)};
    return pid;
}

void releasePrestartedDecoder() {
    Prestarted waiting;
    {
        std::lock_guard lock(prestartedMutex);
        // Taken out under the lock but waited for outside it, so a slow exit does not hold up
        // other callers.
        waiting = std::exchange(prestarted, Prestarted{});
    }
    if (waiting.pid <= 0) return;
    waiting.socket.reset();  // its end: it leaves without a word
    if (!waitForChild(waiting.pid, 2000)) {
        ::kill(waiting.pid, SIGKILL);
        waitForChild(waiting.pid, 5000);
    }
}

std::string decoderExecutable() {
    return companionFile(kDecoderName, MURIVEX_BUILT_DECODER, X_OK);
}

}  // namespace murivex
