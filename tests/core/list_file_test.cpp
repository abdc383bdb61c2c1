// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <functional>

#include "core/list_file.h"
#include "hostile.h"
#include "log_capture.h"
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
        saveListFile(path, list, &state);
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
    EXPECT_EQ(errorOf([&] { saveListFile(path, listOf({"a"})); }), "Cannot create file " + path);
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
    saveListFile(path, list, &known);
    ASSERT_EQ(stat(path.c_str(), &after), 0);
    EXPECT_NE(after.st_ino, before.st_ino);
    saveListFile(path, list, &known);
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

namespace {

// 1,000 entries, the 11th followed by a NUL byte and the rest of its line: what a reading
// that stops at the NUL cannot take.
std::string listWithANulInEntry11() {
    std::string text;
    for (int i = 0; i < 1000; ++i) {
        text += "/pics/" + std::to_string(i) + ".jpg";
        if (i == 10) text += std::string(1, '\0') + "-tail";
        text += "\r\n";
    }
    return text;
}

std::string logged(const testsupport::LogCapture& log) {
    std::string all;
    for (const auto& line : log.lines()) all += line.category + ": " + line.text + "\n";
    return all;
}

struct stat statOf(const std::string& path) {
    struct stat st {};
    EXPECT_EQ(lstat(path.c_str(), &st), 0) << path;
    return st;
}

}  // namespace

// The reading stops at the NUL; what it knows of the file says so, and a save then keeps
// the file unless the list changed, when the user is asked. Once the file is gone, or
// rewritten by the user's choice, saving is as always.
TEST(ListFile, AFileWithBytesAfterANulIsNeverOverwrittenWithoutAWord) {
    TempDir dir;
    const std::string path = dir.file("Fons.txt");
    const std::string text = listWithANulInEntry11();
    writeFile(path, text);
    testsupport::LogCapture log;
    PictureList list;
    ListFileState known;
    loadListFile(path, list, &known);
    ASSERT_EQ(list.size(), 11u);
    EXPECT_EQ(list.at(10), "/pics/10.jpg");
    const std::size_t nul = text.find('\0');
    ASSERT_TRUE(known.nulOffset.has_value());
    EXPECT_EQ(*known.nulOffset, nul);
    const std::string why = logged(log);
    EXPECT_NE(
        why.find("murivex.list: " + path + " holds a NUL byte at offset " + std::to_string(nul)),
        std::string::npos)
        << why;
    EXPECT_NE(why.find("the " + std::to_string(text.size() - nul) + " bytes from it on"),
              std::string::npos)
        << why;

    EXPECT_EQ(chooseListFileSave(path, known, false), ListFileSave::KeepFile);
    EXPECT_EQ(chooseListFileSave(path, known, true), ListFileSave::Ask);
    EXPECT_FALSE(listFileIsAsKnown(path, known));
    EXPECT_TRUE(listFileHoldsMoreThan(path, list));
    EXPECT_EQ(readFile(path), text);

    // A file without a NUL gives no offset and is written over as before.
    writeFile(path, "/pics/a.jpg\r\n");
    loadListFile(path, list, &known);
    EXPECT_FALSE(known.nulOffset.has_value());
    EXPECT_EQ(chooseListFileSave(path, known, true), ListFileSave::Write);
    EXPECT_TRUE(listFileIsAsKnown(path, known));
}

