// SPDX-License-Identifier: MIT
#include "app/list_undo.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/picture_list_model.h"

using namespace murivex;

namespace {

std::vector<std::string> entries(const PictureListModel& model) {
    std::vector<std::string> out;
    for (std::size_t i = 0; i < model.size(); ++i) out.push_back(model.entry(i));
    return out;
}

// A clear of a million entries is taken back by moving the list, not copying it: the
// entries come back in the very bytes they left in, and the selection with them.
TEST(ListUndo, AClearedMillionComesBackInTheSameMemory) {
    PictureListModel model;
    PictureList big;
    for (int i = 0; i < 1'000'000; ++i) big.append("/pictures/" + std::to_string(i) + ".jpg");
    model.replace(std::move(big));
    model.setSelection(765'432);
    const char* bytes = model.list().at(0).data();
    ListUndo undo(model);

    undo.clear();
    EXPECT_EQ(model.size(), 0u);
    EXPECT_EQ(model.selection(), -1);
    ASSERT_TRUE(undo.undo());
    ASSERT_EQ(model.size(), 1'000'000u);
    EXPECT_EQ(model.list().at(0).data(), bytes);
    EXPECT_EQ(model.entry(999'999), "/pictures/999999.jpg");
    EXPECT_EQ(model.selection(), 765'432);
    EXPECT_FALSE(undo.canUndo());
}

// Only the last kDepth edits are kept; older ones drop off, and what is kept comes back
// in reverse order of the edits.
TEST(ListUndo, KeepsTheLastFewEditsOnly) {
    PictureListModel model;
    for (int i = 0; i < 12; ++i) model.append("e" + std::to_string(i));
    const std::vector<std::string> all = entries(model);
    ListUndo undo(model);
    for (int i = 0; i < 12; ++i) {
        model.setSelection(0);
        undo.deleteSelected();
    }
    EXPECT_EQ(model.size(), 0u);
    std::size_t undone = 0;
    while (undo.undo()) ++undone;
    EXPECT_EQ(undone, ListUndo::kDepth);
    // e0 and e1 went first and are gone for good; the rest are back in their order.
    EXPECT_EQ(entries(model), std::vector<std::string>(all.begin() + 2, all.end()));
    EXPECT_EQ(model.selection(), 0);
}

// Any change the records do not know of (entries added, a reload) forgets them, so a row
// is never put back into a list it no longer fits.
TEST(ListUndo, AnotherChangeOfTheListForgetsEveryRecord) {
    PictureListModel model;
    for (const char* e : {"a", "b", "c"}) model.append(e);
    ListUndo undo(model);
    int changes = 0;
    QObject::connect(&undo, &ListUndo::changed, [&] { ++changes; });

    model.setSelection(1);
    undo.deleteSelected();
    ASSERT_TRUE(undo.canUndo());
    model.append("d");  // what a scan or "+ файл" does
    EXPECT_FALSE(undo.canUndo());
    EXPECT_FALSE(undo.undo());
    EXPECT_EQ(entries(model), (std::vector<std::string>{"a", "c", "d"}));

    undo.clear();
    ASSERT_TRUE(undo.canUndo());
    PictureList loaded;
    loaded.append("x");
    model.replace(std::move(loaded));  // a reload
    EXPECT_FALSE(undo.canUndo());
    EXPECT_EQ(entries(model), std::vector<std::string>{"x"});

    model.setSelection(-1);
    undo.deleteSelected();  // nothing selected: nothing removed, nothing recorded
    EXPECT_FALSE(undo.canUndo());
    EXPECT_EQ(changes, 4);  // recorded, forgotten, recorded, forgotten
}

}  // namespace
