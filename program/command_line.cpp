// SPDX-License-Identifier: MIT
#include "program/command_line.h"

#include <cstring>

#include "app/exit_status.h"
#include "platform/system/version.h"
#include "platform/wallpaper/backends.h"

namespace murivex {

namespace {

// Qt's own options, which the window's application object takes; the second list's take
// a value.
constexpr const char* kQtOptions[] = {"-reverse", "-nograb", "-dograb", "-sync", "-widgetcount"};
// The value has to be skipped along with its option. Otherwise "-style Fusion" would report
// "Fusion" as unknown, and "-title --next" would run a command.
constexpr const char* kQtOptionsWithValue[] = {"-platform",      "-platformpluginpath",
                                               "-platformtheme", "-plugin",
                                               "-qmljsdebugger", "-qwindowgeometry",
                                               "-qwindowicon",   "-qwindowtitle",
                                               "-session",       "-display",
                                               "-geometry",      "-style",
                                               "-stylesheet",    "-name",
                                               "-title",         "-visual"};

// The `auto` parameter takes the arrays by reference, which keeps their length for the loop. The
// comparison is exact, case included.
bool oneOf(const char* arg, const auto& names) {
    for (const char* name : names)
        if (std::strcmp(arg, name) == 0) return true;
    return false;
}

// The monitor's number as given: digits only, from 0.
bool parseMonitor(const char* text, int* out) {
    // Without this an empty text would skip the loop and pass as monitor 0.
    if (!*text) return false;
    long n = 0;
    for (const char* c = text; *c; ++c) {
        // The bound is checked before the multiplication, so `n` cannot overflow: "99999" is the
        // largest number accepted, and "100000" fails at its sixth digit, when `n` is 10000. A
        // sign is refused as well, which keeps -1 free to mean that no monitor was given. `*out`
        // is untouched on failure.
        if (*c < '0' || *c > '9' || n > 9999) return false;
        n = n * 10 + (*c - '0');
    }
    *out = static_cast<int>(n);
    return true;
}

}  // namespace

// Works in three steps: the unattended switch, then help or version anywhere, then the commands in
// one pass. Mistakes do not stop that last pass; they are left in `error` and `unknown` for the
// caller, and rules that span several arguments are checked after it, so the order of the
// arguments does not matter.
CommandLine parseCommandLine(int argc, const char* const* argv) {
    CommandLine line;
    // Returns at once, so whatever follows the switch is ignored, "--help" included.
    if (argc > 1 && std::strcmp(argv[1], kUnattendedSwitch) == 0) {
        line.action = CommandLineAction::Unattended;
        return line;
    }
    // Looked for ahead of the commands, so "--set --help" prints the help instead of taking
    // "--help" as a file. The first of these options wins.
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            line.action = CommandLineAction::Help;
            return line;
        }
        if (std::strcmp(argv[i], "--version") == 0) {
            line.action = CommandLineAction::Version;
            return line;
        }
    }
    // Kept apart from line.monitor, which stays at -1 when the number is bad, so that a faulty
    // "--monitor" still counts as given.
    bool monitorGiven = false;
    for (int i = 1; i < argc; ++i) {
        const char* arg = argv[i];
        WallpaperCommand command = WallpaperCommand::None;
        if (std::strcmp(arg, "--next") == 0)
            command = WallpaperCommand::Next;
        else if (std::strcmp(arg, "--previous") == 0)
            command = WallpaperCommand::Previous;
        else if (std::strcmp(arg, "--restore") == 0)
            command = WallpaperCommand::Restore;
        else if (std::strcmp(arg, "--current") == 0)
            command = WallpaperCommand::Current;
        else if (std::strcmp(arg, "--favourite") == 0)
            command = WallpaperCommand::Favourite;
        else if (std::strcmp(arg, "--ban") == 0)
            command = WallpaperCommand::Ban;
        else if (std::strcmp(arg, "--set") == 0) {
            command = WallpaperCommand::Set;
            // The next argument is the file whatever it looks like: "--set --next" names a file
            // called "--next".
            if (i + 1 < argc)
                line.file = argv[++i];
            else
                line.error = "--set needs the picture's file";
        } else if (std::strcmp(arg, "--monitor") == 0) {
            monitorGiven = true;
            if (i + 1 >= argc || !parseMonitor(argv[i + 1], &line.monitor))
                line.error = "--monitor needs the monitor's number, from 0";
            // A bad value is skipped too, so "--monitor x" yields its own error and "x" is not
            // listed as unknown.
            if (i + 1 < argc) ++i;
            continue;
        } else if (oneOf(arg, kQtOptionsWithValue)) {
            if (i + 1 < argc) ++i;
            continue;
        } else if (oneOf(arg, kQtOptions)) {
            continue;
        }
        // Only collected here, because whether an unknown argument matters depends on a command
        // that may still follow.
        if (command == WallpaperCommand::None) {
            line.unknown.push_back(arg);
            continue;
        }
        // Repeating a command is allowed: "--set a --set b" is accepted and keeps "b". "--next
        // --ban" is an error.
        if (line.command != WallpaperCommand::None && line.command != command)
            line.error = "one command at a time";
        line.command = command;
    }
    if (line.command != WallpaperCommand::None) {
        line.action = CommandLineAction::Command;
        const bool takesMonitor = line.command == WallpaperCommand::Set ||
                                  line.command == WallpaperCommand::Favourite ||
                                  line.command == WallpaperCommand::Ban;
        // The checks from here on fill in an error only when there is none yet, so a mistake found
        // in the pass above is what the user gets to read.
        if (monitorGiven && !takesMonitor && line.error.empty())
            line.error = "--monitor goes with --set, --favourite or --ban only";
        // Beside a command an unknown argument is fatal, and the first one is named; without a
        // command it merely goes into the text of unknownArgumentsText().
        if (!line.unknown.empty() && line.error.empty())
            line.error = "unknown option " + line.unknown.front();
    } else if (monitorGiven) {
        // "--monitor N" names the monitor of a "--set": alone it is a command half given,
        // not an argument to start the window despite.
        line.action = CommandLineAction::Command;
        if (line.error.empty()) line.error = "--monitor goes with --set only";
    }
    return line;
}

