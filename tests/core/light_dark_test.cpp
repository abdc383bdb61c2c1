// SPDX-License-Identifier: MIT
// Light and dark pairs: told by GNOME's background properties and by their names, and
// the hardened reader of background XML those properties are read with.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <optional>
#include <string>
#include <vector>

#include "core/background_xml.h"
#include "core/light_dark.h"
#include "support/temp_dir.h"

using namespace murivex;
using testsupport::TempDir;
using testsupport::writeFile;

namespace {

// The shape Debian's gnome-backgrounds files have, document type included.
std::string properties(const std::string& wallpapers) {
    return "<?xml version=\"1.0\"?>\n<!DOCTYPE wallpapers SYSTEM \"gnome-wp-list.dtd\">\n"
           "<wallpapers>\n" +
           wallpapers + "</wallpapers>\n";
}

std::string wallpaper(const std::string& light, const std::string& dark) {
    std::string w =
        "  <wallpaper deleted=\"false\">\n    <name>A &amp; B</name>\n"
        "    <filename>\n      " +
        light + "\n    </filename>\n";
    if (!dark.empty()) w += "    <filename-dark>" + dark + "</filename-dark>\n";
    return w + "    <options>zoom</options>\n  </wallpaper>\n";
}

}  // namespace

TEST(BackgroundXml, ReadsEachWallpapersPicturesTrimmed) {
    std::string why = "left from before";
    const std::vector<BackgroundProperty> got = parseBackgroundProperties(
        properties(wallpaper("/a/x-l.webp", "/a/x-d.webp") + wallpaper("/b/one.jpg", "") +
                   "  <wallpaper><name>no file</name></wallpaper>\n"),
        &why);
    EXPECT_EQ(why, "");
    EXPECT_EQ(
        got, (std::vector<BackgroundProperty>{{"/a/x-l.webp", "/a/x-d.webp"}, {"/b/one.jpg", ""}}));
}

