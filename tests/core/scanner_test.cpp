#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>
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
    hooks.progress = [&](const std::string& c) { r.captions.push_back(c); };
    scanFolder(folder, recursive, hooks);
    return r;
}

std::set<std::string> asSet(std::vector<std::string> v, std::size_t from, std::size_t to) {
    return std::set<std::string>(v.begin() + static_cast<long>(from),
                                 v.begin() + static_cast<long>(to));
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
    ASSERT_EQ(r.entries.size(), 3u);
    EXPECT_EQ(r.entries[0], d + "/a.bmp");
    EXPECT_EQ(asSet(r.entries, 1, 3), (std::set<std::string>{d + "/b.jpg", d + "/C.JPG"}));
    // No events and no progress for a plain scan: only the caption put back.
    EXPECT_EQ(r.captions, std::vector<std::string>{"Murivex v. 5.5"});
}

TEST(Scanner, RecursiveScanAddsSubfoldersAfterTheFolderAndSkipsHiddenOnes) {
    TempDir t;
    makeFolder(t);
    const std::string d = t.path();
    Result r = scan(d, true);
    ASSERT_EQ(r.entries.size(), 4u);
    EXPECT_EQ(r.entries[3], d + "/sub/e.jpg");
    EXPECT_EQ(r.captions.back(), "Murivex v. 5.5");
    // Progress names the folder being listed; the last one ends with the separator.
    ASSERT_GE(r.captions.size(), 2u);
    for (std::size_t i = 0; i + 1 < r.captions.size(); ++i)
        EXPECT_EQ(r.captions[i].rfind("Murivex v. 5.5: searching: " + d + "/", 0), 0u)
            << r.captions[i];
    EXPECT_EQ(r.captions[r.captions.size() - 2], "Murivex v. 5.5: searching: " + d + "/");
}

TEST(Scanner, LinkLoopsMissingFoldersAndTrailingSeparators) {
    TempDir t;
    mkdir(t.file("a").c_str(), 0700);
    writeFile(t.file("a/p.jpg"), "x");
    ASSERT_EQ(symlink(t.path().c_str(), t.file("a/back").c_str()), 0);  // a loop
    Result r = scan(t.path(), true);
    EXPECT_EQ(r.entries, std::vector<std::string>{t.path() + "/a/p.jpg"});

    EXPECT_TRUE(scan(t.file("missing"), true).entries.empty());

    // A folder given with its trailing separator doubles it, as the entry rule says.
    Result twice = scan(t.path() + "/a/", false);
    EXPECT_EQ(twice.entries, std::vector<std::string>{t.path() + "/a//p.jpg"});
}
