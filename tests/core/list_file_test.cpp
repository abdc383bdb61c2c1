// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <functional>

#include "core/list_file.h"
#include "hostile.h"
#include "platform/system/error.h"
#include "temp_dir.h"

using namespace murivex;
using testsupport::readFile;
using testsupport::TempDir;
using testsupport::writeFile;

namespace {

PictureList listOf(std::initializer_list<const char*> items) {
    PictureList l;
    for (const char* i : items) l.append(i);
    return l;
}

std::vector<std::string> folderNames(const std::string& dir) {
    std::vector<std::string> names;
    DIR* d = opendir(dir.c_str());
    while (dirent* e = readdir(d))
        if (std::string(e->d_name) != "." && std::string(e->d_name) != "..")
            names.emplace_back(e->d_name);
    closedir(d);
    std::sort(names.begin(), names.end());
    return names;
}

std::string errorOf(const std::function<void()>& f) {
    try {
        f();
    } catch (const PlatformError& e) {
        return e.what();
    }
    return "(no error)";
}

}  // namespace

TEST(ListFile, LoadReplacesTheListAndAMissingFileLoadsNothing) {
    TempDir dir;
    PictureList l = listOf({"kept"});
    loadListFile(dir.file("Fons.txt"), l);
    EXPECT_EQ(l.size(), 1u);

    writeFile(dir.file("Fons.txt"), "/p/a.jpg\r\n\r\n/p/b.bmp");
    loadListFile(dir.file("Fons.txt"), l);
    ASSERT_EQ(l.size(), 3u);
    EXPECT_EQ(l.at(0), "/p/a.jpg");
    EXPECT_EQ(l.at(1), "");
    EXPECT_EQ(l.at(2), "/p/b.bmp");
}

TEST(ListFile, UnreadableFileReportsAndKeepsTheList) {
    TempDir dir;
    ASSERT_EQ(mkdir(dir.file("Fons.txt").c_str(), 0700), 0);  // exists, cannot be read as a file
    PictureList l = listOf({"kept"});
    EXPECT_EQ(errorOf([&] { loadListFile(dir.file("Fons.txt"), l); }),
              "Cannot open file " + dir.file("Fons.txt"));
    ASSERT_EQ(l.size(), 1u);
    EXPECT_EQ(l.at(0), "kept");
}

TEST(ListFile, SaveWritesCrLfAtomicallyKeepingModeAndLeavingNoTemporaryFile) {
    TempDir dir;
    const std::string path = dir.file("Fons.txt");
    writeFile(path, "old\r\n");
    chmod(path.c_str(), 0640);
    saveListFile(path, listOf({"a", "", "\xd1\x84"}));
    EXPECT_EQ(readFile(path), "a\r\n\r\n\xd1\x84\r\n");
    struct stat st;
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);
    EXPECT_EQ(folderNames(dir.path()), std::vector<std::string>{"Fons.txt"});

    saveListFile(path, PictureList());
    EXPECT_EQ(readFile(path), "");
}

