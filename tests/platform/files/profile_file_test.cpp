// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>
#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/files/profile_file.h"
#include "support/env_guard.h"
#include "support/temp_dir.h"

using murivex::profile::readString;
using murivex::profile::resolveBareName;
using murivex::profile::writeString;
using testsupport::EnvGuard;
using testsupport::Immutable;
using testsupport::listFolder;
using testsupport::readFile;
using testsupport::TempDir;
using testsupport::writeFile;
using Names = std::vector<std::string>;

namespace {

// Checks reading and writing of keys in INI settings files, where most tests put exact bytes in a
// file of a temporary folder, make the call and compare the returned value or the whole file
// afterwards. Table rows pin down the text rules: how lines, quotes, comments and same-named
// sections are treated, and where a new line goes. The tests after them turn to the file system:
// folders, permission bits, links and refused writes, which must leave the old bytes in place. The
// last ones cover the folder chosen for a bare file name and very large or damaged files.
struct ReadCase {
    const char* what;
    std::string file;
    std::string section;
    std::string key;
    // No value at all means the key was not found, which differs from an empty string: "k=" in the
    // section expects "", while a line "k" without "=" expects nothing.
    std::optional<std::string> expected;
};

// The rows also fix the order of the steps on a value: blanks are trimmed first, then one matching
// pair of quotes comes off, and only then is the text cut. That is why 2047 characters inside
// quotes, 2049 in the file, still come back whole.
TEST(ProfileRead, TableOfCases) {
    // The two lengths stand on either side of the limit: 2047 is the longest value a read returns,
    // and 3000 must come back as its first 2047 characters.
    const std::string x2047(2047, 'x');
    const std::string y3000(3000, 'y');
    const ReadCase cases[] = {
        {"names ignore case", "[MySection]\r\nMyKey=v\r\n", "mysection", "MYKEY", "v"},
        {"blanks around key, = and value", "[S]\n \t key \t = \t a  b \t \n", "S", "key", "a  b"},
        {"indented section header", "  \t[S]\nk=1\n", "S", "k", "1"},
        {"blanks inside brackets", "[ S ]\nk=1\n", "S", "k", "1"},
        {"double quotes removed", "[S]\nk=  \"  a b  \"  \n", "S", "k", "  a b  "},
        {"single quotes removed", "[S]\nk='x'\n", "S", "k", "x"},
        {"only one pair of quotes", "[S]\nk=\"\"x\"\"\n", "S", "k", "\"x\""},
        {"mismatched quotes kept", "[S]\nk=\"x'\n", "S", "k", "\"x'"},
        {"lone quote kept", "[S]\nk=\"\n", "S", "k", "\""},
        {"quote only at one end kept", "[S]\nk=\"abc\n", "S", "k", "\"abc"},
        {"empty value", "[S]\nk=\n", "S", "k", ""},
        {"blank value", "[S]\nk= \t \n", "S", "k", ""},
        {"empty quoted value", "[S]\nk=\"\"\n", "S", "k", ""},
        {"value holding =", "[S]\nk=a=b\n", "S", "k", "a=b"},
        {"missing key", "[S]\nk=1\n", "S", "j", std::nullopt},
        {"missing section", "[S]\nk=1\n", "T", "k", std::nullopt},
        {"key of the next section", "[S]\n[T]\nk=1\n", "S", "k", std::nullopt},
        {"key before any section", "k=1\n[S]\n", "S", "k", std::nullopt},
        {"line without = is no key", "[S]\nk\n", "S", "k", std::nullopt},
        {"first of two same-named keys", "[S]\nk=1\nK=2\n", "S", "k", "1"},
        {"first of two same-named sections", "[S]\na=1\n[T]\nb=2\n[s]\na=3\nc=4\n", "S", "a", "1"},
        {"second same-named section not searched", "[S]\na=1\n[T]\n[s]\nc=4\n", "S", "c",
         std::nullopt},
        {"semicolon comment", "[S]\n;k=1\n", "S", "k", std::nullopt},
        {"indented semicolon comment", "[S]\n \t;k=1\n", "S", "k", std::nullopt},
        {"hash is no comment", "[S]\n#k=1\n", "S", "#k", "1"},
        {"semicolon inside a value kept", "[S]\nk=a ; b\n", "S", "k", "a ; b"},
        {"commented header hides nothing", "[S]\n;[T]\nk=1\n", "S", "k", "1"},
        {"CR line ends", "[S]\rk=1\r[T]\rk=2", "T", "k", "2"},
        {"LF line ends", "[S]\nk=1\n[T]\nk=2", "T", "k", "2"},
        {"CR LF line ends, no stray CR", "[S]\r\nk=1\r\n[T]\r\nk=2\r\n", "S", "k", "1"},
        {"mixed line ends", "[S]\r\na=1\nb=2\rc=3", "S", "b", "2"},
        {"mixed line ends, last line", "[S]\r\na=1\nb=2\rc=3", "S", "c", "3"},
        {"LF CR is two line breaks", "[S]\n\rk=1\n\r", "S", "k", "1"},
        {"2047 characters kept whole", "[S]\nk=" + x2047 + "\n", "S", "k", x2047},
        {"longer value cut to 2047", "[S]\nk=" + y3000 + "\n", "S", "k", y3000.substr(0, 2047)},
        {"quotes removed before the cut", "[S]\nk=\"" + x2047 + "\"\n", "S", "k", x2047},
        {"empty file", "", "S", "k", std::nullopt},
    };
    // The rows share one path, so each read has to look at the file as it is now; contents
    // remembered from the row before would give wrong answers.
    TempDir dir;
    const std::string path = dir.file("t.INI");
    for (const auto& c : cases) {
        writeFile(path, c.file);
        EXPECT_EQ(readString(path, c.section, c.key), c.expected) << c.what;
    }
}

// A missing file, or a missing folder above it, gives the same answer as a missing key, so a
// caller needs no check of its own before the first read.
TEST(ProfileRead, MissingFileGivesNothing) {
    TempDir dir;
    EXPECT_EQ(readString(dir.file("none.INI"), "S", "k"), std::nullopt);
    EXPECT_EQ(readString(dir.file("no/such/folder.INI"), "S", "k"), std::nullopt);
}

// Both texts are whole files, so a row shows the changed line and also that its neighbours kept
// their bytes.
struct WriteCase {
    const char* what;
    std::string before;
    std::string section;
    std::string key;
    std::string value;
    std::string after;
};

// A line the writer produces ends in CR LF even among LF or CR lines, and other lines keep their
// own ends. A new key goes right after the section's last real key: adding c to
// "[A]\na=1\n;z=9\nb=2\n\n" puts it below b=2 and above the blank line. If the line before has no
// break, one is added first, so "[A]\na=1" does not run together with the new key.
TEST(ProfileWrite, TableOfCases) {
    const WriteCase cases[] = {
        {"replace in place, others byte for byte",
         "; top comment\n[Main]\r\n  Key = old value \n# other\n\n[Other]\rx=1\r", "MAIN", "KEY",
         "new", "; top comment\n[Main]\r\nKey=new\r\n# other\n\n[Other]\rx=1\r"},
        {"replace keeps stored spelling", "[Dirs]\nselfiledlgdir=a\n", "DIRS", "SelFileDlgDir", "b",
         "[Dirs]\nselfiledlgdir=b\r\n"},
        {"replace last line without a break", "[S]\nk=1", "S", "k", "2", "[S]\nk=2\r\n"},
        {"replace the first of duplicates", "[S]\nk=1\nk=2\n", "S", "k", "3", "[S]\nk=3\r\nk=2\n"},
        {"new key after the last key, before comments and blanks",
         "[A]\r\na=1\r\n; note\r\n\r\n[B]\r\nb=2\r\n", "A", "c", "3",
         "[A]\r\na=1\r\nc=3\r\n; note\r\n\r\n[B]\r\nb=2\r\n"},
        {"new key after a commented key", "[A]\na=1\n;z=9\nb=2\n\n", "a", "c", "3",
         "[A]\na=1\n;z=9\nb=2\nc=3\r\n\n"},
        {"new key in a section without keys", "[A]\n; c\n[B]\n", "A", "k", "v",
         "[A]\nk=v\r\n; c\n[B]\n"},
        {"new key after a last line without a break", "[A]\na=1", "A", "b", "2",
         "[A]\na=1\r\nb=2\r\n"},
        {"new key after a header without a break", "[A]", "A", "b", "2", "[A]\r\nb=2\r\n"},
        {"new key goes to the first of two same-named sections", "[S]\na=1\n[S]\nb=2\n", "s", "b",
         "3", "[S]\na=1\nb=3\r\n[S]\nb=2\n"},
        {"new section at the end", "[A]\na=1\n", "New", "k", "v", "[A]\na=1\n[New]\r\nk=v\r\n"},
        {"new section after trailing blank lines", "[A]\na=1\n\n", "B", "k", "v",
         "[A]\na=1\n\n[B]\r\nk=v\r\n"},
        {"new section, file without a final break", "[A]\na=1", "B", "k", "v",
         "[A]\na=1\r\n[B]\r\nk=v\r\n"},
        {"new section, file ending in CR", "[A]\ra=1\r", "B", "k", "v", "[A]\ra=1\r[B]\r\nk=v\r\n"},
        {"new section in an empty file", "", "S", "k", "v", "[S]\r\nk=v\r\n"},
        {"a commented section does not count", ";[S]\n", "S", "k", "v", ";[S]\n[S]\r\nk=v\r\n"},
        {"value stored as given", "[S]\n", "S", "k", "\"q\" ; x=y", "[S]\nk=\"q\" ; x=y\r\n"},
        {"value the reader would trim goes inside quotes", "[S]\n", "S", "k", "  \"q\" ; x=y  ",
         "[S]\nk=\"  \"q\" ; x=y  \"\r\n"},
        {"quoted value gets one more pair", "[S]\n", "S", "k", "'a'", "[S]\nk=\"'a'\"\r\n"},
        {"empty value", "[S]\nk=1\n", "S", "k", "", "[S]\nk=\r\n"},
    };
    TempDir dir;
    const std::string path = dir.file("t.INI");
    for (const auto& c : cases) {
        writeFile(path, c.before);
        // A refused write ends the table here, because the file comparison after it would mean
        // nothing; a wrong text below is only recorded, and the next row still runs.
        ASSERT_TRUE(writeString(path, c.section, c.key, c.value)) << c.what;
        // The raw bytes are compared and not a parsed value, since a read would not notice a lost
        // comment or a changed line end.
        EXPECT_EQ(readFile(path), c.after) << c.what;
    }
}

// Several keys in one replacement come out as the same keys written one by one, and a
// write that changes nothing leaves the file itself alone (same inode, same time).
TEST(ProfileWrite, SeveralKeysAtOnceAndUnchangedFiles) {
    // The order matters for keys the section lacks. With only Top=5 stored, Left is added below
    // it, Top is then replaced where it stands, and Width and Height follow, giving Top, Left,
    // Width, Height ahead of the "; c" line.
    const murivex::profile::KeyValue keys[] = {
        {"Left", "10"}, {"Top", "-20"}, {"Width", "800"}, {"Height", "600"}};
    // The starting files cover an empty file, a missing section after a line without a break, a
    // section holding one of the keys, and one holding all four in another order and spelling.
    const char* befores[] = {"", "[A]\na=1", "[Form1_poz]\r\nTop=5\r\n; c\r\n[B]\r\nb=2\r\n",
                             "[form1_POZ]\nheight=1\nwidth=2\nleft=3\ntop=4\n"};
    TempDir dir;
    const std::string one = dir.file("one.INI"), all = dir.file("all.INI");
    for (const char* before : befores) {
        writeFile(one, before);
        writeFile(all, before);
        for (const auto& k : keys) ASSERT_TRUE(writeString(one, "Form1_poz", k.key, k.value));
        // No expected text is spelled out: the file written key by key serves as the model for the
        // one written in a single call.
        ASSERT_TRUE(murivex::profile::writeStrings(all, "Form1_poz", keys)) << before;
        EXPECT_EQ(readFile(all), readFile(one)) << before;

        // The state is taken after the first write, so the two calls that follow find each value
        // already stored and have nothing to change.
        struct stat was {};
        ASSERT_EQ(::stat(all.c_str(), &was), 0);
        ASSERT_TRUE(murivex::profile::writeStrings(all, "FORM1_poz", keys));
        // Section spelling differs from the stored one, but names ignore case and the value is the
        // same, so this too counts as no change.
        ASSERT_TRUE(writeString(all, "form1_poz", "Top", "-20"));
        struct stat now {};
        ASSERT_EQ(::stat(all.c_str(), &now), 0);
        // Both checks are needed: putting a new file in place would show as another inode, and
        // rewriting the same file would show in its time.
        EXPECT_EQ(now.st_ino, was.st_ino) << before;
        EXPECT_EQ(now.st_mtim.tv_nsec, was.st_mtim.tv_nsec) << before;
    }
    // One key that cannot be stored refuses them all, and nothing is written.
    writeFile(all, "[S]\nk=1\n");
    // The good key comes first on purpose. A writer that stored keys as it went would leave k=2
    // behind before it met the line break in the second value.
    const murivex::profile::KeyValue bad[] = {{"k", "2"}, {"x", "line\nbreak"}};
    EXPECT_FALSE(murivex::profile::writeStrings(all, "S", bad));
    EXPECT_EQ(readFile(all), "[S]\nk=1\n");
}

// Builds one file over five writes, so each call must work on what the former ones left.
TEST(ProfileWrite, NewFileAndRoundTrip) {
    TempDir dir;
    const std::string path = dir.file("n.INI");
    ASSERT_TRUE(writeString(path, "Form1_poz", "Left", "10"));
    ASSERT_TRUE(writeString(path, "Form1_poz", "Top", "-5"));
    ASSERT_TRUE(writeString(path, "Monitoring", "Dir0", "/home/u/Картинки"));
    // This finds the existing line despite the other case and replaces its value; the stored
    // spelling "Left" and its place ahead of Top stay.
    ASSERT_TRUE(writeString(path, "form1_POZ", "left", "11"));
    // A read takes one pair of quotes off, so a value that has its own pair is stored inside
    // another: the file holds two quotes at each end and the read returns one.
    ASSERT_TRUE(writeString(path, "Monitoring", "Dir1", "\"quoted\""));
    EXPECT_EQ(readFile(path),
              "[Form1_poz]\r\nLeft=11\r\nTop=-5\r\n"
              "[Monitoring]\r\nDir0=/home/u/Картинки\r\nDir1=\"\"quoted\"\"\r\n");
    EXPECT_EQ(readString(path, "FORM1_poz", "LEFT"), "11");
    EXPECT_EQ(readString(path, "Monitoring", "Dir0"), "/home/u/Картинки");
    EXPECT_EQ(readString(path, "Monitoring", "Dir1"), "\"quoted\"");
    // Nothing but the settings file is left in the folder.
    EXPECT_EQ(listFolder(dir.path()), (Names{"n.INI"}));
}

// What a read would give back differently is never written: the file stays as it was.
TEST(ProfileWrite, RefusesWhatCouldNotBeReadBack) {
    struct Case {
        const char* what;
        std::string section, key, value;
    };
    // Stored as they are, these would be read as something else. Key "a=b" with value "v" would
    // become the line "a=b=v", which is key "a" with value "b=v"; section "S " would be read as
    // "S", because blanks inside the brackets are dropped.
    const Case cases[] = {
        {"LF in a value (it would add a line, even a key)", "Dirs", "SelDirDlgDir",
         "/x\nSelFileDlgDir=/evil"},
        {"CR in a value", "S", "k", "a\rb"},
        {"NUL in a value", "S", "k", std::string("a\0b", 3)},
        {"value longer than a read gives back", "S", "k", std::string(2048, 'v')},
        {"line break in a section", "S\n[T", "k", "v"},
        {"blank at the end of a section", "S ", "k", "v"},
        {"'=' in a key", "S", "a=b", "v"},
        {"key starting with ';'", "S", ";k", "v"},
        {"key starting with '['", "S", "[k]", "v"},
        {"blank at the start of a key", "S", " k", "v"},
        {"line break in a key", "S", "k\r\nj", "v"},
    };
    TempDir dir;
    const std::string path = dir.file("t.INI");
    const std::string before = "[S]\r\nk=1\r\n";
    for (const auto& c : cases) {
        writeFile(path, before);
        EXPECT_FALSE(writeString(path, c.section, c.key, c.value)) << c.what;
        EXPECT_EQ(readFile(path), before) << c.what;
    }
    // The longest value a read gives back is written and read back whole.
    ASSERT_TRUE(writeString(path, "S", "k", std::string(2047, 'v')));
    // Together with the refused row of 2048 characters this places the limit exactly: 2047 is the
    // last length accepted.
    EXPECT_EQ(readString(path, "S", "k"), std::string(2047, 'v'));
}

// Three levels are missing here. The mode is checked on the middle one, so folders made on the way
// are private to the user as well, not just the last.
TEST(ProfileWrite, MissingFoldersAreCreated) {
    TempDir dir;
    const std::string path = dir.file("a/b/c/m.INI");
    ASSERT_TRUE(writeString(path, "S", "k", "v"));
    EXPECT_EQ(readFile(path), "[S]\r\nk=v\r\n");
    EXPECT_EQ(testsupport::fileMode(dir.file("a/b")), 0700u);
}

// A regular file stands where a folder is needed, once as a grandparent of the settings file and
// once as its direct parent. Both writes must fail without removing or changing that file.
TEST(ProfileWrite, FolderThatCannotBeCreatedRefuses) {
    TempDir dir;
    writeFile(dir.file("plain"), "x");
    EXPECT_FALSE(writeString(dir.file("plain/cfg/m.INI"), "S", "k", "v"));
    EXPECT_FALSE(writeString(dir.file("plain/m.INI"), "S", "k", "v"));
    EXPECT_EQ(readFile(dir.file("plain")), "x");
    EXPECT_EQ(listFolder(dir.path()), (Names{"plain"}));
}

// An existing file keeps its own mode through a write. 0640 is used because it differs from the
// 0644 that a new file gets under the common umask 022, so a mode that was not carried over would
// show.
TEST(ProfileWrite, PermissionBitsKept) {
    TempDir dir;
    const std::string path = dir.file("p.INI");
    writeFile(path, "[S]\nk=1\n");
    ASSERT_EQ(::chmod(path.c_str(), 0640), 0);
    ASSERT_TRUE(writeString(path, "S", "k", "2"));
    EXPECT_EQ(testsupport::fileMode(path), 0640u);
    EXPECT_EQ(readFile(path), "[S]\nk=2\r\n");

    // A new file follows the umask, as any file the user creates.
    mode_t old = ::umask(027);
    // The result is kept and checked only after the umask is put back: the umask belongs to the
    // whole process, and a failing ASSERT leaves the test at once.
    bool written = writeString(dir.file("new.INI"), "S", "k", "1");
    ::umask(old);
    ASSERT_TRUE(written);
    // A new file starts from 0666, and clearing the bits of 027 leaves 0640.
    EXPECT_EQ(testsupport::fileMode(dir.file("new.INI")), 0640u);
}

TEST(ProfileWrite, ThroughSymbolicLinkKeepsTheLink) {
    TempDir dir;
    writeFile(dir.file("real.INI"), "[S]\nk=1\n");
    // The target is a relative name, which counts from the link's folder and not from the working
    // directory of the test.
    ASSERT_EQ(::symlink("real.INI", dir.file("link.INI").c_str()), 0);
    ASSERT_TRUE(writeString(dir.file("link.INI"), "S", "k", "2"));
    struct stat st;
    // lstat describes the link itself; stat would follow it and report the regular file behind it.
    ASSERT_EQ(::lstat(dir.file("link.INI").c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    EXPECT_EQ(readFile(dir.file("real.INI")), "[S]\nk=2\r\n");
    EXPECT_EQ(listFolder(dir.path()), (Names{"link.INI", "real.INI"}));
}

// The folder is still writable here, and on POSIX systems that is enough to replace a file in it.
// The refusal therefore has to come from the file's own mode.
TEST(ProfileWrite, ReadOnlyFileRefused) {
    if (::geteuid() == 0) GTEST_SKIP() << "root ignores permission bits; see ImmutableFileRefused";
    TempDir dir;
    const std::string path = dir.file("ro.INI");
    writeFile(path, "[S]\nk=1\n");
    ASSERT_EQ(::chmod(path.c_str(), 0444), 0);
    EXPECT_FALSE(writeString(path, "S", "k", "2"));
    EXPECT_EQ(readFile(path), "[S]\nk=1\n");
    EXPECT_EQ(listFolder(dir.path()), (Names{"ro.INI"}));
}

TEST(ProfileWrite, ImmutableFileRefused) {
    TempDir dir;
    const std::string path = dir.file("ro.INI");
    writeFile(path, "[S]\nk=1\n");
    // Declared after the folder object, so it is destroyed before it, while the file still exists.
    Immutable lock(path);
    if (!lock.ok()) GTEST_SKIP() << "chattr +i is not available here";
    EXPECT_FALSE(writeString(path, "S", "k", "2"));
    EXPECT_EQ(readFile(path), "[S]\nk=1\n");
    EXPECT_EQ(listFolder(dir.path()), (Names{"ro.INI"}));
}

// The file itself may be written, but nothing can be created or renamed in its folder. Root is not
// held back by permission bits, so the immutable flag takes their place there.
TEST(ProfileWrite, UnwritableFolderLeavesOldFileIntact) {
    TempDir dir;
    const std::string folder = dir.file("cfg");
    ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
    const std::string path = folder + "/f.INI";
    writeFile(path, "[S]\r\nk=1\r\n");
    // Filled only when running as root, yet it lives until the end of the test, so the folder
    // stays locked during the checks below.
    std::optional<Immutable> lock;
    if (::geteuid() == 0) {
        lock.emplace(folder);
        if (!lock->ok()) GTEST_SKIP() << "running as root and chattr +i is not available here";
    } else {
        // 0500 still lets the owner list the folder and open files in it, which the checks after
        // the writes rely on.
        ASSERT_EQ(::chmod(folder.c_str(), 0500), 0);
    }
    EXPECT_FALSE(writeString(path, "S", "k", "2"));
    // Section T does not exist, so this covers adding a section as well as replacing a value.
    EXPECT_FALSE(writeString(path, "T", "k", "2"));
    // Even a write that changes nothing is refused where the file could not be replaced.
    EXPECT_FALSE(writeString(path, "S", "k", "1"));
    EXPECT_EQ(readFile(path), "[S]\r\nk=1\r\n");
    EXPECT_EQ(listFolder(folder), (Names{"f.INI"}));
}

TEST(ProfileResolve, BareNameFolder) {
    EnvGuard home("HOME", "/home/someone");
    {
        EnvGuard xdg("XDG_CONFIG_HOME", "/cfg/here");
        EXPECT_EQ(resolveBareName("murivex.INI"), "/cfg/here/murivex.INI");
    }
    {
        // A slash at the end of the variable must not be doubled in the result.
        EnvGuard xdg("XDG_CONFIG_HOME", "/cfg/slash/");
        EXPECT_EQ(resolveBareName("murivex.INI"), "/cfg/slash/murivex.INI");
    }
    // Unset, empty and relative values are treated alike: each falls back to .config below HOME.
    for (const auto& ignored : {std::optional<std::string>{}, std::optional<std::string>{""},
                                std::optional<std::string>{"relative/cfg"}}) {
        EnvGuard xdg("XDG_CONFIG_HOME", ignored);
        EXPECT_EQ(resolveBareName("murivex.INI"), "/home/someone/.config/murivex.INI")
            << ignored.value_or("(unset)");
    }
}

}  // namespace

namespace {

// Settings files no one would write by hand: reads give what the rules say, a write
// keeps every other byte, and nothing takes long.
TEST(ProfileOddFiles, JunkHugeValuesAndManySections) {
    TempDir dir;
    const std::string path = dir.file("m.INI");
    // Returns the seconds f took. An ASSERT that fails inside f leaves only f, not the test around
    // it.
    auto timed = [](const std::function<void()>& f) {
        const auto start = std::chrono::steady_clock::now();
        f();
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    };

    // 1 MB of binary junk (every byte value, NUL included, no "[" at a line start).
    std::string junk;
    // A fixed start value makes the same junk on each run, so a failure can be repeated.
    std::uint32_t x = 12345;
    while (junk.size() < (1u << 20)) {
        x = x * 1103515245u + 12345u;
        // The top byte is taken because the low bits of such a generator repeat after a few steps.
        char c = static_cast<char>(x >> 24);
        // Without "[" no section header can arise by chance, so the read must find nothing and the
        // write must add its section at the end.
        junk.push_back(c == '[' ? ']' : c);
    }
    writeFile(path, junk);
    EXPECT_LT(timed([&] { EXPECT_EQ(readString(path, "S", "k"), std::nullopt); }), 2.0);
    ASSERT_TRUE(writeString(path, "S", "k", "v"));
    EXPECT_EQ(readString(path, "S", "k"), "v");
    const std::string after = readFile(path);
    // Only the leading part is compared, because a line break may stand between the junk and the
    // new header, depending on the last junk byte.
    EXPECT_EQ(after.substr(0, junk.size()), junk);

    // A value of 100 KB: read back cut to 2047 characters; a write beside it keeps it.
    const std::string big = "[S]\r\nbig=" + std::string(100 * 1024, 'v') + "\r\n";
    writeFile(path, big);
    EXPECT_EQ(readString(path, "S", "big"), std::string(2047, 'v'));
    ASSERT_TRUE(writeString(path, "S", "k", "1"));
    // The new key goes below "big", and the full 100 KB value is still there although a read shows
    // only its first 2047 characters.
    EXPECT_EQ(readFile(path), big + "k=1\r\n");

    // 10,000 sections: the last one is found, written and read back quickly.
    std::string many;
    // Each section holds its own number under the same key name, so a hit in the wrong section
    // shows in the value.
    for (int i = 0; i < 10000; ++i)
        many += "[Section" + std::to_string(i) + "]\r\nKey=" + std::to_string(i) + "\r\n";
    writeFile(path, many);
    EXPECT_LT(timed([&] {
                  EXPECT_EQ(readString(path, "section9999", "key"), "9999");
                  ASSERT_TRUE(writeString(path, "Section9999", "Key", "new"));
                  EXPECT_EQ(readString(path, "Section9999", "Key"), "new");
                  // A section in the middle is read after the write to make sure its value did not
                  // change.
                  EXPECT_EQ(readString(path, "Section5000", "Key"), "5000");
              }),
              2.0);
}

}  // namespace
