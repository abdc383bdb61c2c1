// SPDX-License-Identifier: MIT
// The program's keys: where each lives in the file, its default and its storage
// rule, through the named functions the commands and dialogs call.
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "settings/program_settings.h"
#include "support/env_guard.h"
#include "support/temp_dir.h"

using namespace murivex;
using testsupport::EnvGuard;
using testsupport::readFile;
using testsupport::TempDir;
using testsupport::writeFile;

namespace {

// Each test gets a fresh fixture, and so its own TempDir; the cases inside one test share a single
// file at path. A case puts the wanted bytes there, calls make() for a Settings over them, then
// checks either what the readers return or what the writers leave on disk.
struct ProgramSettingsTest : ::testing::Test {
    TempDir dir;
    // Built from dir, so it must stay declared after it: members are initialised in declaration
    // order.
    std::string path = dir.file("murivex.INI");
    Settings make() {
        // The guard is local and must outlive the construction of the returned Settings, which it
        // does: locals are destroyed only after the return value is built. It is gone by the time
        // a test calls a reader or writer on the result.
        EnvGuard xdg("XDG_CONFIG_HOME", dir.path());
        return Settings("murivex.INI");
    }
};

// What the program reads from a file.
TEST_F(ProgramSettingsTest, ReadTable) {
    struct Case {
        const char* what;
        const char* file;  // nullptr: no file
        // Listed as enabled, recursive, the folders, then allFormats. Rows that leave out the last
        // value expect it to be off, as in a file that has no AllFormats key.
        Monitoring monitoring;
        // "/fallback" is what the loop below hands to both readers, so seeing it here means the
        // key was not found. The two keys fall back separately: a file with only seldirdlgdir=/d
        // gives "/fallback" and "/d".
        std::string pictureFolder, folderFolder;
        // Each number has its own default, 0, 0, 400 and 300. One bad key does not spoil the rest:
        // Left=abc with Width=640 reads as 0, 0, 640, 300.
        int left, top, width, height;
    };
    // Folders are read from Dir0 upwards and reading stops at a gap. With Dir0=/a, Dir1 empty and
    // Dir2=/c the result is just /a; /c is never reached, which is why the writer may not leave
    // holes in the list.
    const Case cases[] = {
        {"no file: every default", nullptr, {}, "/fallback", "/fallback", 0, 0, 400, 300},
        {"every key",
         "[Form1_poz]\r\nLeft=5\r\nTop=6\r\nWidth=700\r\nHeight=500\r\n"
         "[Dirs]\r\nSelFileDlgDir=/pics/\r\nSelDirDlgDir=/dirs\r\n"
         "[Monitoring]\r\nEnabled=1\r\nRecursive=1\r\nDir0=/a\r\nDir1=/b c\r\n",
         {true, true, {"/a", "/b c"}},
         "/pics/",
         "/dirs",
         5,
         6,
         700,
         500},
        {"the folder list ends at the first empty key",
         "[Monitoring]\r\nDir0=/a\r\nDir1=\r\nDir2=/c\r\n",
         {false, false, {"/a"}},
         "/fallback",
         "/fallback",
         0,
         0,
         400,
         300},
        {"... and at the first missing one",
         "[Monitoring]\r\nDir0=/a\r\nDir2=/c\r\n",
         {false, false, {"/a"}},
         "/fallback",
         "/fallback",
         0,
         0,
         400,
         300},
        {"sections and keys in any case; switches as integers",
         "[monitoring]\r\nENABLED=$10\r\nrecursive=0\r\ndir0=/x\r\n[dirs]\r\nseldirdlgdir=/d\r\n",
         {true, false, {"/x"}},
         "/fallback",
         "/d",
         0,
         0,
         400,
         300},
        {"all formats on",
         "[Monitoring]\r\nRecursive=1\r\nAllFormats=1\r\nDir0=/p\r\n",
         {false, true, {"/p"}, true},
         "/fallback",
         "/fallback",
         0,
         0,
         400,
         300},
        {"a switch that is no number is off; a placement key that is none keeps its default",
         "[Monitoring]\r\nEnabled=yes\r\n[Form1_poz]\r\nLeft=abc\r\nWidth=640\r\n",
         {false, false, {}},
         "/fallback",
         "/fallback",
         0,
         0,
         640,
         300},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // All cases use the same path, so a row without a file has to remove whatever an earlier
        // row wrote. The result of remove is ignored because the file may not exist yet, as on the
        // first row.
        if (c.file)
            writeFile(path, c.file);
        else
            std::remove(path.c_str());
        // Made after the file is in place and anew for each case, so no values carry over from the
        // previous row.
        Settings s = make();
        EXPECT_EQ(readMonitoring(s), c.monitoring);
        // The single-switch readers must agree with the combined one, so they are checked against
        // the same expected struct.
        EXPECT_EQ(readMonitoringEnabled(s), c.monitoring.enabled);
        EXPECT_EQ(readMonitoringRecursive(s), c.monitoring.recursive);
        EXPECT_EQ(readMonitoringAllFormats(s), c.monitoring.allFormats);
        EXPECT_EQ(readPictureDialogFolder(s, "/fallback"), c.pictureFolder);
        EXPECT_EQ(readFolderDialogFolder(s, "/fallback"), c.folderFolder);
        const WindowPlacement p = readMainWindowPlacement(s);
        // Compared as vectors so that one failure prints all four numbers together.
        EXPECT_EQ((std::vector<int>{p.left, p.top, p.width, p.height}),
                  (std::vector<int>{c.left, c.top, c.width, c.height}));
    }
}

// What the program writes, to the byte.
TEST_F(ProgramSettingsTest, WriteTable) {
    struct Case {
        const char* what;
        const char* before;
        // Takes the Settings by reference, so a row can call one writer or several in turn on the
        // same object.
        std::function<void(Settings&)> write;
        const char* after;
    };
    // The expected text fixes key order as well as values. Existing keys are changed where they
    // stand and missing ones are added at the end of their section: with only Dir0 present,
    // Enabled and Recursive land after it, while in an empty file they come first.
    const Case cases[] = {
        {"placement: four keys in order", "",
         [](Settings& s) {
             writeMainWindowPlacement(s, {10, -20, 800, 600});
         },
         "[Form1_poz]\r\nLeft=10\r\nTop=-20\r\nWidth=800\r\nHeight=600\r\n"},
        {"dialog folders", "",
         [](Settings& s) {
             writePictureDialogFolder(s, "/pics/");
             writeFolderDialogFolder(s, "/dirs");
         },
         "[Dirs]\r\nSelFileDlgDir=/pics/\r\nSelDirDlgDir=/dirs\r\n"},
        {"monitoring: switches first, then the folders", "",
         [](Settings& s) {
             writeMonitoring(s, {true, false, {"/a", "/b"}});
         },
         "[Monitoring]\r\nEnabled=1\r\nRecursive=0\r\nDir0=/a\r\nDir1=/b\r\n"},
        {"a shorter list empties the keys left over, up to the first missing one",
         "[Monitoring]\r\nEnabled=1\r\nRecursive=1\r\nDir0=/a\r\nDir1=/b\r\nDir2=\r\nDir3=/d\r\n"
         "Dir5=/f\r\n",
         [](Settings& s) {
             // Dir0 becomes /z, then the leftovers are emptied: Dir1 loses /b, Dir2 is already
             // empty but does not stop the sweep, and Dir3 loses /d. Dir4 is missing, so the sweep
             // ends and Dir5=/f stays. Were Dir1 left alone, the next read would return /b as well
             // as /z.
             writeMonitoring(s, {false, true, {"/z"}});
         },
         "[Monitoring]\r\nEnabled=0\r\nRecursive=1\r\nDir0=/z\r\nDir1=\r\nDir2=\r\nDir3=\r\n"
         "Dir5=/f\r\n"},
        {"an empty list empties every folder key", "[Monitoring]\r\nDir0=/a\r\n",
         [](Settings& s) { writeMonitoring(s, {}); },
         "[Monitoring]\r\nDir0=\r\nEnabled=0\r\nRecursive=0\r\n"},
        {"all formats on: its key follows the switches", "",
         [](Settings& s) {
             writeMonitoring(s, {false, true, {"/a"}, true});
         },
         "[Monitoring]\r\nEnabled=0\r\nRecursive=1\r\nAllFormats=1\r\nDir0=/a\r\n"},
        {"all formats turned off again: the key present is written",
         "[Monitoring]\r\nEnabled=0\r\nRecursive=1\r\nAllFormats=1\r\nDir0=/a\r\n",
         [](Settings& s) {
             // Off is normally left unwritten, as the earlier rows show, but here AllFormats=1 is
             // already in the file. Skipping it would make the next read turn the switch on again.
             writeMonitoring(s, {false, true, {"/a"}, false});
         },
         "[Monitoring]\r\nEnabled=0\r\nRecursive=1\r\nAllFormats=0\r\nDir0=/a\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        writeFile(path, c.before);
        Settings s = make();
        c.write(s);
        // Read while s is still alive and with no separate save call, so a writer must have its
        // change on disk when it returns.
        EXPECT_EQ(readFile(path), c.after);
    }
}

// The wallpaper's placement: a file without the section (every file of earlier versions)
// reads as no choice; a mode or a colour stored is a choice, whatever the other holds.
TEST_F(ProgramSettingsTest, PlacementReadTable) {
    struct Case {
        const char* what;
        const char* file;
        // Empty when no known mode is stored. This differs from the mode inside placement, which
        // becomes Fill when only a colour is given.
        std::optional<PlacementMode> mode;
        // Holds the mode, the colour as 0xRRGGBB and whether a choice was stored; {} stands for no
        // choice.
        Placement placement;
        // Independent of the choice: PerMonitor=1 alone gives true here while the placement stays
        // {}.
        bool perMonitor;
    };
    using M = PlacementMode;
    // Mode values are matched by exact case, so FIT is unknown, although hex digits in a colour
    // may be either case. A malformed colour is not repaired: #fff reads as 0, not as white, yet
    // beside a valid mode the placement still counts as chosen.
    const Case cases[] = {
        {"an earlier version's file", "[Monitoring]\r\nEnabled=0\r\n", std::nullopt, {}, false},
        {"fit on a colour",
         "[Wallpaper]\r\nMode=fit\r\nColor=#1a2B3c\r\n",
         M::Fit,
         {M::Fit, 0x1A2B3C, true},
         false},
        {"each mode by its name",
         "[Wallpaper]\r\nMode=tile\r\n",
         M::Tile,
         {M::Tile, 0, true},
         false},
        {"center", "[Wallpaper]\r\nMode=center\r\n", M::Center, {M::Center, 0, true}, false},
        {"stretch", "[Wallpaper]\r\nMode=stretch\r\n", M::Stretch, {M::Stretch, 0, true}, false},
        {"fill", "[Wallpaper]\r\nMode=fill\r\n", M::Fill, {M::Fill, 0, true}, false},
        {"an unknown mode is none; a bad colour is black",
         "[Wallpaper]\r\nMode=Zoom\r\n",
         std::nullopt,
         {},
         false},
        {"a mode in another case is unknown",
         "[Wallpaper]\r\nMode=FIT\r\n",
         std::nullopt,
         {},
         false},
        {"only a colour: fill on that colour",
         "[Wallpaper]\r\nColor=#00ff00\r\nPerMonitor=1\r\n",
         std::nullopt,
         {M::Fill, 0x00FF00, true},
         true},
        {"a colour that is none reads black but is still a choice",
         "[Wallpaper]\r\nMode=center\r\nColor=red\r\n",
         M::Center,
         {M::Center, 0, true},
         false},
        {"a short colour",
         "[Wallpaper]\r\nMode=fit\r\nColor=#fff\r\n",
         M::Fit,
         {M::Fit, 0, true},
         false},
        {"only the per-monitor switch", "[Wallpaper]\r\nPerMonitor=1\r\n", std::nullopt, {}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        writeFile(path, c.file);
        Settings s = make();
        EXPECT_EQ(readWallpaperMode(s), c.mode);
        EXPECT_EQ(readPlacement(s), c.placement);
        EXPECT_EQ(readWallpaperPerMonitor(s), c.perMonitor);
    }
}

// Written only as chosen, to the byte; the other sections stay as they were.
TEST_F(ProgramSettingsTest, PlacementWriteTable) {
    struct Case {
        const char* what;
        const char* before;
        std::function<void(Settings&)> write;
        const char* after;
    };
    // The switches and the transition share one rule: the off value is written only over a key
    // that exists. An absent key already means off, so adding it would change the file for
    // nothing, while a present one must be overwritten with 0. The colour is padded to six digits,
    // 0x0a0b0c giving #0A0B0C, since the reader does not accept a shorter form.
    const Case cases[] = {
        {"a mode", "[Monitoring]\r\nEnabled=0\r\n",
         [](Settings& s) { writeWallpaperMode(s, PlacementMode::Center); },
         "[Monitoring]\r\nEnabled=0\r\n[Wallpaper]\r\nMode=center\r\n"},
        {"a colour, upper-case", "", [](Settings& s) { writeWallpaperColor(s, 0x0a0b0c); },
         "[Wallpaper]\r\nColor=#0A0B0C\r\n"},
        {"the per-monitor switch left off adds nothing", "[Monitoring]\r\nEnabled=0\r\n",
         [](Settings& s) { writeWallpaperPerMonitor(s, false); }, "[Monitoring]\r\nEnabled=0\r\n"},
        {"turned on", "", [](Settings& s) { writeWallpaperPerMonitor(s, true); },
         "[Wallpaper]\r\nPerMonitor=1\r\n"},
        {"turned off again: the key present is written", "[Wallpaper]\r\nPerMonitor=1\r\n",
         [](Settings& s) { writeWallpaperPerMonitor(s, false); },
         "[Wallpaper]\r\nPerMonitor=0\r\n"},
        {"\"Фото как снято\" left off adds nothing", "",
         [](Settings& s) { writeWallpaperAsShot(s, false); }, ""},
        {"\"Фото как снято\" on, beside the per-monitor switch", "[Wallpaper]\r\nPerMonitor=1\r\n",
         [](Settings& s) { writeWallpaperAsShot(s, true); },
         "[Wallpaper]\r\nPerMonitor=1\r\nAsShot=1\r\n"},
        {"\"Фото как снято\" off again: the key present is written", "[Wallpaper]\r\nAsShot=1\r\n",
         [](Settings& s) { writeWallpaperAsShot(s, false); }, "[Wallpaper]\r\nAsShot=0\r\n"},
        {"\"Без повторов\" left off adds nothing", "",
         [](Settings& s) { writeWallpaperShuffle(s, false); }, ""},
        {"\"Без повторов\" on", "", [](Settings& s) { writeWallpaperShuffle(s, true); },
         "[Wallpaper]\r\nShuffle=1\r\n"},
        {"\"Плавная смена\" left off adds nothing", "",
         [](Settings& s) { writeWallpaperTransition(s, 0); }, ""},
        {"\"Плавная смена\" on", "", [](Settings& s) { writeWallpaperTransition(s, 1000); },
         "[Wallpaper]\r\nTransition=1000\r\n"},
        {"\"Плавная смена\" off again: the key present is written",
         "[Wallpaper]\r\nTransition=250\r\n", [](Settings& s) { writeWallpaperTransition(s, 0); },
         "[Wallpaper]\r\nTransition=0\r\n"},
        {"a mode replaces an unknown one", "[Wallpaper]\r\nMode=zoom\r\n",
         [](Settings& s) { writeWallpaperMode(s, PlacementMode::Tile); },
         "[Wallpaper]\r\nMode=tile\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        writeFile(path, c.before);
        Settings s = make();
        c.write(s);
        // Compares the whole file, so a writer that touched another section or added an extra key
        // would fail too.
        EXPECT_EQ(readFile(path), c.after);
    }
}

}  // namespace
