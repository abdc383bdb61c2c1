// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <random>
#include <set>

#include "core/scanner.h"
#include "temp_dir.h"

using namespace murivex;
using testsupport::TempDir;
using testsupport::writeFile;

namespace {

struct Result {
    std::vector<std::string> entries;
    std::vector<std::string> captions;
};

Result scan(const std::string& folder, bool recursive) {
    Result r;
    ScanHooks hooks;
    hooks.append = [&](const std::string& e) { r.entries.push_back(e); };
    hooks.progress = [&](const ScanProgress& p) { r.captions.push_back(p.caption()); };
    scanFolder(folder, recursive, hooks);
    return r;
}

// Creates the files in a shuffled order, so that the listing's own order (creation
// order on some file systems, hash order on others) cannot pass for name order.
void writeShuffled(const TempDir& t, std::vector<std::string> names) {
    std::mt19937 rng(7);
    std::shuffle(names.begin(), names.end(), rng);
    for (const auto& n : names) writeFile(t.file(n), "x");
}

// D: a.bmp b.jpg C.JPG d.png x.jpgx .h.jpg fifo.jpg "new\nline.jpg" sub/e.jpg .hid/f.jpg
void makeFolder(const TempDir& t) {
    for (const char* f : {"a.bmp", "b.jpg", "C.JPG", "d.png", "x.jpgx", ".h.jpg", "new\nline.jpg"})
        writeFile(t.file(f), "x");
    mkfifo(t.file("fifo.jpg").c_str(), 0600);
    mkdir(t.file("sub").c_str(), 0700);
    writeFile(t.file("sub/e.jpg"), "x");
    mkdir(t.file(".hid").c_str(), 0700);
    writeFile(t.file(".hid/f.jpg"), "x");
}

}  // namespace

TEST(Scanner, BitmapsThenJpegsOfTheFolderOnly) {
    TempDir t;
    makeFolder(t);
    const std::string d = t.path();
    Result r = scan(d, false);
    EXPECT_EQ(r.entries, (std::vector<std::string>{d + "/a.bmp", d + "/b.jpg", d + "/C.JPG"}));
    // No events and no progress for a plain scan: only the caption put back.
    EXPECT_TRUE(r.captions.empty());
}

TEST(Scanner, RecursiveScanAddsSubfoldersAfterTheFolderAndSkipsHiddenOnes) {
    TempDir t;
    makeFolder(t);
    const std::string d = t.path();
    Result r = scan(d, true);
    ASSERT_EQ(r.entries.size(), 4u);
    EXPECT_EQ(r.entries[3], d + "/sub/e.jpg");
    // Progress names the folder being listed; the last one ends with the separator.
    ASSERT_GE(r.captions.size(), 1u);
    for (const auto& c : r.captions)
        EXPECT_EQ(c.rfind("Murivex v. 5.5: searching: " + d + "/", 0), 0u) << c;
    EXPECT_EQ(r.captions.back(), "Murivex v. 5.5: searching: " + d + "/");
}

TEST(Scanner, LinkLoopsMissingFoldersAndTrailingSeparators) {
    TempDir t;
    mkdir(t.file("a").c_str(), 0700);
    writeFile(t.file("a/p.jpg"), "x");
    ASSERT_EQ(symlink(t.path().c_str(), t.file("a/back").c_str()), 0);  // a loop
    Result r = scan(t.path(), true);
    EXPECT_EQ(r.entries, std::vector<std::string>{t.path() + "/a/p.jpg"});

    EXPECT_TRUE(scan(t.file("missing"), true).entries.empty());

    // A line break in a folder's name would split every entry under it in the list file.
    mkdir(t.file("a/two\nlines").c_str(), 0700);
    writeFile(t.file("a/two\nlines/q.jpg"), "x");
    EXPECT_EQ(scan(t.path(), true).entries, std::vector<std::string>{t.path() + "/a/p.jpg"});

    // A folder given with its trailing separator doubles it, as the entry rule says.
    Result twice = scan(t.path() + "/a/", false);
    EXPECT_EQ(twice.entries, std::vector<std::string>{t.path() + "/a//p.jpg"});
}

