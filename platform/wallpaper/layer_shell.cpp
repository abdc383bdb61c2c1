// SPDX-License-Identifier: MIT
#include "platform/wallpaper/layer_shell.h"

#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <locale>
#include <sstream>
#include <tuple>
#include <utility>
#include <vector>

#include "platform/files/atomic_file.h"
#include "platform/files/io_loops.h"
#include "platform/files/read_file.h"
#include "platform/system/spawn.h"
#include "platform/system/unique_fd.h"
#include "platform/wallpaper/log.h"
#include "platform/wallpaper/run_tool.h"

namespace murivex {
namespace {

// The kernel ends comm with a newline, so trailing newlines and spaces must go before
// isRecordedSwaybg can compare the name with "swaybg".
std::string processName(pid_t pid) {
    std::string name = readSmallFile("/proc/" + std::to_string(pid) + "/comm");
    while (!name.empty() && (name.back() == '\n' || name.back() == ' ')) name.pop_back();
    return name;
}

// The owner of the /proc/PID folder stands for the user of the process. When the process is gone
// stat fails, and that counts as not ours.
bool ownedByUs(pid_t pid) {
    struct stat st;
    return ::stat(("/proc/" + std::to_string(pid)).c_str(), &st) == 0 && st.st_uid == ::getuid();
}

// The swaybg a record names, when that very process still runs: same name, same
// start time (a reused process id has another), same user.
bool isRecordedSwaybg(pid_t pid, unsigned long long start) {
    // The order matters: kill() takes 0 or a negative id as a process group, so such ids are
    // turned away first. A start of 0 is what processStartTime gives for a process it cannot read,
    // so without the test a record holding 0 would match a process that is gone.
    return pid > 0 && start != 0 && processStartTime(pid) == start &&
           processName(pid) == "swaybg" && ownedByUs(pid);
}

// The child wrote through the same open file description, so the offset stands after its last
// message. Without going back to the start the read would find nothing.
std::string readAll(int fd) {
    std::string text;
    ::lseek(fd, 0, SEEK_SET);
    readToEnd(fd, text);
    return text;
}

bool makeFolder(const std::string& path) {
    // mkdir makes just the last folder of the path, so the runtime folder must exist already. The
    // mode 0700 applies to a folder made here, not to one found.
    if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) return false;
    struct stat st;
    // EEXIST is also what a plain file of that name gives, so the path has to prove to be a folder
    // before the record goes into it.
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
    // The first read gives field 3, the state, so after i = 19 `field` holds field 22. A line that
    // ends sooner gives 0, which isRecordedSwaybg takes as no match.
    for (int i = 0; i < 20; ++i)
        if (!(fields >> field)) return 0;
    return std::strtoull(field.c_str(), nullptr, 10);
}

LayerShellWallpaperBackend::LayerShellWallpaperBackend(DesktopCopy copy, std::string runtimeFolder)
    : PathWallpaperBackend(std::move(copy)), runtime_(std::move(runtimeFolder)) {
    if (runtime_.empty()) {
        const char* r = std::getenv("XDG_RUNTIME_DIR");
        // A relative path is passed over, as the XDG rules ask. runtime_ then stays empty and
        // startSwaybg refuses before it starts anything.
        if (r && r[0] == '/') runtime_ = r;
    }
}

std::string LayerShellWallpaperBackend::recordPath() const {
    // Without a runtime folder the path is empty too, rather than "/murivex/swaybg.pid" at the
    // root of the file system.
    return runtime_.empty() ? std::string() : runtime_ + "/murivex/swaybg.pid";
}

std::vector<std::string> LayerShellWallpaperBackend::modeArguments() const {
    // With no placement chosen the colour is left out as well, so swaybg keeps its own default
    // behind the picture.
    if (!placement_.chosen) return {"-m", "fill"};
    // swaybg names its modes as the program does.
    return {"-m", placementModeName(placement_.mode), "-c", colorText(placement_.color)};
}

bool LayerShellWallpaperBackend::apply(const std::string& copyPath) {
    std::vector<std::string> argv = {"swaybg", "-o", "*", "-i", copyPath};
    const std::vector<std::string> mode = modeArguments();
    // swaybg applies -i, -m and -c to the output named by the -o before them, so the mode
    // arguments must come after "-o *".
    argv.insert(argv.end(), mode.begin(), mode.end());
    return startSwaybg(argv);
}

bool LayerShellWallpaperBackend::startSwaybg(const std::vector<std::string>& argv) {
    // The new swaybg starts before the old one is touched. A failure up to the settle check
    // therefore leaves the old picture, its process and its record as they were. The folder is
    // made first because a swaybg that cannot be recorded could not be ended by a later call.
    if (runtime_.empty() || !makeFolder(runtime_ + "/murivex"))
        return refuse(name(),
                      "no usable XDG_RUNTIME_DIR to record swaybg in: \"" + runtime_ + "\"");

    // swaybg's own error messages, kept in memory so that they can be logged when
    // it ends at once; a file with no name, so nothing is left behind.
    UniqueFd errors(::memfd_create("swaybg-errors", MFD_CLOEXEC));

    SpawnSetup setup;
    setup.err = errors.get();  // none: /dev/null
    // In a session of its own swaybg is not reached by the hang-up that ends our terminal's
    // session.
    setup.newSession = true;
    // It outlives us: it must hold none of our other files (the X connection, ...).
    setup.closeOtherFiles = true;
    int error = 0;
    const pid_t pid = spawnProgram(argv, setup, &error);
    if (pid < 0)
        return refuse(name(), std::string("swaybg could not be started (is it installed?): ") +
                                  std::strerror(error));

    // On a compositor without layer shell swaybg ends at once.
    if (int status = 0; waitForChild(pid, kSwaybgSettleMs, &status)) {
        // Reached when the child ended within kSwaybgSettleMs (500 ms). One still running after
        // that time counts as showing the picture.
        std::string said = errors ? readAll(errors.get()) : std::string();
        while (!said.empty() && said.back() == '\n') said.pop_back();
        // A swaybg ended by a signal has no exit code, so its status is given as -1.
        return refuse(name(),
                      "swaybg ended at once with status " +
                          std::to_string(WIFEXITED(status) ? WEXITSTATUS(status) : -1) +
                          " (does the compositor offer the layer-shell protocol?): " + said);
    }
    // This closes our descriptor alone; the running swaybg keeps the one it inherited.
    errors.reset();

    // The new one is up: record it, then end the one recorded before.
    const std::string record = recordPath();
    pid_t oldPid = 0;
    unsigned long long oldStart = 0;
    {
        // The old record has to be read before the new line replaces it, or the earlier process id
        // would be lost. When the file does not hold two numbers oldPid stays 0, which
        // isRecordedSwaybg turns down.
        std::istringstream in(readSmallFile(record));
        long long p = 0;
        if (in >> p >> oldStart) oldPid = static_cast<pid_t>(p);
    }
    // A line reads like "4321 98765": process id, then start time. The second number lets a later
    // run tell this swaybg from another process that was given the same id.
    const std::string line =
        std::to_string(pid) + " " + std::to_string(processStartTime(pid)) + "\n";
    // A record that cannot be written is a warning and no refusal, because the new picture already
    // shows.
    if (!replaceFileAtomically(record, line))
        qCWarning(lcWallpaper, "layer-shell: cannot write %s: %s", printable(record).c_str(),
                  std::strerror(errno));
    // Comparing the ids first makes sure that the swaybg just started is not the one ended,
    // whatever the old record says.
    if (oldPid != pid && isRecordedSwaybg(oldPid, oldStart)) {
        ::kill(oldPid, SIGTERM);
        waitForChild(oldPid, 1000);  // reaped when it is a child of ours
    }
    return true;
}

// Works by indentation: a line that starts at the margin opens a new output, and the indented
// lines after it fill in the last one opened. A second pass drops outputs that are off or have no
// current mode and works out the sizes, since scale and transform may come after the mode.
std::vector<WallpaperMonitor> wlrRandrOutputs(const std::string& printed) {
    struct Output {
        WallpaperMonitor m;
        // An output with no "Enabled:" line counts as on; whether it has a current mode then
        // decides.
        bool enabled = true;
        int modeWidth = 0, modeHeight = 0;
        double scale = 1.0;
        bool turned = false;
    };
    std::vector<Output> outputs;
    std::istringstream lines(printed);
    for (std::string line; std::getline(lines, line);) {
        if (line.empty()) continue;
        if (line[0] != ' ' && line[0] != '\t') {
            // HEADLESS-1 "Headless output 1"
            outputs.push_back({});
            outputs.back().m.name = line.substr(0, line.find(' '));
            continue;
        }
        // Indented text before the first output's name belongs to no output.
        if (outputs.empty()) continue;
        Output& o = outputs.back();
        const std::size_t start = line.find_first_not_of(" \t");
        const std::string text = line.substr(start);
        if (text.rfind("Enabled:", 0) == 0) {
            o.enabled = text.find("yes") != std::string::npos;
        } else if (text.rfind("Position:", 0) == 0) {
            // Numbers that cannot be read leave the coordinates at 0.
            std::sscanf(text.c_str(), "Position: %d,%d", &o.m.x, &o.m.y);
        } else if (text.rfind("Scale:", 0) == 0) {
            std::istringstream in(text.substr(6));
            // The tool prints a decimal point. Under a global locale with a decimal comma, "1.5"
            // would otherwise be read as 1.
            in.imbue(std::locale::classic());
            // The sizes are divided by the scale below, so an unreadable, zero or negative one
            // becomes 1.
            if (!(in >> o.scale) || o.scale <= 0) o.scale = 1.0;
        } else if (text.rfind("Transform:", 0) == 0) {
            // Finds "90" in "flipped-90" too. "normal" and "180" hold neither number, and they
            // keep width and height as they are.
            o.turned =
                text.find("90") != std::string::npos || text.find("270") != std::string::npos;
        } else if (text.find(" px") != std::string::npos &&
                   text.find("current") != std::string::npos) {
            // Many modes are listed for an output; the one marked current, such as "1920x1080 px,
            // 60.000000 Hz (current)", gives the size.
            std::sscanf(text.c_str(), "%dx%d px", &o.modeWidth, &o.modeHeight);
        }
    }
    std::vector<WallpaperMonitor> out;
    for (Output& o : outputs) {
        if (!o.enabled || o.m.name.empty() || o.modeWidth <= 0 || o.modeHeight <= 0) continue;
        // Adding 0.5 before the cast rounds to the nearest pixel: 2560x1440 at scale 1.5 gives
        // 1706.67 and 960, so 1707x960. Turned by 90 degrees it ends as 960x1707.
        o.m.width = static_cast<int>(o.modeWidth / o.scale + 0.5);
        o.m.height = static_cast<int>(o.modeHeight / o.scale + 0.5);
        if (o.turned) std::swap(o.m.width, o.m.height);
        out.push_back(o.m);
    }
    // Rows from the top, and from left to right within a row: (0,0), (1920,0), (0,1080). Outputs
    // at the same place keep the order of the printout. setPictures pairs its paths with the
    // outputs by this order.
    std::stable_sort(out.begin(), out.end(),
                     [](const WallpaperMonitor& a, const WallpaperMonitor& b) {
                         return std::tie(a.y, a.x) < std::tie(b.y, b.x);
                     });
    return out;
}

std::vector<WallpaperMonitor> LayerShellWallpaperBackend::monitors() {
    ToolResult r = runTool({"wlr-randr"});
    // An answer from wlr-randr is final even when it names no enabled output; sway is asked after
    // a failed run.
    if (r.ok()) return wlrRandrOutputs(r.out);
    // A tool that did not start is passed over here, as it is not a failed answer.
    if (r.started)
        qCDebug(lcWallpaper, "layer-shell: wlr-randr tells no outputs: %s", r.describe().c_str());
    const char* sway = std::getenv("SWAYSOCK");
    if (sway && *sway) return swayOutputs();
    qCDebug(lcWallpaper,
            "layer-shell: the outputs are unknown (no wlr-randr, no sway): one picture for all");
    return {};
}

bool LayerShellWallpaperBackend::setPictures(const std::vector<std::string>& paths) {
    const std::vector<WallpaperMonitor> outputs = monitors();
    if (outputs.empty()) return refuse(name(), "the compositor's outputs are unknown");
    std::vector<std::string> argv = {"swaybg"};
    const std::vector<std::string> mode = modeArguments();
    std::vector<std::pair<DesktopCopy, std::string>> copies;
    bool ok = true;
    for (std::size_t i = 0; i < outputs.size(); ++i) {
        // The number comes from the output's place in monitors(), not from its name, so one index
        // ties together the path, the output and the folder of its copy.
        DesktopCopy copy(desktopCopy().folder() + "/output-" + std::to_string(i + 1));
        std::string shown;
        // paths may be shorter than the list of outputs; those past its end count as kept, like
        // those with an empty path.
        if (i < paths.size() && !paths[i].empty()) {
            // A picture that cannot be copied makes the result false but does not stop the loop.
            // Its output falls back to what it showed, and the others still change.
            if (shown = copyPicture(copy, paths[i]); shown.empty())
                ok = false;
            else
                copies.emplace_back(copy, shown);
        }
        // Kept (or not taken): what it showed, its own copy or the one for every output.
        if (shown.empty()) shown = copy.current();
        if (shown.empty()) shown = desktopCopy().current();
        // With no earlier picture to fall back on, the output gets no group in the command.
        if (shown.empty()) continue;
        argv.insert(argv.end(), {"-o", outputs[i].name, "-i", shown});
        argv.insert(argv.end(), mode.begin(), mode.end());
    }
    // Nothing new to show, so the running swaybg stays. The result is true when all outputs were
    // kept and false when a copy failed.
    if (copies.empty()) return ok;
    const bool started = startSwaybg(argv);
    // The copies are settled after startSwaybg because they need to know whether the new swaybg
    // stayed up.
    for (auto& [copy, path] : copies) copy.settle(path, started);
    return started && ok;
}

}  // namespace murivex
