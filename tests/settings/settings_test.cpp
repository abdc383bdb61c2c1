// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <QString>
#include <climits>
#include <optional>
#include <string>

#include "platform/system/error.h"
#include "settings/settings.h"
#include "support/env_guard.h"
#include "support/temp_dir.h"

using murivex::parseSettingsInt;
using murivex::PlatformError;
using murivex::Settings;
using murivex::WindowPlacement;
using testsupport::EnvGuard;
using testsupport::readFile;
using testsupport::TempDir;
using testsupport::writeFile;

namespace {

// A settings object whose bare name resolves into a fresh temporary folder.
struct SettingsFixture : ::testing::Test {
    // dir must stay declared above path, because members initialise in declaration order and path
    // is built from dir.
    TempDir dir;
    std::string path = dir.file("murivex.INI");
    // The variable points at the temporary folder only until this function returns, when the guard
    // puts the old value back. Tests that use the returned object later therefore depend on
    // Settings settling its folder in the constructor.
    Settings make() {
        EnvGuard xdg("XDG_CONFIG_HOME", dir.path());
        return Settings("murivex.INI");
    }
};

TEST(SettingsInt, ParseTable) {
    struct Case {
        const char* text;
        std::optional<int> expected;
    };
    // "$", "0x" and "x" start a hex number, and a sign goes before the prefix: "-$1F" is -(16 +
    // 15) = -31, while "0x-1" is refused. Leading zeros neither mean octal nor count towards
    // overflow. Blanks may lead but not follow. The range is checked with the sign applied:
    // $80000000 is 2147483648, one above INT_MAX, yet -$80000000 is exactly INT_MIN.
    const Case cases[] = {
        {"12", 12},
        {"0", 0},
        {"007", 7},
        {"+5", 5},
        {"-7", -7},
        {" -7", -7},
        {"\t 42", 42},
        {"0x1F", 31},
        {"0X1f", 31},
        {"$1F", 31},
        {"$ff", 255},
        {"x1F", 31},
        {"X10", 16},
        {"-$1F", -31},
        {"+0x10", 16},
        {"2147483647", INT_MAX},
        {"-2147483648", INT_MIN},
        {"$7FFFFFFF", INT_MAX},
        {"-$80000000", INT_MIN},
        {"00000000000000000012", 12},
        {"2147483648", std::nullopt},
        {"-2147483649", std::nullopt},
        {"$80000000", std::nullopt},
        {"99999999999999999999", std::nullopt},
        {"", std::nullopt},
        {" ", std::nullopt},
        {"-", std::nullopt},
        {"$", std::nullopt},
        {"0x", std::nullopt},
        {"x", std::nullopt},
        {"12a", std::nullopt},
        {"12 ", std::nullopt},
        {"1 2", std::nullopt},
        {"- 7", std::nullopt},
        {"--7", std::nullopt},
        {"1F", std::nullopt},
        {"$1G", std::nullopt},
        {"0x-1", std::nullopt},
        {"00x1", std::nullopt},
        {"yes", std::nullopt},
        {"1.5", std::nullopt},
    };
    for (const auto& c : cases) {
        // No row expects 12345, so a parser that stores a partial result before failing is caught
        // by the check below.
        int value = 12345;
        bool ok = parseSettingsInt(c.text, &value);
        // Folding the return value and the number into one optional lets a single comparison catch
        // a wrong number, a wrong refusal and a wrong acceptance.
        EXPECT_EQ(ok ? std::optional<int>(value) : std::nullopt, c.expected)
            << "\"" << c.text << "\"";
        if (!ok) {
            EXPECT_EQ(value, 12345) << "untouched on failure: \"" << c.text << "\"";
        }
    }
}

TEST_F(SettingsFixture, ResolvesIntoTheConfigFolder) {
    Settings s = make();
    EXPECT_EQ(s.bareName(), "murivex.INI");
    EXPECT_EQ(s.filePath(), path);
}

// The expected names hold only while the test binary is called settings_tests, so renaming that
// target means changing both strings.
TEST(SettingsProgram, NamedAfterTheExecutable) {
    EnvGuard xdg("XDG_CONFIG_HOME", "/somewhere/cfg");
    Settings s = Settings::forProgram();
    EXPECT_EQ(s.bareName(), "settings_tests.INI");
    EXPECT_EQ(s.filePath(), "/somewhere/cfg/settings_tests.INI");
}

TEST_F(SettingsFixture, ReadsTypedValues) {
    // The text line has blanks both outside and inside its quotes: the outer ones and the quotes
    // are dropped on reading, the inner ones belong to the value.
    writeFile(path,
              "[V]\r\n"
              "dec=12\r\nhex=0x1F\r\ndollar = $1F \r\nbad=12a\r\nneg= -7\r\nquoted=\"42\"\r\n"
              "empty=\r\ntwo=2\r\nyes=yes\r\nzero=0\r\nminus=-1\r\nhexzero=$0\r\n"
              "text=  \"  padded  \"  \r\n");
    Settings s = make();
    struct IntCase {
        const char* key;
        int expected;
    };
    // -99 stands nowhere in the file, so getting it proves that the default was used. "12a" must
    // give the default and not the 12 at its start. The lookup below asks for "v" although the
    // header is [V], which covers case-blind section names.
    for (const auto& c : {IntCase{"dec", 12}, IntCase{"hex", 31}, IntCase{"dollar", 31},
                          IntCase{"bad", -99}, IntCase{"neg", -7}, IntCase{"quoted", 42},
                          IntCase{"empty", -99}, IntCase{"missing", -99}, IntCase{"yes", -99}})
        EXPECT_EQ(s.readInt("v", c.key, -99), c.expected) << c.key;

    struct BoolCase {
        const char* key;
        bool defaultValue;
        bool expected;
    };
    // A bool is read as a number: nonzero is true, so 2 and -1 both count, and $0 is false. Text
    // that is no number, such as "yes", gives the default. Those keys run with both defaults,
    // since a reader with a fixed answer would pass with one alone.
    for (const auto& c : {BoolCase{"two", false, true}, BoolCase{"minus", false, true},
                          BoolCase{"zero", true, false}, BoolCase{"hexzero", true, false},
                          BoolCase{"yes", false, false}, BoolCase{"yes", true, true},
                          BoolCase{"empty", true, true}, BoolCase{"empty", false, false},
                          BoolCase{"missing", true, true}, BoolCase{"missing", false, false}})
        EXPECT_EQ(s.readBool("V", c.key, c.defaultValue), c.expected)
            << c.key << " default " << c.defaultValue;

    EXPECT_EQ(s.readString("V", "text", "dflt"), "  padded  ");
    // A key present with an empty value is not missing.
    EXPECT_EQ(s.readString("V", "empty", "dflt"), "");
    EXPECT_EQ(s.readString("V", "missing", "dflt"), "dflt");
    // The key dec does exist, but under [V]; a lookup must not stray outside the section it was
    // given.
    EXPECT_EQ(s.readString("Nope", "dec", "dflt"), "dflt");
}

TEST_F(SettingsFixture, NoFileGivesDefaults) {
    Settings s = make();
    EXPECT_EQ(s.readString("Dirs", "SelDirDlgDir", "/prog"), "/prog");
    EXPECT_EQ(s.readInt("Form1_poz", "Width", 400), 400);
    EXPECT_TRUE(s.readBool("Monitoring", "Enabled", true));
    EXPECT_FALSE(s.readBool("Monitoring", "Enabled", false));
    // The caller passes no defaults here, so the values below are the ones built into
    // restorePlacement: position 0, 0 and size 400 by 300.
    WindowPlacement p = s.restorePlacement("Form1");
    EXPECT_EQ(p.left, 0);
    EXPECT_EQ(p.top, 0);
    EXPECT_EQ(p.width, 400);
    EXPECT_EQ(p.height, 300);
    // This check stands last so that it covers string, number, bool and placement reads alike.
    EXPECT_FALSE(testsupport::fileExists(path)) << "reading must not create the file";
}

TEST_F(SettingsFixture, WritesTypedValuesAsText) {
    Settings s = make();
    s.writeBool("Monitoring", "Enabled", true);
    s.writeBool("Monitoring", "Recursive", false);
    s.writeInt("N", "neg", -5);
    s.writeInt("N", "min", INT_MIN);
    s.writeInt("N", "max", INT_MAX);
    s.writeString("Dirs", "SelFileDlgDir", "/home/u/pics/");
    // The raw bytes are compared before anything is read back, because a mistake shared by writer
    // and reader would cancel out in a round trip. Sections and keys stand in the order they were
    // first written, with CRLF line ends.
    EXPECT_EQ(readFile(path),
              "[Monitoring]\r\nEnabled=1\r\nRecursive=0\r\n"
              "[N]\r\nneg=-5\r\nmin=-2147483648\r\nmax=2147483647\r\n"
              "[Dirs]\r\nSelFileDlgDir=/home/u/pics/\r\n");
    // These defaults are the opposite of what was stored, so a read that missed its key would fail
    // here.
    EXPECT_TRUE(s.readBool("Monitoring", "Enabled", false));
    EXPECT_FALSE(s.readBool("Monitoring", "Recursive", true));
    EXPECT_EQ(s.readInt("N", "min", 0), INT_MIN);
    EXPECT_EQ(s.readInt("N", "max", 0), INT_MAX);
    // Both names differ in case from the ones written, so this covers case-blind keys as well as
    // sections.
    EXPECT_EQ(s.readString("dirs", "selfiledlgdir", ""), "/home/u/pics/");
}

TEST_F(SettingsFixture, EveryReadOpensTheFileAfresh) {
    Settings s = make();
    s.writeInt("S", "k", 1);
    EXPECT_EQ(s.readInt("S", "k", 0), 1);
    // The file changes behind the object's back, so a value cached from the read above would still
    // be 1. The bare LF line ends also show that CRLF is not required for reading.
    writeFile(path, "[S]\nk=2\n");
    EXPECT_EQ(s.readInt("S", "k", 0), 2);
    // Another object on the same bare name sees the same file.
    Settings other = make();
    // Both objects were made with the same folder setting, so they share a path, and s must see
    // this write without being told of it.
    other.writeInt("S", "k", 3);
    EXPECT_EQ(s.readInt("S", "k", 0), 3);
}

TEST_F(SettingsFixture, PlacementRoundTrip) {
    writeFile(path, "; kept\r\n[Other]\r\nx=1\r\n");
    Settings s = make();
    // The section name is the form name plus "_poz". It does not exist yet, so it is added after
    // the present text, and the comment line and [Other] must come through unchanged.
    s.savePlacement("Form1", WindowPlacement{10, -20, 800, 600});
    EXPECT_EQ(readFile(path),
              "; kept\r\n[Other]\r\nx=1\r\n"
              "[Form1_poz]\r\nLeft=10\r\nTop=-20\r\nWidth=800\r\nHeight=600\r\n");
    WindowPlacement p = s.restorePlacement("Form1");
    EXPECT_EQ(p.left, 10);
    EXPECT_EQ(p.top, -20);
    EXPECT_EQ(p.width, 800);
    EXPECT_EQ(p.height, 600);

    // Saving again rewrites the four lines in place.
    s.savePlacement("Form1", WindowPlacement{1, 2, 3, 4});
    // Had the second save appended instead of replacing, the old Left=10 and its neighbours would
    // still be here.
    EXPECT_EQ(readFile(path),
              "; kept\r\n[Other]\r\nx=1\r\n"
              "[Form1_poz]\r\nLeft=1\r\nTop=2\r\nWidth=3\r\nHeight=4\r\n");
}

TEST_F(SettingsFixture, PlacementDefaultsPerKey) {
    // Each key falls back on its own: Left is $10 = 16, Top is no number and becomes 0, Width
    // stays 500 and the absent Height becomes 300. One bad line must not discard the good ones.
    // The header also differs in case from Form1_poz.
    writeFile(path, "[form1_POZ]\nWidth=500\nTop=abc\nLeft=$10\n");
    WindowPlacement p = make().restorePlacement("Form1");
    EXPECT_EQ(p.left, 16);
    EXPECT_EQ(p.top, 0);
    EXPECT_EQ(p.width, 500);
    EXPECT_EQ(p.height, 300);
}

TEST(SettingsWrite, MissingFolderIsCreated) {
    TempDir dir;
    // Two folder levels are missing, fresh and config inside it, so creating just the last one
    // would not be enough for the write below.
    EnvGuard xdg("XDG_CONFIG_HOME", dir.file("fresh/config"));
    Settings s("murivex.INI");
    s.writeString("Dirs", "SelDirDlgDir", "/x");
    EXPECT_EQ(readFile(dir.file("fresh/config/murivex.INI")), "[Dirs]\r\nSelDirDlgDir=/x\r\n");
}

TEST(SettingsWrite, FolderThatCannotBeCreatedThrows) {
    TempDir dir;
    // A regular file stands where a parent folder is needed. That makes creating plain/config fail
    // even for root, whom permission bits would not stop.
    writeFile(dir.file("plain"), "x");
    EnvGuard xdg("XDG_CONFIG_HOME", dir.file("plain/config"));
    Settings s("murivex.INI");
    const char* expected = "Unable to write to murivex.INI";
    try {
        s.writeString("Dirs", "SelDirDlgDir", "/x");
        // Reached only when nothing was thrown. ADD_FAILURE records the failure without throwing,
        // so the handler below cannot swallow it.
        ADD_FAILURE() << "writeString did not throw";
    } catch (const PlatformError& e) {
        // The message carries the bare name and not the full path; platformErrorText then adds the
        // closing full stop.
        EXPECT_STREQ(e.what(), expected);
        EXPECT_EQ(murivex::platformErrorText(e.what()), "Unable to write to murivex.INI.");
    }
    EXPECT_THROW(s.writeInt("S", "k", 1), PlatformError);
    EXPECT_THROW(s.writeBool("S", "k", true), PlatformError);
    EXPECT_THROW(s.savePlacement("Form1", WindowPlacement{}), PlatformError);
    // The file in the way must not be replaced or emptied by the attempts to create a folder
    // there.
    EXPECT_EQ(readFile(dir.file("plain")), "x");
    // Reads of the unreachable file still give defaults.
    EXPECT_EQ(s.readInt("S", "k", 7), 7);
}

TEST(SettingsWrite, ImmutableFileThrowsAndStaysIntact) {
    TempDir dir;
    EnvGuard xdg("XDG_CONFIG_HOME", dir.path());
    const std::string path = dir.file("m.INI");
    writeFile(path, "[Form1_poz]\r\nLeft=5\r\n");
    // The lock comes after writeFile, which could not write to an immutable file. It is also
    // declared after dir and so destroyed before it, which matters because an immutable file
    // cannot be deleted.
    testsupport::Immutable lock(path);
    // Without the mark the save would simply succeed, and the test would report a failure that
    // says nothing about Settings.
    if (!lock.ok()) GTEST_SKIP() << "chattr +i is not available here";
    Settings s("m.INI");
    try {
        s.savePlacement("Form1", WindowPlacement{1, 2, 3, 4});
        ADD_FAILURE() << "savePlacement did not throw";
    } catch (const PlatformError& e) {
        EXPECT_STREQ(e.what(), "Unable to write to m.INI");
    }
    // A placement is four keys, so this also shows that a failed save leaves none of them half
    // done.
    EXPECT_EQ(readFile(path), "[Form1_poz]\r\nLeft=5\r\n");
    EXPECT_EQ(s.restorePlacement("Form1").left, 5);
}

}  // namespace