// Whatever a file downloaded from anywhere holds, nothing is read but its own text and
// nothing expands: each of these gives no wallpaper at all, and says why.
TEST(BackgroundXml, RefusesWhatCouldReachOutOrBlowUp) {
    const std::string pair = wallpaper("/a/x-l.webp", "/a/x-d.webp");
    std::string deep;
    for (int i = 0; i < kBackgroundXmlDepth; ++i) deep += "<d>";
    struct Case {
        const char* name;
        std::string xml;
        const char* why;  // a part of the reason given
    } cases[] = {
        {"external entity",
         "<!DOCTYPE wallpapers [<!ENTITY f SYSTEM \"file:///etc/passwd\">]>\n<wallpapers>"
         "<wallpaper><filename>&f;</filename><filename-dark>/d</filename-dark></wallpaper>"
         "</wallpapers>",
         "declares an entity"},
        {"entities that multiply",
         "<!DOCTYPE wallpapers [<!ENTITY a \"aaaaaaaaaa\"><!ENTITY b \"&a;&a;&a;&a;&a;&a;\">"
         "<!ENTITY c \"&b;&b;&b;&b;&b;&b;\">]>\n<wallpapers>" +
             pair + "<x>&c;</x></wallpapers>",
         "declares an entity"},
        {"undeclared entity in an external document type",
         properties(pair + "<wallpaper><filename>&secret;</filename>"
                           "<filename-dark>/d</filename-dark></wallpaper>"),
         "entity"},
        {"nesting too deep", properties(pair + deep), "deeper than"},
        {"larger than the limit", properties(pair + std::string(kBackgroundXmlLimit, ' ')),
         "more than"},
        {"cut off", properties(pair).substr(0, 140), "not well-formed"},
        {"another document", "<svg><wallpaper/></svg>", "not <wallpapers>"},
        {"not XML", "filename=/a/x-l.webp", "not well-formed"},
        {"empty", "", "not well-formed"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string why;
        EXPECT_TRUE(parseBackgroundProperties(c.xml, &why).empty());
        EXPECT_NE(why.find(c.why), std::string::npos) << why;
    }
}

TEST(BackgroundXml, ReadsAFileUpToTheLimitOnly) {
    TempDir dir;
    writeFile(dir.file("ok.xml"), properties(""));
    writeFile(dir.file("big.xml"), std::string(kBackgroundXmlLimit + 1, ' '));
    ASSERT_EQ(mkfifo(dir.file("fifo.xml").c_str(), 0600), 0);
    std::string why;
    EXPECT_EQ(readBackgroundXmlFile(dir.file("ok.xml"), &why), properties(""));
    EXPECT_EQ(readBackgroundXmlFile(dir.file("big.xml"), &why), std::nullopt);
    EXPECT_NE(why.find("larger than"), std::string::npos) << why;
    // A FIFO named like a properties file never blocks the change.
    EXPECT_EQ(readBackgroundXmlFile(dir.file("fifo.xml"), &why), std::nullopt);
    EXPECT_EQ(readBackgroundXmlFile(dir.file("missing.xml"), &why), std::nullopt);
    EXPECT_NE(why.find("No such file"), std::string::npos) << why;
}

// Pairs told by their names, the other variant beside the entry; the entry's text is
// the list's, either variant standing for the pair.
TEST(LightDarkPair, ToldByTheirNames) {
    TempDir dir;
    for (const char* name : {"adwaita-l.webp", "adwaita-d.webp", "Sky-Light.JPG", "Sky-Dark.JPG",
                             "sea-light.png", "sea-d.png", "SUN-L.PNG", "SUN-D.PNG", "lone-l.jpg",
                             "odd-l.jpg", "odd-d.png", "-l.jpg", "-d.jpg", "noext-l", "noext-d"})
        writeFile(dir.file(name), "x");
    ASSERT_EQ(mkdir(dir.file("dir-d.jpg").c_str(), 0700), 0);
    writeFile(dir.file("dir-l.jpg"), "x");
    const auto at = [&](const char* name) { return dir.file(name); };
    struct Case {
        const char* entry;
        std::optional<PicturePair> pair;
    } cases[] = {
        {"adwaita-l.webp", PicturePair{at("adwaita-l.webp"), at("adwaita-d.webp")}},
        {"adwaita-d.webp", PicturePair{at("adwaita-l.webp"), at("adwaita-d.webp")}},
        {"Sky-Dark.JPG", PicturePair{at("Sky-Light.JPG"), at("Sky-Dark.JPG")}},
        {"SUN-D.PNG", PicturePair{at("SUN-L.PNG"), at("SUN-D.PNG")}},
        {"noext-l", PicturePair{at("noext-l"), at("noext-d")}},
        // "-light" goes with "-dark" only, "-l" with "-d" only.
        {"sea-light.png", std::nullopt},
        {"lone-l.jpg", std::nullopt},
        // The same extension, or no pair.
        {"odd-l.jpg", std::nullopt},
        // A name that is nothing but the ending.
        {"-l.jpg", std::nullopt},
        // The other one is a folder.
        {"dir-l.jpg", std::nullopt},
        // The entry itself is missing.
        {"gone-l.jpg", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.entry);
        EXPECT_EQ(pictureLightDarkPair(at(c.entry), {}), c.pair);
    }
    EXPECT_EQ(variantFor(*cases[0].pair, ColorScheme::dark), at("adwaita-d.webp"));
    EXPECT_EQ(variantFor(*cases[0].pair, ColorScheme::light), at("adwaita-l.webp"));
    EXPECT_EQ(variantFor(*cases[0].pair, ColorScheme::noPreference), at("adwaita-l.webp"));
}

// GNOME's properties name pairs whatever their names; a damaged or hostile file among
// them is passed over and the others still count; the first folder's answer wins.
TEST(LightDarkPair, ToldByBackgroundProperties) {
    TempDir dir;
    const std::string user = dir.file("user"), system = dir.file("system");
    ASSERT_EQ(mkdir(user.c_str(), 0700), 0);
    ASSERT_EQ(mkdir(system.c_str(), 0700), 0);
    writeFile(user + "/a-broken.xml", "<wallpapers><wallpaper><filename>");
    writeFile(user + "/b-hostile.xml",
              "<!DOCTYPE wallpapers [<!ENTITY x \"/p/day.jpg\">]><wallpapers><wallpaper>"
              "<filename>&x;</filename><filename-dark>/p/evil.jpg</filename-dark>"
              "</wallpaper></wallpapers>");
    writeFile(user + "/c.xml", properties(wallpaper("/p/day.jpg", "/p/night.jpg")));
    writeFile(user + "/d.txt", properties(wallpaper("/p/txt.jpg", "/p/txt-dark.jpg")));
    writeFile(system + "/e.xml",
              properties(wallpaper("/p/day.jpg", "/p/other.jpg") + wallpaper("/p/one.jpg", "") +
                         wallpaper("/p/sun.png", "/p/moon.png")));
    const std::vector<std::string> folders = {user, dir.file("missing"), system};
    struct Case {
        const char* entry;
        std::optional<PicturePair> pair;
    } cases[] = {
        {"/p/day.jpg", PicturePair{"/p/day.jpg", "/p/night.jpg"}},
        {"/p/night.jpg", PicturePair{"/p/day.jpg", "/p/night.jpg"}},
        {"/p/moon.png", PicturePair{"/p/sun.png", "/p/moon.png"}},
        {"/p/other.jpg", PicturePair{"/p/day.jpg", "/p/other.jpg"}},
        {"/p/one.jpg", std::nullopt},   // no dark picture named
        {"/p/txt.jpg", std::nullopt},   // not a properties file
        {"/p/evil.jpg", std::nullopt},  // its file declares an entity
        {"/p/day.jpg/", std::nullopt},  // exactly the text
        {"", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.entry);
        EXPECT_EQ(pictureLightDarkPair(c.entry, folders), c.pair);
    }
}