TEST(ScannerOrder, CameraFolderComesInNameOrderWhateverTheListingOrder) {
    TempDir t;
    std::vector<std::string> names, expected;
    for (int i = 1; i <= 500; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "IMG_%04d.%s", i, i % 3 ? "jpg" : "JPG");
        names.push_back(name);
        expected.push_back(t.path() + "/" + name);
    }
    names.push_back("Scan 2.bmp");
    names.push_back("scan 1.BMP");
    writeShuffled(t, names);
    expected.insert(expected.begin(), {t.path() + "/scan 1.BMP", t.path() + "/Scan 2.bmp"});
    EXPECT_EQ(scan(t.path(), false).entries, expected);
}

TEST(ScannerOrder, LettersWithoutCaseThenBytesAndNamesThatAreNotUtf8KeptAsTheyAre) {
    TempDir t;
    // The order: ASCII letters compare as upper case ("_" comes after "Z"), names equal
    // that way by their bytes ("A" before "a"), every other byte by its value (UTF-8 and
    // Latin-1 bytes after ASCII).
    const std::vector<std::string> ordered = {"!.jpg",
                                              "10.jpg",
                                              "9.jpg",
                                              "A.jpg",
                                              "a.jpg",
                                              "a.jpg.jpg",
                                              "ab.jpg",
                                              "B.jpg",
                                              "Z.jpg",
                                              "_under.jpg",
                                              "~tilde.jpg",
                                              "\xc3\xa9t\xc3\xa9.jpg" /* été */,
                                              "\xe9t\xe9.jpg" /* Latin-1 */,
                                              "\xff.jpg"};
    writeShuffled(t, ordered);
    std::vector<std::string> expected;
    for (const auto& n : ordered) expected.push_back(t.path() + "/" + n);
    EXPECT_EQ(scan(t.path(), false).entries, expected);
}

TEST(ScannerOrder, SubfoldersAreScannedInNameOrderAndCaptionsFollowIt) {
    TempDir t;
    std::vector<std::string> folders = {
        "2021", "Alps", "beach", "Beach", "city", "\xd0\x97\xd0\xb8\xd0\xbc\xd0\xb0" /* Зима */};
    std::mt19937 rng(3);
    std::vector<std::string> shuffled = folders;
    std::shuffle(shuffled.begin(), shuffled.end(), rng);
    for (const auto& f : shuffled) {
        mkdir(t.file(f).c_str(), 0700);
        writeFile(t.file(f + "/p.jpg"), "x");
    }
    writeFile(t.file("top.jpg"), "x");
    writeFile(t.file("notes.txt"), "x");
    Result r = scan(t.path(), true);
    std::vector<std::string> expected = {t.path() + "/top.jpg"};
    for (const auto& f :
         {"2021", "Alps", "Beach", "beach", "city", "\xd0\x97\xd0\xb8\xd0\xbc\xd0\xb0"})
        expected.push_back(t.path() + "/" + f + "/p.jpg");
    EXPECT_EQ(r.entries, expected);

    // Each caption names the entry reached next in the same order, the last one none.
    std::vector<std::string> topCaptions;
    const std::string prefix = "Murivex v. 5.5: searching: " + t.path() + "/";
    for (const auto& c : r.captions)
        if (c.rfind(prefix, 0) == 0 && c.find('/', prefix.size()) == std::string::npos)
            topCaptions.push_back(c.substr(prefix.size()));
    EXPECT_EQ(topCaptions,
              (std::vector<std::string>{"Alps", "Beach", "beach", "city", "notes.txt", "top.jpg",
                                        "\xd0\x97\xd0\xb8\xd0\xbc\xd0\xb0", ""}));
}

