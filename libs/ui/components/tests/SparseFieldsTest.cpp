/*
 * Checks that the text and list fields hold storage of their own only while they have content, and
 * that a copy keeps its value when its source changes. Empty fields hand out one shared empty
 * object, so the tests compare addresses from Get() as well as values.
 */
#include "ui/components/SparseList.h"
#include "ui/components/SparseText.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kor::ui {
namespace {

TEST(SparseFieldsTest, TextIsHeldOnlyWhileNotEmpty)
{
    SparseText text;
    EXPECT_TRUE(text.empty());
    EXPECT_EQ(text, "");
    text = "Trade";
    const SparseText copy = text;
    text = std::string("Open");
    EXPECT_EQ(text, "Open");
    EXPECT_EQ(copy, "Trade");
    EXPECT_EQ(copy.size(), 5u);
    // An empty store drops the text: the field reads as the shared empty text again.
    text = "";
    EXPECT_TRUE(text.empty());
    EXPECT_EQ(&text.Get(), &SparseText().Get());
    text = copy;
    // Assigning a field to itself must keep the text, not drop it on the way.
    text = text;
    EXPECT_STREQ(text.c_str(), "Trade");
    text.clear();
    EXPECT_EQ(text.size(), 0u);
}

TEST(SparseFieldsTest, ListIsHeldOnlyWhileSet)
{
    SparseList<std::int32_t> list;
    EXPECT_TRUE(list.empty());
    EXPECT_EQ(list, std::vector<std::int32_t>{});
    EXPECT_EQ(&list.Get(), &SparseList<std::int32_t>().Get());
    list.assign(3, -1);
    list[1] = 7;
    list.push_back(9);
    const SparseList<std::int32_t> copy = list;
    // Shrinking through Edit() must leave the copy's four elements -1, 7, -1, 9 alone.
    list.Edit().resize(1);
    EXPECT_EQ(list, (std::vector<std::int32_t>{-1}));
    EXPECT_EQ(copy, (std::vector<std::int32_t>{-1, 7, -1, 9}));
    EXPECT_EQ(copy.size(), 4u);
    std::int32_t sum = 0;
    for (std::int32_t value : copy)
        sum += value;
    EXPECT_EQ(sum, 14);
    list = std::vector<std::int32_t>{};
    EXPECT_EQ(&list.Get(), &SparseList<std::int32_t>().Get());
    list = copy;
    list.clear();
    EXPECT_TRUE(list.empty());
}

}  // namespace
}  // namespace kor::ui