namespace {

// Text as Windows Notepad saves it: a byte-order mark, then UTF-16 (or UTF-8).
enum class Saved { Utf16Le, Utf16Be, Utf8Bom };

std::string savedAs(Saved how, const std::string& utf8) {
    // The input is UTF-8 already, so only the three mark bytes go in front.
    if (how == Saved::Utf8Bom) return "\xEF\xBB\xBF" + utf8;
    const bool be = how == Saved::Utf16Be;
    std::string out = be ? "\xFE\xFF" : "\xFF\xFE";
    // QString holds UTF-16 units, so a character above U+FFFF comes round as two units, each put
    // in byte order on its own. U+1F304 becomes D83C DF04, which is 3C D8 04 DF in little-endian.
    for (QChar c : QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()))) {
        // The Cyrillic letter U+0441 splits into 04 and 41, stored as 41 04 in little-endian and
        // 04 41 in big-endian.
        const char hi = static_cast<char>(c.unicode() >> 8), lo = static_cast<char>(c.unicode());
        out += be ? std::string{hi, lo} : std::string{lo, hi};
    }
    return out;
}

TEST_F(SettingsFixture, FilesSavedWithAByteOrderMarkAreReadAndWrittenInTheirOwnEncoding) {
    // The text mixes Cyrillic, a character that needs two UTF-16 units and a line with blanks
    // around its equals sign, so that a lossy conversion or a tidied line would show.
    const std::string original =
        "; сохранено Блокнотом\r\n[Form1_poz]\r\nLeft=12\r\nTop=-3\r\n"
        "[Monitoring]\r\nEnabled=1\r\nRecursive = 0\r\nDir0=/home/u/Картинки/\xF0\x9F\x8C\x84\r\n";
    const struct {
        const char* what;
        Saved how;
    } cases[] = {{"UTF-16 LE", Saved::Utf16Le},
                 {"UTF-16 BE", Saved::Utf16Be},
                 {"UTF-8 with a mark", Saved::Utf8Bom}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        writeFile(path, savedAs(c.how, original));
        Settings s = make();
        EXPECT_EQ(s.restorePlacement("Form1").left, 12);
        EXPECT_EQ(s.restorePlacement("Form1").top, -3);
        EXPECT_TRUE(s.readBool("Monitoring", "Enabled", false));
        EXPECT_FALSE(s.readBool("Monitoring", "Recursive", true));
        EXPECT_EQ(s.readString("Monitoring", "Dir0", ""), "/home/u/Картинки/\xF0\x9F\x8C\x84");

        // Replacing a key, adding one and adding a section keep the encoding and every
        // other line as it was.
        s.writeString("Monitoring", "Dir0", "/media/Фото");
        s.writeString("Monitoring", "Dir1", "/srv/pics");
        s.writeString("Dirs", "SelDirDlgDir", "/home/u");
        // Dir1 lands at the end of [Monitoring], before the new [Dirs], and "Recursive = 0" keeps
        // its blanks. Encoding the whole expected text once also proves that the mark stands once,
        // at the start.
        EXPECT_EQ(readFile(path),
                  savedAs(c.how,
                          "; сохранено Блокнотом\r\n[Form1_poz]\r\nLeft=12\r\nTop=-3\r\n"
                          "[Monitoring]\r\nEnabled=1\r\nRecursive = 0\r\nDir0=/media/Фото\r\n"
                          "Dir1=/srv/pics\r\n[Dirs]\r\nSelDirDlgDir=/home/u\r\n"));
        EXPECT_EQ(s.readString("Monitoring", "Dir0", ""), "/media/Фото");
        EXPECT_EQ(s.readString("Dirs", "SelDirDlgDir", ""), "/home/u");
    }
}