TEST(Scanner, LinksAreFollowedAndDanglingOnesSkipped) {
    TempDir t, other;
    writeFile(other.file("real.jpg"), "x");
    mkdir(other.file("album").c_str(), 0700);
    writeFile(other.file("album/in.jpg"), "x");
    ASSERT_EQ(symlink(other.file("real.jpg").c_str(), t.file("link.jpg").c_str()), 0);
    ASSERT_EQ(symlink(other.file("album").c_str(), t.file("album link").c_str()), 0);
    ASSERT_EQ(symlink(t.file("gone.jpg").c_str(), t.file("dead.jpg").c_str()), 0);
    ASSERT_EQ(symlink(other.file("album").c_str(), t.file("folder.jpg").c_str()), 0);
    EXPECT_EQ(scan(t.path(), false).entries, std::vector<std::string>{t.file("link.jpg")});
    EXPECT_EQ(scan(t.path(), true).entries,
              (std::vector<std::string>{t.file("link.jpg"), t.file("album link/in.jpg"),
                                        t.file("folder.jpg/in.jpg")}));
}

// A deep and wide tree comes out as the folder-by-folder scan gives it, a scan stopped
// early gives a prefix of it and returns at once, and a tree changed during the scan (a folder
// ahead removed, another added) ends the scan normally, with every folder it did not touch found
// once (what was removed or added meanwhile may or may not be seen, as with any scan of a changing
// tree).
TEST(Scanner, DeepTreesStoppedScansAndTreesChangedMidScan) {
    TempDir t;
    std::vector<std::string> all;
    // 6 x 6 x 6 folders, two pictures each, and a loop back to the top.
    for (int a = 0; a < 6; ++a)
        for (int b = 0; b < 6; ++b)
            for (int c = 0; c < 6; ++c) {
                const std::string f =
                    "f" + std::to_string(a) + "/g" + std::to_string(b) + "/h" + std::to_string(c);
                ASSERT_EQ(system(("mkdir -p '" + t.file(f) + "'").c_str()), 0);
                writeFile(t.file(f + "/1.jpg"), "x");
                writeFile(t.file(f + "/2.bmp"), "x");
            }
    ASSERT_EQ(symlink(t.path().c_str(), t.file("f3/back").c_str()), 0);

    // The reference: each folder scanned on its own, subfolders added in their order.
    std::function<void(const std::string&)> reference = [&](const std::string& folder) {
        for (const auto& e : scan(folder, false).entries) all.push_back(e);
        std::vector<std::string> subs;
        for (int i = 0; i < 6; ++i) {
            const std::string prefix = folder == t.path()                     ? "/f"
                                       : folder.size() == t.path().size() + 3 ? "/g"
                                       : folder.size() == t.path().size() + 6 ? "/h"
                                                                              : "";
            if (!prefix.empty()) subs.push_back(folder + prefix + std::to_string(i));
        }
        for (const auto& s : subs) reference(s);
    };
    reference(t.path());
    ASSERT_EQ(all.size(), 6u * 6 * 6 * 2);
    EXPECT_EQ(scan(t.path(), true).entries, all);

    for (std::size_t stopAfter : {std::size_t(1), std::size_t(7), std::size_t(150)}) {
        std::vector<std::string> got;
        std::size_t calls = 0;
        ScanHooks hooks;
        hooks.append = [&](const std::string& e) { got.push_back(e); };
        hooks.progress = [&](const ScanProgress&) { ++calls; };
        hooks.stop = [&] { return calls >= stopAfter; };
        scanFolder(t.path(), true, hooks);
        ASSERT_LT(got.size(), all.size());
        EXPECT_TRUE(std::equal(got.begin(), got.end(), all.begin())) << stopAfter;
    }

    std::vector<std::string> got;
    bool changed = false;
    ScanHooks hooks;
    hooks.append = [&](const std::string& e) { got.push_back(e); };
    hooks.progress = [&](const ScanProgress& p) {
        if (changed || p.folder.find("/f1/") == std::string_view::npos) return;
        changed = true;
        ASSERT_EQ(system(("rm -rf '" + t.file("f4") + "'").c_str()), 0);
        ASSERT_EQ(system(("mkdir -p '" + t.file("f5/g9") + "'").c_str()), 0);
        writeFile(t.file("f5/g9/new.jpg"), "x");
    };
    scanFolder(t.path(), true, hooks);
    ASSERT_TRUE(changed);
    for (const auto& e : all) {
        const bool removed = e.find("/f4/") != std::string::npos;
        const auto n = std::count(got.begin(), got.end(), e);
        if (removed)
            EXPECT_LE(n, 1) << e;
        else
            EXPECT_EQ(n, 1) << e;
    }
    EXPECT_LE(std::count(got.begin(), got.end(), t.file("f5/g9/new.jpg")), 1);
}

