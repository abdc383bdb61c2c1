// SPDX-License-Identifier: MIT
#include "platform/wallpaper/layer_shell.h"

#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <vector>

#include "platform/files/atomic_file.h"
#include "platform/files/io_loops.h"
#include "platform/files/read_file.h"
#include "platform/system/spawn.h"
#include "platform/system/unique_fd.h"
#include "platform/wallpaper/log.h"

namespace murivex {
namespace {

std::string processName(pid_t pid) {
    std::string name = readSmallFile("/proc/" + std::to_string(pid) + "/comm");
    while (!name.empty() && (name.back() == '\n' || name.back() == ' ')) name.pop_back();
    return name;
}

bool ownedByUs(pid_t pid) {
    struct stat st;
    return ::stat(("/proc/" + std::to_string(pid)).c_str(), &st) == 0 && st.st_uid == ::getuid();
}

// The swaybg a record names, when that very process still runs: same name, same
// start time (a reused process id has another), same user.
bool isRecordedSwaybg(pid_t pid, unsigned long long start) {
    return pid > 0 && start != 0 && processStartTime(pid) == start &&
           processName(pid) == "swaybg" && ownedByUs(pid);
}

std::string readAll(int fd) {
    std::string text;
    ::lseek(fd, 0, SEEK_SET);
    readToEnd(fd, text);
    return text;
}

bool makeFolder(const std::string& path) {
    if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) return false;
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

unsigned long long processStartTime(pid_t pid) {
    if (pid <= 0) return 0;
    const std::string stat = readSmallFile("/proc/" + std::to_string(pid) + "/stat");
    // "PID (name) state ppid ...": the name may hold spaces and ")", so count the
    // fields after its last ")"; the start time is field 22, the 20th after it.
    const size_t close = stat.rfind(')');
    if (close == std::string::npos) return 0;
    std::istringstream fields(stat.substr(close + 1));
    std::string field;
    for (int i = 0; i < 20; ++i)
        if (!(fields >> field)) return 0;
    return std::strtoull(field.c_str(), nullptr, 10);
}

LayerShellWallpaperBackend::LayerShellWallpaperBackend(DesktopCopy copy, std::string runtimeFolder)
    : PathWallpaperBackend(std::move(copy)), runtime_(std::move(runtimeFolder)) {
    if (runtime_.empty()) {
        const char* r = std::getenv("XDG_RUNTIME_DIR");
        if (r && r[0] == '/') runtime_ = r;
    }
}

std::string LayerShellWallpaperBackend::recordPath() const {
    return runtime_.empty() ? std::string() : runtime_ + "/murivex/swaybg.pid";
}

bool LayerShellWallpaperBackend::apply(const std::string& copyPath) {
    if (runtime_.empty() || !makeFolder(runtime_ + "/murivex"))
        return refuse(name(),
                      "no usable XDG_RUNTIME_DIR to record swaybg in: \"" + runtime_ + "\"");

    // swaybg's own error messages, kept in memory so that they can be logged when
    // it ends at once; a file with no name, so nothing is left behind.
    UniqueFd errors(::memfd_create("swaybg-errors", MFD_CLOEXEC));

    SpawnSetup setup;
    setup.err = errors.get();  // none: /dev/null
    setup.newSession = true;
    // It outlives us: it must hold none of our other files (the X connection, ...).
    setup.closeOtherFiles = true;
    int error = 0;
    std::vector<std::string> argv = {"swaybg", "-o", "*", "-i", copyPath, "-m", "fill"};
    if (placement_.chosen) {
        // swaybg names its modes as the program does.
        argv.back() = placementModeName(placement_.mode);
        argv.insert(argv.end(), {"-c", colorText(placement_.color)});
    }
    const pid_t pid = spawnProgram(argv, setup, &error);
    if (pid < 0)
        return refuse(name(), std::string("swaybg could not be started (is it installed?): ") +
                                  std::strerror(error));

    // On a compositor without layer shell swaybg ends at once.
    if (int status = 0; waitForChild(pid, kSwaybgSettleMs, &status)) {
        std::string said = errors ? readAll(errors.get()) : std::string();
        while (!said.empty() && said.back() == '\n') said.pop_back();
        return refuse(name(),
                      "swaybg ended at once with status " +
                          std::to_string(WIFEXITED(status) ? WEXITSTATUS(status) : -1) +
                          " (does the compositor offer the layer-shell protocol?): " + said);
    }
    errors.reset();

    // The new one is up: record it, then end the one recorded before.
    const std::string record = recordPath();
    pid_t oldPid = 0;
    unsigned long long oldStart = 0;
    {
        std::istringstream in(readSmallFile(record));
        long long p = 0;
        if (in >> p >> oldStart) oldPid = static_cast<pid_t>(p);
    }
    const std::string line =
        std::to_string(pid) + " " + std::to_string(processStartTime(pid)) + "\n";
    if (!replaceFileAtomically(record, line))
        qCWarning(lcWallpaper, "layer-shell: cannot write %s: %s", printable(record).c_str(),
                  std::strerror(errno));
    if (oldPid != pid && isRecordedSwaybg(oldPid, oldStart)) {
        ::kill(oldPid, SIGTERM);
        waitForChild(oldPid, 1000);  // reaped when it is a child of ours
    }
    return true;
}

}  // namespace murivex
