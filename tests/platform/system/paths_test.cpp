// SPDX-License-Identifier: MIT
// Which folder holds the list file and the converted bitmap: the executable's own
// folder for a portable copy, the user's data folder for an installed one.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <QString>
#include <QtGlobal>
#include <cstdlib>
#include <filesystem>
#include <optional>

#include "env_guard.h"
#include "platform/system/paths.h"
#include "temp_dir.h"

using testsupport::EnvGuard;
using testsupport::TempDir;
using testsupport::writeFile;

namespace {

// stat() follows links, so a link to a folder counts as a folder. A path that is missing or cannot
// be reached gives false, and the && then keeps the unfilled st from being read.
bool isDir(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// An install tree as `cmake --install` lays it out: prefix/bin and prefix/share/murivex.
struct Layout {
    // Must stay declared before bin: members are initialised in the order they are declared, and
    // bin's initialiser calls prefix.file().
    TempDir prefix;
    std::string bin = prefix.file("bin");
    Layout() { std::filesystem::create_directories(bin); }
    // The marker is reached through bin, as PREFIX/bin/../share/murivex/installed, so it resolves
    // only while bin itself exists; the constructor sees to that.
    std::string marker() const { return bin + "/" + MURIVEX_INSTALLED_MARKER; }
    void markInstalled() const {
        // This folder is spelled out by hand while marker() takes its path from the macro, so the
        // two must name the same place. The next test pins the macro's text for that reason too.
        std::filesystem::create_directories(prefix.file("share/murivex"));
        writeFile(marker(), "");
    }
};

}  // namespace

TEST(Paths, TheMarkerLiesBesideTheSharedDataOfTheInstall) {
    EXPECT_EQ(std::string(MURIVEX_INSTALLED_MARKER), "../share/murivex/installed");
    // The two parts are joined as text and the ".." stays in the result; nothing on the disk is
    // looked up for /usr/bin.
    EXPECT_EQ(murivex::installedMarkerPath("/usr/bin"), "/usr/bin/../share/murivex/installed");
}

TEST(Paths, HowTheCopyWasInstalledDecidesWhereItsFilesLive) {
    enum class Marker { None, File, Folder, BesideTheExecutable };
    struct Case {
        const char* what;
        Marker marker;
        bool readOnlyFolder;
        bool installed;
    };
    const Case cases[] = {
        {"no marker: portable", Marker::None, false, false},
        {"marker file: installed", Marker::File, false, true},
        {"a folder of that name is no marker", Marker::Folder, false, false},
        {"a marker in the executable's folder is not the install's", Marker::BesideTheExecutable,
         false, false},
        // Never decided by permissions: a folder this user cannot write stays portable
        // (and root, who can write anywhere, runs a portable copy as portable).
        {"read-only folder, no marker: still portable", Marker::None, true, false},
        {"read-only folder with the marker: installed", Marker::File, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The install tree and the home are made anew for each case, so a marker or a data folder
        // left by one case cannot decide the next.
        Layout layout;
        TempDir home;
        EnvGuard h("HOME", home.path());
        // This folder is named but not made. Whether it exists after the call is what tells an
        // installed copy from a portable one below.
        EnvGuard d("XDG_DATA_HOME", home.file("data"));
        switch (c.marker) {
            case Marker::None:
                break;
            case Marker::File:
                layout.markInstalled();
                break;
            case Marker::Folder:
                std::filesystem::create_directories(layout.marker());
                break;
            case Marker::BesideTheExecutable:
                writeFile(layout.bin + "/installed", "");
                break;
        }
        // 0555 takes away writing but keeps the search permission, which the marker's path through
        // bin/.. needs. The mode is put back at the end of the loop body.
        if (c.readOnlyFolder) ::chmod(layout.bin.c_str(), 0555);
        EXPECT_EQ(murivex::isInstalledCopy(layout.bin), c.installed);
        const std::string dir = murivex::programDirectoryFor(layout.bin);
        if (c.installed) {
            EXPECT_EQ(dir, home.file("data") + "/murivex");
            EXPECT_TRUE(isDir(dir)) << "the data folder is created when needed";
        } else {
            EXPECT_EQ(dir, layout.bin);
            EXPECT_FALSE(isDir(home.file("data"))) << "a portable copy creates no data folder";
        }
        ::chmod(layout.bin.c_str(), 0755);
    }
}

TEST(Paths, UserDataFolderFollowsXdgDataHome) {
    EnvGuard h("HOME", std::string("/home/u"));
    {
        // The slash at the end is not doubled: /srv/data/ gives /srv/data/murivex. The block ends
        // this guard before the next one sets the same variable.
        EnvGuard d("XDG_DATA_HOME", std::string("/srv/data/"));
        EXPECT_EQ(murivex::userDataFolder(), "/srv/data/murivex");
    }
    {
        EnvGuard d("XDG_DATA_HOME", std::nullopt);
        EXPECT_EQ(murivex::userDataFolder(), "/home/u/.local/share/murivex");
    }
    {
        EnvGuard d("XDG_DATA_HOME", std::string(""));
        EXPECT_EQ(murivex::userDataFolder(), "/home/u/.local/share/murivex");
    }
    // A relative XDG_DATA_HOME is invalid and ignored, as the XDG rules say.
    EnvGuard d("XDG_DATA_HOME", std::string("rel/data"));
    // Had the relative value been used, the folder would depend on the directory the program was
    // started in.
    EXPECT_EQ(murivex::userDataFolder(), "/home/u/.local/share/murivex");
}

TEST(Paths, UserStateFolderFollowsXdgStateHome) {
    EnvGuard h("HOME", std::string("/home/u"));
    const std::pair<std::optional<std::string>, const char*> cases[] = {
        {"/srv/state/", "/srv/state/murivex"},
        {std::nullopt, "/home/u/.local/state/murivex"},
        {"rel/state", "/home/u/.local/state/murivex"},  // relative: ignored
    };
    for (const auto& [value, expected] : cases) {
        EnvGuard s("XDG_STATE_HOME", value);
        EXPECT_EQ(murivex::userStateFolder(), expected);
    }
}

// $XDG_RUNTIME_DIR/murivex, made when missing; without a usable XDG_RUNTIME_DIR (unset,
// relative, not a folder) a private /tmp/murivex-UID; where neither can be made, none
// and why.
TEST(Paths, TheRuntimeFolderIsXdgRuntimeDirsOrAPrivateOneInTmp) {
    TempDir run;
    // The fallback is the real folder in /tmp of the user running the tests, not one inside a
    // TempDir: user id 1000 gives /tmp/murivex-1000. It can therefore exist from an earlier run,
    // and this test does not remove it.
    const std::string own = "/tmp/murivex-" + std::to_string(::getuid());
    struct Case {
        std::optional<std::string> variable;
        std::string folder;
    } cases[] = {{run.path(), run.path() + "/murivex"},
                 {std::nullopt, own},
                 {std::string("relative/run"), own},
                 {run.path() + "/missing", own}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.variable.value_or("(unset)"));
        EnvGuard r("XDG_RUNTIME_DIR", c.variable);
        std::string why;
        EXPECT_EQ(murivex::userRuntimeFolder(&why), c.folder) << why;
        struct stat st {};
        ASSERT_EQ(::stat(c.folder.c_str(), &st), 0);
        EXPECT_TRUE(S_ISDIR(st.st_mode));
        // 077 keeps the bits of group and others: a folder of mode 0700 gives 0, while one of mode
        // 0755 would give 055 and fail.
        EXPECT_EQ(st.st_mode & 077, 0u) << "open to others";
    }
    testsupport::writeFile(run.file("file"), "");
    EnvGuard r("XDG_RUNTIME_DIR", run.file("file"));
    EXPECT_EQ(murivex::userRuntimeFolder(), own) << "a file is no runtime folder";
    EnvGuard r2("XDG_RUNTIME_DIR", run.path());
    // The first case above left a folder of this name, which has to go before a file can take its
    // place.
    std::filesystem::remove_all(run.file("murivex"));
    testsupport::writeFile(run.file("murivex"), "");
    std::string why;
    // Unlike the cases above, XDG_RUNTIME_DIR itself is usable here and just the name inside it is
    // taken. There is then no falling back to /tmp: the answer is empty and the reason names the
    // path.
    EXPECT_EQ(murivex::userRuntimeFolder(&why), "");
    EXPECT_EQ(why, run.file("murivex") + ": Not a directory");
}

TEST(Paths, AnInstalledCopyCreatesTheDefaultDataFolderWithItsParents) {
    Layout layout;
    layout.markInstalled();
    TempDir home;
    EnvGuard h("HOME", home.path());
    // With the variable unset the path goes through HOME, and the home is new, so .local, share
    // and murivex all have to be made.
    EnvGuard d("XDG_DATA_HOME", std::nullopt);
    const std::string dir = murivex::programDirectoryFor(layout.bin);
    EXPECT_EQ(dir, home.path() + "/.local/share/murivex");
    EXPECT_TRUE(isDir(dir));
    struct stat st;
    ASSERT_EQ(::stat(dir.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u) << "a new data folder is private to its user";
}

TEST(Paths, ADataFolderThatCannotBeCreatedIsLoggedWithItsCause) {
    Layout layout;
    layout.markInstalled();
    TempDir home;
    writeFile(home.file("file"), "a file where a folder should go");
    // A regular file as the parent makes creating the folder fail with ENOTDIR whoever runs the
    // test. A folder without write permission would not stop root.
    EnvGuard d("XDG_DATA_HOME", home.file("file"));

    // A Qt message handler is a plain function pointer, so the lambda can capture nothing and
    // writes to a static. It is cleared because a static keeps its text when the test is repeated
    // in one process.
    static std::string logged;
    logged.clear();
    QtMessageHandler previous = qInstallMessageHandler(
        [](QtMsgType type, const QMessageLogContext& context, const QString& text) {
            if (type == QtWarningMsg && std::string(context.category) == "murivex.paths")
                logged += text.toStdString();
        });
    const std::string dir = murivex::programDirectoryFor(layout.bin);
    // The handler holds for the whole process and swallows every message it does not collect, so
    // the earlier one is put back before anything is checked.
    qInstallMessageHandler(previous);

    // The answer is still the data folder: saving there then fails with its own report
    // naming the file, and the list is never written anywhere unexpected.
    EXPECT_EQ(dir, home.file("file") + "/murivex");
    EXPECT_NE(logged.find(dir), std::string::npos) << logged;
    EXPECT_NE(logged.find("Not a directory"), std::string::npos) << logged;
}

TEST(Paths, TheAddDialogsOfAnInstalledCopyStartAmongThePictures) {
    enum class Pictures { None, Default, UserDirs };
    struct Case {
        const char* what;
        bool installed;
        Pictures pictures;
        const char* expected;  // below HOME, "" for HOME itself, "<bin>" for the program's
    };
    const Case cases[] = {
        {"portable: the program's folder, as always", false, Pictures::Default, "<bin>"},
        {"installed: ~/Pictures", true, Pictures::Default, "/Pictures"},
        {"installed: the folder user-dirs.dirs names", true, Pictures::UserDirs, "/Фото"},
        {"installed, no pictures folder: home", true, Pictures::None, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Layout layout;
        TempDir home;
        EnvGuard h("HOME", home.path());
        // Points the lookup of user-dirs.dirs at the temporary home, so the settings of the user
        // running the tests have no say.
        EnvGuard x("XDG_CONFIG_HOME", home.file("config"));
        // The portable case has a Pictures folder too, so its answer shows that the missing marker
        // decides, not a missing folder.
        if (c.installed) layout.markInstalled();
        if (c.pictures == Pictures::Default)
            std::filesystem::create_directories(home.file("Pictures"));
        if (c.pictures == Pictures::UserDirs) {
            std::filesystem::create_directories(home.file("config"));
            std::filesystem::create_directories(home.file("Фото"));
            // $HOME is written literally, as user-dirs.dirs holds it. The expected path comes out
            // only if it is expanded with the HOME set above.
            writeFile(home.file("config/user-dirs.dirs"), "XDG_PICTURES_DIR=\"$HOME/Фото\"\n");
        }
        const std::string expected =
            std::string(c.expected) == "<bin>" ? layout.bin : home.path() + c.expected;
        EXPECT_EQ(murivex::dialogStartFolderFor(layout.bin), expected);
    }
}