// A list file that is, or names through a link, anything but a regular file is never
// replaced: the save is refused as any file that cannot be created, and the log says what
// is there. A link to a regular file is written through (SaveThroughASymbolicLink...).
TEST(ListFile, ASaveNeverReplacesWhatIsNoRegularFile) {
    TempDir dir;
    ASSERT_EQ(mkfifo(dir.file("fifo").c_str(), 0600), 0);
    ASSERT_EQ(mkdir(dir.file("folder").c_str(), 0700), 0);
    struct Case {
        const char* name;
        std::string linkTo;  // empty: Fons.txt is the node itself
        std::function<void(const std::string&)> make;
        const char* cause;
        mode_t type;  // what Fons.txt, or what it names, stays
    };
    const Case cases[] = {
        {"a link to a FIFO", dir.file("fifo"), nullptr, "it is a symbolic link to", S_IFIFO},
        {"a link to a folder", dir.file("folder"), nullptr, "it is a symbolic link to", S_IFDIR},
        {"a link to nothing", dir.file("none"), nullptr, "it is a symbolic link to nothing", 0},
        {"a FIFO", "", [](const std::string& p) { ASSERT_EQ(mkfifo(p.c_str(), 0600), 0); },
         "it is a FIFO", S_IFIFO},
        {"a folder", "", [](const std::string& p) { ASSERT_EQ(mkdir(p.c_str(), 0700), 0); },
         "it is a folder", S_IFDIR},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir here;
        const std::string path = here.file("Fons.txt");
        if (c.make)
            c.make(path);
        else
            ASSERT_EQ(symlink(c.linkTo.c_str(), path.c_str()), 0);
        testsupport::LogCapture log;
        EXPECT_EQ(errorOf([&] { saveListFile(path, listOf({"/p/a.jpg"})); }),
                  "Cannot create file " + path);
        EXPECT_NE(logged(log).find("Cannot create file " + path + ": " + c.cause),
                  std::string::npos)
            << logged(log);
        if (c.make) {
            EXPECT_EQ(statOf(path).st_mode & S_IFMT, c.type);
        } else {
            EXPECT_TRUE(S_ISLNK(statOf(path).st_mode));
            if (c.type) {
                EXPECT_EQ(statOf(c.linkTo).st_mode & S_IFMT, c.type);
            } else {
                EXPECT_FALSE(testsupport::fileExists(c.linkTo));
            }
        }
        EXPECT_EQ(folderNames(here.path()), std::vector<std::string>{"Fons.txt"});
    }
}

// A device node, as root can make one (here /dev/zero's numbers, in the test's own
// folder): linked to, or named Fons.txt itself, it stays a device.
TEST(ListFile, ADeviceNodeStaysADevice) {
    TempDir dir;
    const std::string device = dir.file("zero");
    if (mknod(device.c_str(), S_IFCHR | 0666, makedev(1, 5)) != 0)
        GTEST_SKIP() << "mknod is not permitted here (" << std::strerror(errno)
                     << "): the device cases need root";
    const std::string link = dir.file("Fons.txt");
    ASSERT_EQ(symlink(device.c_str(), link.c_str()), 0);
    for (const std::string& path : {link, device}) {
        SCOPED_TRACE(path);
        testsupport::LogCapture log;
        EXPECT_EQ(errorOf([&] {
                      saveListFile(path, listOf({"/p/a.jpg", "/p/b.jpg"}));
                  }),
                  "Cannot create file " + path);
        EXPECT_NE(logged(log).find("a character device"), std::string::npos) << logged(log);
        EXPECT_TRUE(S_ISCHR(statOf(device).st_mode));
        EXPECT_EQ(statOf(device).st_rdev, makedev(1, 5));
    }
    EXPECT_TRUE(S_ISLNK(statOf(link).st_mode));
}

// Every refused save says in the log what failed and why (errno), the message stays
// "Cannot create file <path>".
TEST(ListFile, ARefusedSaveLogsTheStepAndTheCause) {
    TempDir dir;
    const std::string missing = dir.file("gone/Fons.txt");
    const std::string readOnly = dir.file("Fons.txt");
    writeFile(readOnly, "mine\r\n");
    chmod(readOnly.c_str(), 0444);
    struct Case {
        std::string path;
        std::string cause;
    };
    for (const Case& c : {Case{missing, "could not create a temporary file in " + dir.file("gone") +
                                            ": No such file or directory"},
                          Case{readOnly, "it is read-only"}}) {
        SCOPED_TRACE(c.path);
        testsupport::LogCapture log;
        EXPECT_EQ(errorOf([&] { saveListFile(c.path, listOf({"a"})); }),
                  "Cannot create file " + c.path);
        EXPECT_EQ(log.warnings("murivex.list"),
                  std::vector<std::string>{"Cannot create file " + c.path + ": " + c.cause});
    }
    // A write that fails half-way (a file-size limit, as a full disk): the step and errno.
    chmod(readOnly.c_str(), 0644);
    const std::string text = testsupport::inChild([&] {
        signal(SIGXFSZ, SIG_IGN);
        rlimit limit{4096, 4096};
        setrlimit(RLIMIT_FSIZE, &limit);
        PictureList big;
        for (int i = 0; i < 1000; ++i) big.append("/pics/" + std::to_string(i) + ".jpg");
        testsupport::LogCapture log;
        try {
            saveListFile(readOnly, big);
        } catch (const PlatformError& e) {
            return std::string(e.what()) + " | " + logged(log);
        }
        return std::string("saved");
    });
    EXPECT_NE(text.find("Cannot create file " + readOnly + " | murivex.list: Cannot create file " +
                        readOnly + ": could not write the temporary file: File too large"),
              std::string::npos)
        << text;
    EXPECT_EQ(readFile(readOnly), "mine\r\n");
}

