// SPDX-License-Identifier: MIT
#include "core/change_hook.h"

#include <sys/wait.h>
#include <cerrno>
#include <cstring>
#include <thread>

#include "platform/system/exec_line.h"
#include "platform/system/spawn.h"
#include "platform/wallpaper/log.h"

namespace murivex {

namespace {

// Waits for the hook in its own thread, so that no change waits for it; it is reaped
// here whatever it takes, so it never stays a zombie while we run.
void watch(pid_t pid, std::string program) {
    // The thread is detached and outlives this call, so it carries its own copies of the process
    // number and the name.
    std::thread([pid, program = std::move(program)] {
        int status = 0;
        // A false return is taken as a hook still running: 30000 ms is logged as 30 s, and the
        // thread then waits with no limit.
        if (!waitForChild(pid, kChangeHookLogAfterMs, &status)) {
            qCWarning(lcWallpaper, "the OnChange hook %s (process %d) still runs after %d s",
                      printable(program).c_str(), int(pid), kChangeHookLogAfterMs / 1000);
            pid_t r;
            do r = ::waitpid(pid, &status, 0);
            while (r < 0 && errno == EINTR);
            // Without a reaped child status says nothing about how the hook ended, so nothing more
            // is logged.
            if (r != pid) return;
        }
        // An exit with status 0 matches neither branch and stays silent.
        if (WIFEXITED(status) && WEXITSTATUS(status) != 0)
            qCWarning(lcWallpaper, "the OnChange hook %s exited with status %d",
                      printable(program).c_str(), WEXITSTATUS(status));
        else if (WIFSIGNALED(status))
            qCWarning(lcWallpaper, "the OnChange hook %s was ended by signal %d (%s)",
                      printable(program).c_str(), WTERMSIG(status), strsignal(WTERMSIG(status)));
    }).detach();
}

}  // namespace

void runChangeHook(const std::string& line, const std::vector<ShownPicture>& shown) {
    if (line.empty() || shown.empty()) return;
    // Parsed once, before the loop, so a refused line is logged once and not for each picture.
    const ExecLine parsed = parseExecLine(line);
    if (!parsed.ok()) {
        qCWarning(lcWallpaper, "the OnChange hook \"%s\" is not run: %s", printable(line).c_str(),
                  parsed.error.c_str());
        return;
    }
    SpawnSetup setup;
    setup.newSession = true;
    setup.closeOtherFiles = true;
    for (const ShownPicture& picture : shown) {
        if (picture.entry.empty()) continue;  // that monitor kept its picture
        const std::string monitor =
            picture.monitor == kEveryMonitor ? "*" : std::to_string(picture.monitor);
        // Expanded anew for each picture from the same parse: a change of two monitors starts two
        // processes, each with its own entry and index.
        const std::vector<std::string> argv =
            expandExecFields(parsed.arguments, picture.entry, monitor);
        int error = 0;
        const pid_t pid = spawnProgram(argv, setup, &error);
        if (pid < 0) {
            qCWarning(lcWallpaper, "the OnChange hook %s cannot start: %s",
                      printable(argv[0]).c_str(), std::strerror(error));
            // One failed start does not keep the hook from the pictures that follow.
            continue;
        }
        qCDebug(lcWallpaper, "the OnChange hook %s runs for %s (process %d)",
                printable(argv[0]).c_str(), printable(picture.entry).c_str(), int(pid));
        // Each started process needs its watcher, as nothing else here reaps it.
        watch(pid, argv[0]);
    }
}

}  // namespace murivex