// An argument counts as an option when it begins with a dash: "-x" gives "unknown option -x", "x"
// gives "unknown argument x".
std::string unknownArgumentsText(const CommandLine& line) {
    std::string text;
    for (const std::string& arg : line.unknown)
        text += "murivex: unknown " +
                std::string(arg.rfind('-', 0) == 0 ? "option " : "argument ") + arg +
                ", starting the window\n";
    return text;
}

// The backend names come from wallpaperBackendNames(), so that list needs no upkeep here. The
// options, exit statuses and files are plain text and have to be changed together with the code
// they describe.
std::string usageText() {
    std::string backends;
    for (const std::string& name : wallpaperBackendNames()) {
        if (!backends.empty()) backends += ", ";
        backends += name;
    }
    return "Usage: murivex                   the window with the list of pictures\n"
           "       murivex -random_and_quit  a random picture from the list as the wallpaper,\n"
           "                                 without the window, then exit\n"
           "       murivex --next             the next picture: a random one from the list,\n"
           "                                 never the one shown now (with \"No Repeats\",\n"
           "                                 each once before any twice)\n"
           "       murivex --previous         the picture before, from the history\n"
           "       murivex --set FILE [--monitor N]  FILE, on every monitor or on monitor N\n"
           "                                 (from 0)\n"
           "       murivex --restore          what the history says was shown last, again\n"
           "       murivex --current          prints the picture each monitor shows, one a line\n"
           "       murivex --favourite [--monitor N]  the picture shown (on monitor N) becomes\n"
           "                                 a favourite (\"Favourites Only\" picks among them)\n"
           "       murivex --ban [--monitor N]  the picture shown (on monitor N) is never\n"
           "                                 picked again (\"Never Show Again\")\n"
           "       murivex --help | -h | --version\n"
           "\n"
           "--next, --previous, --set and --restore change the wallpaper without the window\n"
           "and show no message box: a picture that fails is logged on standard error and\n"
           "the next one is tried (five at most).\n"
           "\n"
           "Exit status of -random_and_quit and of those commands:\n"
           "  0  the wallpaper was changed\n"
           "  1  a file could not be read or written (the error was shown)\n"
           "  2  the list is empty, or every picture in it is banned, or none is a\n"
           "     favourite with \"Favourites Only\" (--previous: no earlier picture in\n"
           "     the history; --restore, --favourite, --ban: none in it)\n"
           "  3  the desktop refused the picture\n"
           "  4  no window system: no display, or Qt cannot start on it\n"
           "\n"
           "Environment:\n"
           "  MURIVEX_WALLPAPER_BACKEND  skips the desktop detection: " +
           backends +
           "\n"
           "  QT_LOGGING_RULES='murivex.wallpaper*=true'  logs the backend chosen and why a\n"
           "                             desktop refused the picture\n"
           "\n"
           "Files:\n"
           "  Fons.txt, bitmap.bmp_mv    the list and the converted picture: in\n"
           "                             $XDG_DATA_HOME/murivex (~/.local/share/murivex) for\n"
           "                             an installed copy, beside the executable otherwise\n"
           "  $XDG_CONFIG_HOME/murivex.INI  the settings (~/.config/murivex.INI)\n"
           "  $XDG_STATE_HOME/murivex/history  every change of the wallpaper\n"
           "                             (~/.local/state/murivex/history)\n"
           "  $XDG_STATE_HOME/murivex/shuffle  the round of \"No Repeats\": what it showed\n"
           "  $XDG_STATE_HOME/murivex/marks  the favourites and the banned pictures\n";
}

// Starting from a std::string makes each + join text; two character arrays cannot be added.
std::string versionText() {
    return std::string("murivex ") + MURIVEX_VERSION + "\n";
}

}  // namespace murivex