// Every save of a list the file already holds leaves the file as it is: the same inode,
// the same modification time, nothing written.
TEST(ListFile, AListTheFileHoldsIsNeverWrittenAgain) {
    TempDir dir;
    const std::string path = dir.file("Fons.txt");
    writeFile(path, "/p/a.jpg\r\n\r\n/p/b.bmp\r\n");
    PictureList list;
    ListFileState known;
    loadListFile(path, list, &known);
    const struct stat before = statOf(path);
    saveListFile(path, list);
    EXPECT_TRUE(saveListFileAtShutdown(path, list));
    const struct stat after = statOf(path);
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
    EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
    list.append("/p/c.jpg");
    saveListFile(path, list);
    EXPECT_NE(statOf(path).st_ino, before.st_ino);
}

TEST(ListFile, WhatASaveWouldDropIsToldEntryByEntry) {
    using namespace std::string_literals;
    TempDir dir;
    const std::string path = dir.file("Fons.txt");
    struct Case {
        std::string onDisk;
        std::initializer_list<const char*> list;
        bool drops;
    };
    const Case cases[] = {
        {"/a\r\n/b\r\n", {"/a"}, true},
        {"/a\r\n/b\r\n", {"/b", "/a", "/c"}, false},  // reordered and grown: nothing lost
        {"/a\r\n\r\n/b\r\n", {"/a", "/b"}, false},    // an empty line is no entry to keep
        {"/a\r\n/b\0/c\r\n"s, {"/a", "/b"}, true},    // bytes after a NUL
        {"", {}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.onDisk);
        writeFile(path, c.onDisk);
        PictureList list;
        for (const char* e : c.list) list.append(e);
        EXPECT_EQ(listFileHoldsMoreThan(path, list), c.drops);
    }
    EXPECT_FALSE(listFileHoldsMoreThan(dir.file("none.txt"), listOf({"/a"})));
}

// Copies kept in the state folder: the folder made private, each copy the bytes it was
// given, the newest ten of each kind kept, the two kinds counted apart.
TEST(ListFile, CopiesAreKeptDatedAndTheNewestTenStay) {
    TempDir state;
    const std::string folder = state.file("murivex");
    TempDir dir;
    const std::string path = dir.file("Fons.txt");
    const std::string unsaved = keepUnsavedList(folder, listOf({"/p/u.jpg"}));
    ASSERT_FALSE(unsaved.empty());
    EXPECT_EQ(readFile(unsaved), "/p/u.jpg\r\n");
    EXPECT_EQ(testsupport::fileMode(folder), 0700u);
    std::vector<std::string> copies;
    for (int i = 0; i < 12; ++i) {
        writeFile(path, "/p/" + std::to_string(i) + ".jpg\r\n");
        copies.push_back(keepListFileCopy(folder, path));
        ASSERT_FALSE(copies.back().empty());
        SCOPED_TRACE(testing::PrintToString(folderNames(folder)));
        EXPECT_EQ(readFile(copies.back()), "/p/" + std::to_string(i) + ".jpg\r\n");
    }
    const std::string name = copies.back().substr(folder.size() + 1);
    EXPECT_TRUE(name.starts_with("Fons-") && name.ends_with(".txt")) << name;
    EXPECT_EQ(name.find("unsaved"), std::string::npos);
    std::vector<std::string> expected(copies.begin() + 2, copies.end());
    expected.push_back(unsaved);
    for (std::string& e : expected) e = e.substr(folder.size() + 1);
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(folderNames(folder), expected);
}