TEST_F(SettingsFixture, Utf16FileKeepsValuesThatAreNotUtf8AndOddUnitsByteForByte) {
    // A lone surrogate in the file and a value holding bytes that are no UTF-8 (a
    // folder name from an old Latin-1 disk) both survive a write elsewhere in the file.
    std::string file = savedAs(Saved::Utf16Le, "[A]\r\nodd=");
    // The length is given because the first byte is zero, and a plain literal would end there as
    // an empty string.
    file += std::string("\x00\xD8", 2);  // U+D800 alone
    // The four bytes are CR and LF as little-endian units, also with an explicit length for their
    // zeros. substr(2) cuts off the mark savedAs adds, which belongs only at the start of a file.
    file += std::string("\r\0\n\0", 4) + savedAs(Saved::Utf16Le, "[B]\r\nk=1\r\n").substr(2);
    writeFile(path, file);
    Settings s = make();
    // E9 opens a three-byte sequence in UTF-8, but "t" or the end of the text follows, so these
    // bytes cannot be decoded as UTF-8.
    s.writeString("B", "path", "/mnt/\xE9t\xE9");
    EXPECT_EQ(s.readString("B", "path", ""), "/mnt/\xE9t\xE9");
    // This second write has to carry the odd path value through a rewrite of the file, which the
    // last check confirms.
    s.writeString("B", "k", "2");
    const std::string now = readFile(path);
    // Everything before [B] is compared as raw bytes, mark and lone surrogate included. Decoding
    // first could hide a unit that had been replaced.
    EXPECT_EQ(now.substr(0, file.find(savedAs(Saved::Utf16Le, "[B]").substr(2))),
              file.substr(0, file.find(savedAs(Saved::Utf16Le, "[B]").substr(2))));
    EXPECT_EQ(s.readInt("B", "k", 0), 2);
    EXPECT_EQ(s.readString("B", "path", ""), "/mnt/\xE9t\xE9");
}

