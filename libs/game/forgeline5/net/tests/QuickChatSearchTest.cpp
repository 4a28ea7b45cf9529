#include "game/forgeline5/net/social/QuickChatSearch.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kor::game {
namespace {

using Entry = QuickChatSearch::IndexEntry;

TEST(QuickChatSearchTest, FindsSearchablePhrasesIgnoringCaseInTextOrder)
{
    const std::vector<Entry> index = {
        {10, "hello there", true}, {11, "Say HELLO", true}, {12, "hello hidden", false},
        {13, "goodbye", true},     {14, "Hello", true},
    };
    QuickChatSearch search;
    ASSERT_EQ(search.Search("HeLLo", index), 3);
    // "Hello" < "Say HELLO" < "hello there" by bytes.
    EXPECT_EQ(search.Next(), 14);
    EXPECT_EQ(search.Next(), 11);
    EXPECT_EQ(search.Next(), 10);
    EXPECT_EQ(search.Next(), -1);
    search.Restart();
    EXPECT_EQ(search.Next(), 14);
    EXPECT_EQ(search.Search("", index), 4);
    EXPECT_EQ(search.Search("nothing", index), 0);
    EXPECT_EQ(search.Next(), -1);
}

TEST(QuickChatSearchTest, MoreThanFiftyMatchesIsNoAnswer)
{
    std::vector<Entry> index;
    for (int i = 0; i < 50; ++i)
        index.push_back({i, "phrase " + std::to_string(100 + i), true});
    QuickChatSearch search;
    EXPECT_EQ(search.Search("phrase", index), 50);
    index.push_back({50, "phrase last", true});
    EXPECT_EQ(search.Search("phrase", index), -1);
    EXPECT_EQ(search.Next(), -1);
}

}  // namespace
}  // namespace kor::game