// A list built from the folders that the file already holds leaves the file alone (same
// inode, same time); a list that differs in any byte, even at the same size, is written,
// and so is every list the user keeps.
TEST(ListFile, SavingTheListTheFileHoldsLeavesTheFileAlone) {
    TempDir dir;
    const std::string path = dir.file("Fons.txt");
    struct Case {
        const char* onDisk;
        std::initializer_list<const char*> list;
        bool rewritten;
    };
    const Case cases[] = {
        {"a\r\n\r\nb\r\n", {"a", "", "b"}, false},
        {"", {}, false},
        {"a\r\nb\r\n", {"a", "c"}, true},      // same size, other bytes
        {"a\r\nb\n\n", {"a", "b"}, true},      // same size, LF line ends
        {"a\r\nb\r\n", {"a", "b", ""}, true},  // one more, empty, entry
        {"ab\r\n", {"a", "b"}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.onDisk);
        writeFile(path, c.onDisk);
        struct stat before {};
        ASSERT_EQ(stat(path.c_str(), &before), 0);
        ListFileState state;
        PictureList list;
        for (const char* e : c.list) list.append(e);
        saveListFile(path, list, &state, KeepIdentical::yes);
        struct stat after {};
        ASSERT_EQ(stat(path.c_str(), &after), 0);
        EXPECT_EQ(after.st_ino != before.st_ino, c.rewritten);
        // What the save reports is what is on disk now, whichever way it went.
        EXPECT_TRUE(state.sameStamp(listFileStamp(path)));
        EXPECT_EQ(chooseListFileSave(path, state, false), ListFileSave::Write);
    }
    struct stat before {};
    ASSERT_EQ(stat(path.c_str(), &before), 0);
    saveListFile(path, listOf({"a", "b", ""}));
    struct stat after {};
    ASSERT_EQ(stat(path.c_str(), &after), 0);
    EXPECT_NE(after.st_ino, before.st_ino);
    // A read-only file holding the same list is still refused, as before.
    writeFile(path, "a\r\n");
    chmod(path.c_str(), 0444);
    EXPECT_EQ(errorOf([&] { saveListFile(path, listOf({"a"}), nullptr, KeepIdentical::yes); }),
              "Cannot create file " + path);
}

TEST(ListFile, SaveAndLoadRoundTripEveryEntry) {
    TempDir dir;
    PictureList l;
    for (const char* e : {"/a/b.jpg", "", "dup", "dup", "\xd0\xbf\xd1\x83\xd1\x82\xff", ""})
        l.append(e);
    saveListFile(dir.file("Fons.txt"), l);
    EXPECT_EQ(readFile(dir.file("Fons.txt")),
              "/a/b.jpg\r\n\r\ndup\r\ndup\r\n\xd0\xbf\xd1\x83\xd1\x82\xff\r\n\r\n");
    PictureList back;
    loadListFile(dir.file("Fons.txt"), back);
    ASSERT_EQ(back.size(), l.size());
    for (std::size_t i = 0; i < l.size(); ++i) EXPECT_EQ(back.at(i), l.at(i));
}