TEST_F(SettingsFixture, SectionHeaderWithoutItsClosingBracketStillStartsItsSection) {
    // [Dirs ends right at the line break and [Monitoring has a blank and a tab after it, so
    // trailing blanks must not become part of the name.
    writeFile(path,
              "[Form1_poz]\r\nLeft=5\r\n[Dirs\r\nTop=9\r\nSelDirDlgDir=/pics\r\n"
              "[Monitoring \t\r\nEnabled=1\r\n");
    Settings s = make();
    EXPECT_EQ(s.readString("Dirs", "SelDirDlgDir", ""), "/pics");
    // Its keys are not part of the section above it.
    EXPECT_EQ(s.restorePlacement("Form1").left, 5);
    // Top=9 stands below [Dirs. If that header were ignored, this would give 9 instead of the
    // default 0.
    EXPECT_EQ(s.restorePlacement("Form1").top, 0);
    EXPECT_EQ(s.readString("Form1_poz", "SelDirDlgDir", "none"), "none");
    EXPECT_TRUE(s.readBool("Monitoring", "Enabled", false));

    // Writing goes into that section and leaves its header as it was.
    s.writeString("Dirs", "SelFileDlgDir", "/docs/");
    s.writeString("Dirs", "SelDirDlgDir", "/new");
    // The new key goes in front of the [Monitoring header, so a header without its bracket also
    // marks where the section before it ends.
    EXPECT_EQ(readFile(path),
              "[Form1_poz]\r\nLeft=5\r\n[Dirs\r\nTop=9\r\nSelDirDlgDir=/new\r\n"
              "SelFileDlgDir=/docs/\r\n[Monitoring \t\r\nEnabled=1\r\n");
}

}  // namespace
