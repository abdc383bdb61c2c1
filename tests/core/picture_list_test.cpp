// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <QSignalSpy>

#include "core/picture_list.h"
#include "core/picture_list_model.h"

using murivex::PictureList;
using murivex::PictureListModel;

namespace {

std::vector<std::string> entries(const PictureList& l) {
    std::vector<std::string> out;
    for (std::size_t i = 0; i < l.size(); ++i) out.emplace_back(l.at(i));
    return out;
}

// Where the selection lands after the Delete key, in both lists that have the key.
TEST(RowAfterDeleteKey, Table) {
    const struct {
        long long removed, left, selected;
    } cases[] = {
        {3, 4, 2},    // five rows, the fourth deleted: the row before
        {1, 9, 1},    // ten rows, the second deleted: the row that took its place
        {0, 2, -1},   // three rows, the first deleted: no selection
        {4, 4, 3},    // the last deleted: the row before
        {1, 4, 1},    // the first row outside the last three keeps its place
        {2, 4, 1},    // inside them steps back
        {0, 0, -1},   // the only row deleted
        {-1, 3, -1},  // nothing was selected
    };
    for (const auto& c : cases)
        EXPECT_EQ(murivex::rowAfterDeleteKey(c.removed, c.left), c.selected)
            << c.removed << " of " << c.left + 1;
}

}  // namespace

TEST(PictureList, LineRulesOfTheListFile) {
    struct Case {
        std::string text;
        std::vector<std::string> expected;
    };
    const std::vector<Case> cases = {
        {"", {}},
        {"a", {"a"}},
        {"a\r\n", {"a"}},
        {"a\r\nb", {"a", "b"}},
        {"a\r\n\r\nb\r\n", {"a", "", "b"}},
        {"a\nb\rc", {"a", "b", "c"}},
        {"a\n\rb", {"a", "", "b"}},  // LF then CR is two breaks
        {"a\r\n\r\n", {"a", ""}},    // an empty last entry survives
        {"\r\n", {""}},
        {"a\r\nb\0c\r\nd", {"a", "b"}},  // a NUL ends the text
        {std::string("x\0y", 3), {"x"}},
        {"\xff\xfe bytes\r\n", {"\xff\xfe bytes"}},
    };
    for (const Case& c : cases) {
        PictureList l;
        l.append("old");
        l.assignText(std::string(c.text));
        EXPECT_EQ(entries(l), c.expected) << "text: " << c.text;
    }
}

// The split looks at many bytes a step: breaks at every place in such a step and across
// them, in a text long enough for the break count to be summed several times, come out
// as the entries that were written.
TEST(PictureList, LongTextSplitsAtEveryBreakWhereverItFalls) {
    const char* const breaks[] = {"\r\n", "\n", "\r"};
    std::vector<std::string> written;
    std::string text;
    for (int i = 0; text.size() < 40000; ++i) {
        std::string entry(static_cast<std::size_t>(1 + i % 47), static_cast<char>('a' + i % 26));
        entry[0] = static_cast<char>('A' + i % 26);  // no entry ends like its neighbour
        text += entry;
        text += breaks[(i / 47) % 3];
        written.push_back(entry);
    }
    for (std::size_t cut : {text.size(), text.size() - 1, text.size() - 17}) {
        PictureList l;
        l.assignText(text.substr(0, cut));
        const std::vector<std::string> got = entries(l);
        ASSERT_GE(got.size(), written.size() - 1) << cut;
        for (std::size_t i = 0; i + 1 < got.size(); ++i) ASSERT_EQ(got[i], written[i]) << i;
        // The last entry may be cut short; nothing follows it.
        EXPECT_EQ(written[got.size() - 1].rfind(got.back(), 0), 0u) << cut;
    }
}

TEST(PictureList, RemovalKeepsOrderAndCompactsWithoutLosingEntries) {
    PictureList l;
    const std::string big(4096, 'x');
    for (int i = 0; i < 1000; ++i) l.append(big + std::to_string(i));
    // Remove every entry but the multiples of ten, enough to trigger compaction.
    for (int i = 999; i >= 0; --i)
        if (i % 10 != 0) l.removeAt(static_cast<std::size_t>(i));
    ASSERT_EQ(l.size(), 100u);
    for (std::size_t i = 0; i < l.size(); ++i) EXPECT_EQ(l.at(i), big + std::to_string(i * 10));
    l.removeAt(500);  // outside: nothing happens
    EXPECT_EQ(l.size(), 100u);
}

// The index keeps short lengths in a few bits; entries of 16 MiB and more (a damaged
// file with no line breaks) keep theirs elsewhere, through removals, compaction and a
// new text.
TEST(PictureList, EntriesOfManyMegabytesKeepTheirLength) {
    const std::size_t limit = (std::size_t{1} << 24) - 1;
    const std::string atLimit(limit, 'a'), overLimit(limit + 1, 'b'), huge(limit * 2 + 5, 'c');
    PictureList l;
    l.assignText("short\n" + atLimit + "\r\n" + overLimit + "\n" + huge);
    ASSERT_EQ(l.size(), 4u);
    EXPECT_EQ(l.at(0), "short");
    EXPECT_EQ(l.at(1).size(), limit);
    EXPECT_EQ(l.at(2), overLimit);
    EXPECT_EQ(l.at(3), huge);
    l.append(huge + "d");
    l.removeAt(0);
    l.removeAt(1);  // the first long one: enough garbage for compaction
    ASSERT_EQ(l.size(), 3u);
    EXPECT_EQ(l.at(0), atLimit);
    EXPECT_EQ(l.at(1), huge);
    EXPECT_EQ(l.at(2), huge + "d");
    l.assignText("x\n" + overLimit);
    ASSERT_EQ(l.size(), 2u);
    EXPECT_EQ(l.at(1), overLimit);
    l.clearKeepingMemory();
    l.append("y");
    l.append(overLimit);
    EXPECT_EQ(l.at(0), "y");
    EXPECT_EQ(l.at(1), overLimit);
}

TEST(PictureListModel, SelectionFollowsRemovalsAndShowsUtf8) {
    PictureListModel m;
    for (const char* e : {"a", "b", "c", "d"}) m.append(e);
    QSignalSpy spy(&m, &PictureListModel::selectionChanged);
    m.setSelection(2);
    m.removeAt(0);  // before the selection: it moves up with its entry
    EXPECT_EQ(m.selection(), 1);
    std::string e;
    ASSERT_TRUE(m.selectedEntry(&e));
    EXPECT_EQ(e, "c");
    m.removeAt(1);  // the selected entry itself: nothing stays selected
    EXPECT_EQ(m.selection(), -1);
    EXPECT_FALSE(m.selectedEntry(&e));
    m.setSelection(7);  // outside the list
    EXPECT_EQ(m.selection(), -1);
    EXPECT_EQ(spy.count(), 3);

    m.append("\xd0\x9f\xff");
    QString shown = m.data(m.index(static_cast<int>(m.size()) - 1)).toString();
    EXPECT_EQ(shown, QString::fromUtf8("\xd0\x9f") + QChar(0xFFFD));
    EXPECT_EQ(m.entry(m.size() - 1), "\xd0\x9f\xff");  // the bytes stay as they were
}
