// SPDX-License-Identifier: MIT
#pragma once

#include <string>

namespace murivex {

// The one path separator of this platform: entries are D + kPathSeparator + name.
inline constexpr char kPathSeparator = '/';

// The folder part of a path ("." when there is none, "/" for a file in the root).
std::string parentFolder(const std::string& path);
// The last part of a path, after its last separator (the whole path when it has none).
std::string fileNameOf(const std::string& path);
// `name` inside `folder` (a folder given as "/" gives "/name", not "//name").
std::string pathIn(const std::string& folder, const std::string& name);

// Full path of the running executable (/proc/self/exe).
std::string executablePath();
// The folder holding the running executable, without a trailing separator.
std::string executableDirectory();

// A file that comes with the program (the picture decoder, the window library): beside
// the running executable (a portable copy), in ../lib/murivex beside its folder (an
// installed copy), or, for an executable inside the build tree (tests, benchmarks),
// `built`, the build tree's own: the first that is a regular file this process may use
// in the way `access` (R_OK, X_OK) says. Empty when there is none. Never looked up on PATH.
std::string companionFile(const std::string& name, const std::string& built, int access);

// The function a companion library (found as companionFile says) gives under `entry`, the
// library loaded for the rest of the run. Null when there is none, with *why saying so
// for the library called `what` ("window part": "the window part (NAME) is missing
// beside ...", "... could not be loaded: ...", "PATH is not the program's window part: ...").
void* companionLibraryEntry(const std::string& name, const std::string& built, const char* entry,
                            const std::string& what, std::string* why);

// mkdir -p; new folders are private to the user (0700), as the XDG rules ask. True when
// `path` is a folder afterwards; otherwise *error (when given) gets the errno.
bool makeFolders(const std::string& path, int* error = nullptr);

// This user's home folder: $HOME, else the one the password database names, else /tmp.
std::string homeFolder();

// An XDG base folder: the value of `variable` (XDG_DATA_HOME, XDG_CONFIG_HOME) when it
// is an absolute path, else homeFolder() + "/" + `belowHome`; without trailing "/".
// Not QStandardPaths: Qt 6.4 takes a relative value as it stands (the XDG rules say to
// ignore it), keeps a trailing "/", and without HOME answers below "/".
std::string xdgBaseFolder(const char* variable, const char* belowHome);

// This user's data folder: $XDG_DATA_HOME/murivex, or $HOME/.local/share/murivex
// (XDG_DATA_HOME counts only when it is an absolute path).
std::string userDataFolder();

// This user's state folder: $XDG_STATE_HOME/murivex, or $HOME/.local/state/murivex
// (XDG_STATE_HOME counts only when it is an absolute path). It keeps what the program
// must not lose but the user does not edit: the list files a save replaced, a list that
// could not be saved. Not created here: whatever writes into it first makes it with
// makeFolders (private to the user, 0700).
std::string userStateFolder();

// This user's folder for the program's short-lived files (locks, process records):
// $XDG_RUNTIME_DIR/murivex when XDG_RUNTIME_DIR is an absolute path to a folder, else
// /tmp/murivex-<uid>, used only when it is a folder this user owns (then made 0700), as
// the single-instance socket's. Created when missing. Empty, with *why (when given) saying why,
// when neither can be had.
std::string userRuntimeFolder(std::string* why = nullptr);

// The marker an install puts beside the program's shared data, as a path relative to
// the folder of the installed executable ("../share/murivex/installed").
std::string installedMarkerPath(const std::string& executableFolder);
// True when the copy in this folder was installed (its marker is a regular file);
// a copy run from the folder it was built or unpacked in is portable.
bool isInstalledCopy(const std::string& executableFolder);

// Where Fons.txt and bitmap.bmp_mv live. Portable copy: the executable's own folder.
// Installed copy: userDataFolder(), created when missing (a folder that cannot be
// created is logged; writing into it then fails with its own report).
std::string programDirectoryFor(const std::string& executableFolder);
// programDirectoryFor(executableDirectory()): the one answer the whole program uses.
std::string programDirectory();
// Where the add dialogs start until the user has chosen a folder. Portable copy: the
// program's folder, as always. Installed copy: the user's pictures folder (XDG user
// dirs) when it exists, else the home folder; the hidden data folder holds no pictures.
std::string dialogStartFolderFor(const std::string& executableFolder);
std::string dialogStartFolder();
// The executable's own file name, without its folder.
std::string executableFileName();
// Title from a file name: up to its first ".", first character unchanged, the rest
// lower-cased ("MURIVEX.EXE" -> "Murivex", "murivex" -> "murivex").
std::string programTitleFor(const std::string& fileName);
std::string programTitle();
// Settings file bare name from an executable name: extension replaced by ".INI"
// ("murivex" -> "murivex.INI", "murivex.exe" -> "murivex.INI").
std::string settingsBareNameFor(const std::string& fileName);

}  // namespace murivex