TEST(ListFile, SaveThroughASymbolicLinkWritesItsTarget) {
    TempDir dir;
    writeFile(dir.file("real.txt"), "old\r\n");
    ASSERT_EQ(symlink(dir.file("real.txt").c_str(), dir.file("Fons.txt").c_str()), 0);
    saveListFile(dir.file("Fons.txt"), listOf({"new"}));
    EXPECT_EQ(readFile(dir.file("real.txt")), "new\r\n");
    struct stat st;
    ASSERT_EQ(lstat(dir.file("Fons.txt").c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
}

TEST(ListFile, FailedSaveReportsAndLosesNothing) {
    TempDir dir;
    // The folder is not there: nothing can be created.
    const std::string missing = dir.file("gone/Fons.txt");
    EXPECT_EQ(errorOf([&] { saveListFile(missing, listOf({"a"})); }),
              "Cannot create file " + missing);

    // A read-only list file: the plain save refuses it, the exit save leaves it alone.
    const std::string path = dir.file("Fons.txt");
    writeFile(path, "mine\r\n");
    chmod(path.c_str(), 0444);
    EXPECT_EQ(errorOf([&] { saveListFile(path, listOf({"a"})); }), "Cannot create file " + path);
    EXPECT_FALSE(saveListFileAtShutdown(path, listOf({"a"})));
    EXPECT_EQ(readFile(path), "mine\r\n");

    chmod(path.c_str(), 0644);
    EXPECT_TRUE(saveListFileAtShutdown(path, listOf({"a"})));
    EXPECT_EQ(readFile(path), "a\r\n");
}

// List files no one would write by hand: each loads as its lines say, saves back as
// CR LF lines, and does so in well under a second or two.
TEST(ListFile, OddFilesLoadAndSaveQuickly) {
    struct Odd {
        const char* what;
        std::string bytes;
        std::size_t entries;
        std::size_t firstLength;
    };
    const Odd cases[] = {
        {"one 10 MB line", std::string(10 << 20, 'x'), 1, 10u << 20},
        {"only CR bytes", std::string(100000, '\r'), 100000, 0},
        {"a million empty lines", std::string(1000000, '\n'), 1000000, 0},
    };
    TempDir dir;
    const std::string path = dir.file("Fons.txt");
    for (const Odd& c : cases) {
        SCOPED_TRACE(c.what);
        writeFile(path, c.bytes);
        const auto start = std::chrono::steady_clock::now();
        PictureList list;
        loadListFile(path, list);
        ASSERT_EQ(list.size(), c.entries);
        EXPECT_EQ(list.at(0).size(), c.firstLength);
        saveListFile(path, list);
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        EXPECT_LT(seconds, 5.0);
        const std::string saved = readFile(path);
        EXPECT_EQ(saved.size(), c.bytes.size() + (c.entries == 1 ? 2 : c.entries));
        PictureList again;
        loadListFile(path, again);
        EXPECT_EQ(again.size(), c.entries);
    }
}

// A list file that is no regular file (a FIFO, a device, a folder): a report, at once,
// and the list keeps what it held.
TEST(ListFile, ListFileThatIsNoRegularFileIsReportedAtOnce) {
    TempDir dir;
    const std::string fifo = dir.file("Fons.txt");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    for (const std::string& path : {fifo, std::string("/dev/zero"), dir.path()}) {
        SCOPED_TRACE(path);
        const std::string text = testsupport::inChild([&] {
            PictureList list = listOf({"kept"});
            try {
                loadListFile(path, list);
                return std::string("loaded");
            } catch (const PlatformError& e) {
                return std::string(e.what()) + " / " + std::string(list.at(0));
            }
        });
        EXPECT_EQ(text, "Cannot open file " + path + " / kept");
    }
}

namespace {

// Moves the file's modification time by `seconds`, as a later save would.
void shiftModificationTime(const std::string& path, int seconds) {
    struct stat st;
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    timespec times[2] = {st.st_atim, st.st_mtim};
    times[1].tv_sec += seconds;
    ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

// Writes `bytes` under another name and renames it over `path` (a new inode, as most
// editors save).
void replaceByRename(const std::string& path, const std::string& bytes) {
    writeFile(path + ".new", bytes);
    ASSERT_EQ(rename((path + ".new").c_str(), path.c_str()), 0);
}

struct ChangeCase {
    const char* name;
    std::function<void(const std::string& path)> change;  // what happens on disk
    ListFileSave listKept, listEdited;                    // the answer without / with edits
};

}  // namespace

TEST(ListFile, ASaveWritesOnlyOverTheFileItLastReadOrWroteAndAsksWhenBothChanged) {
    const std::vector<ChangeCase> cases = {
        {"nothing happened", [](const std::string&) {}, ListFileSave::Write, ListFileSave::Write},
        {"touched: a later time, the same bytes",
         [](const std::string& p) { shiftModificationTime(p, 5); }, ListFileSave::Write,
         ListFileSave::Write},
        {"saved again with the same bytes under a new inode",
         [](const std::string& p) { replaceByRename(p, "/p/a.jpg\r\n/p/b.bmp\r\n"); },
         ListFileSave::Write, ListFileSave::Write},
        {"a line added in place",
         [](const std::string& p) { writeFile(p, "/p/a.jpg\r\n/p/b.bmp\r\n/p/new.jpg\r\n"); },
         ListFileSave::KeepFile, ListFileSave::Ask},
        {"the same size, another byte, the time moved",
         [](const std::string& p) {
             writeFile(p, "/p/a.jpg\r\n/p/c.bmp\r\n");
             shiftModificationTime(p, 5);
         },
         ListFileSave::KeepFile, ListFileSave::Ask},
        {"replaced by rename", [](const std::string& p) { replaceByRename(p, "/p/z.jpg\r\n"); },
         ListFileSave::KeepFile, ListFileSave::Ask},
        {"deleted", [](const std::string& p) { ASSERT_EQ(unlink(p.c_str()), 0); },
         ListFileSave::Write, ListFileSave::Write},
    };
    for (const ChangeCase& c : cases) {
        SCOPED_TRACE(c.name);
        for (bool viaSave : {false, true}) {
            SCOPED_TRACE(viaSave ? "known from a save" : "known from a load");
            TempDir dir;
            const std::string path = dir.file("Fons.txt");
            ListFileState known;
            PictureList list;
            if (viaSave) {
                saveListFile(path, listOf({"/p/a.jpg", "/p/b.bmp"}), &known);
            } else {
                writeFile(path, "/p/a.jpg\r\n/p/b.bmp\r\n");
                loadListFile(path, list, &known);
                EXPECT_EQ(list.size(), 2u);
            }
            ASSERT_TRUE(known.exists);
            ASSERT_TRUE(known.contentHash.has_value());
            c.change(path);
            EXPECT_EQ(chooseListFileSave(path, known, false), c.listKept);
            EXPECT_EQ(chooseListFileSave(path, known, true), c.listEdited);
        }
    }
}

// A save writes a large list in pieces cut at entries; what it learns of the bytes must
// match the file's bytes read whole, wherever the pieces were cut.
TEST(ListFile, AListOfMegabytesWrittenInPiecesIsKnownByItsBytes) {
    PictureList list;
    for (int i = 0; i < 60000; ++i)
        list.append("/p/" + std::string(static_cast<std::size_t>(i % 97), 'x') + std::to_string(i) +
                    ".jpg");
    TempDir dir;
    const std::string path = dir.file("Fons.txt");
    ListFileState known;
    saveListFile(path, list, &known);
    ASSERT_GT(known.size, 3u << 20);
    shiftModificationTime(path, 5);
    EXPECT_EQ(chooseListFileSave(path, known, false), ListFileSave::Write);
    std::string text = readFile(path);
    text[text.size() / 2 + 1] ^= 1;
    writeFile(path, text);
    shiftModificationTime(path, 10);
    EXPECT_EQ(chooseListFileSave(path, known, false), ListFileSave::KeepFile);
    // Compared piece by piece with the list: the byte in the middle is told, and then
    // the file holding the list is left alone.
    struct stat before {
    }, after{};
    ASSERT_EQ(stat(path.c_str(), &before), 0);
    saveListFile(path, list, &known, KeepIdentical::yes);
    ASSERT_EQ(stat(path.c_str(), &after), 0);
    EXPECT_NE(after.st_ino, before.st_ino);
    saveListFile(path, list, &known, KeepIdentical::yes);
    ASSERT_EQ(stat(path.c_str(), &before), 0);
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(chooseListFileSave(path, known, false), ListFileSave::Write);
}

TEST(ListFile, ASaveWithNothingKnownWritesAndAStampAloneCannotTellATouchFromAnEdit) {
    TempDir dir;
    const std::string path = dir.file("Fons.txt");
    writeFile(path, "/p/a.jpg\r\n");
    EXPECT_EQ(chooseListFileSave(path, std::nullopt, true), ListFileSave::Write);

    // Found at start-up, never read (a list from the monitored folders): no bytes known.
    const ListFileState found = listFileStamp(path);
    EXPECT_FALSE(found.contentHash.has_value());
    EXPECT_EQ(chooseListFileSave(path, found, true), ListFileSave::Write);
    shiftModificationTime(path, 5);
    EXPECT_EQ(chooseListFileSave(path, found, true), ListFileSave::Ask);
    EXPECT_EQ(chooseListFileSave(path, found, false), ListFileSave::KeepFile);

    // No list file at start-up, one written by another program since.
    const ListFileState none = listFileStamp(dir.file("none.txt"));
    EXPECT_FALSE(none.exists);
    writeFile(dir.file("none.txt"), "/p/b.jpg\r\n");
    EXPECT_EQ(chooseListFileSave(dir.file("none.txt"), none, false), ListFileSave::KeepFile);
}