// Every format's extension in mixed case, with names chosen so that the groups' order
// differs from the name order ("0first.png" sorts before every bitmap).
TEST(ScannerAllFormats, BitmapsThenTheJpegGroupThenEveryOtherFormatEachInNameOrder) {
    TempDir t;
    writeShuffled(t,
                  {"0first.png", "a.bmp",  "B.BMP",     "c.jpg",  "D.JPEG",      "e.jpe",
                   "f.JFIF",     "g.Png",  "H.WEBP",    "i.gif",  "j.tif",       "k.TIFF",
                   "l.svg",      "m.svgz", "n.avif",    "o.HEIC", "p.heif",      "q.jxl",
                   "notes.txt",  "r.jpgx", "s.png.txt", "noext",  ".hidden.png", ".hidden.jpeg"});
    mkfifo(t.file("pipe.webp").c_str(), 0600);
    mkdir(t.file("dir.png").c_str(), 0700);  // a folder is never a picture
    writeFile(t.file("dir.png/z.gif"), "x");
    mkdir(t.file("sub").c_str(), 0700);
    writeFile(t.file("sub/s.png"), "x");
    writeFile(t.file("sub/t.jpeg"), "x");
    writeFile(t.file("sub/u.JPG"), "x");
    mkdir(t.file(".hid").c_str(), 0700);
    writeFile(t.file(".hid/v.png"), "x");

    auto paths = [&](std::vector<std::string> names) {
        for (auto& n : names) n = t.file(n);
        return names;
    };
    struct Case {
        bool recursive, allFormats;
        std::vector<std::string> expected;
    };
    const Case cases[] = {
        // Off: exactly the classic scan, whatever else lies there.
        {false, false, paths({"a.bmp", "B.BMP", "c.jpg"})},
        {true, false, paths({"a.bmp", "B.BMP", "c.jpg", "sub/u.JPG"})},
        {false, true,
         paths({"a.bmp", "B.BMP", "c.jpg", "D.JPEG", "e.jpe", "f.JFIF", "0first.png", "g.Png",
                "H.WEBP", "i.gif", "j.tif", "k.TIFF", "l.svg", "m.svgz", "n.avif", "o.HEIC",
                "p.heif", "q.jxl"})},
        {true, true,
         paths({"a.bmp",         "B.BMP",      "c.jpg",     "D.JPEG",   "e.jpe",  "f.JFIF",
                "0first.png",    "g.Png",      "H.WEBP",    "i.gif",    "j.tif",  "k.TIFF",
                "l.svg",         "m.svgz",     "n.avif",    "o.HEIC",   "p.heif", "q.jxl",
                "dir.png/z.gif", "sub/t.jpeg", "sub/u.JPG", "sub/s.png"})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.recursive ? "recursive" : "flat") +
                     (c.allFormats ? ", all formats" : ", classic"));
        std::vector<std::string> entries;
        ScanHooks hooks;
        hooks.append = [&](const std::string& e) { entries.push_back(e); };
        scanFolder(t.path(), c.recursive, hooks, c.allFormats);
        EXPECT_EQ(entries, c.expected);
    }
}
