/*
 * Checks how quick chat phrases are found from typed text and how the values inside a phrase
 * become words. The search tests need only a hand-made index: Search counts and orders the
 * matches, then Next hands out their ids one by one until -1. The value text tests first load a
 * small definition world, since enumeration texts and item names come from its records. They ask
 * QuickChatValueText directly, then through the formatter that a search installs on the manager's
 * phrase list.
 */
#include "game/forgeline5/net/social/QuickChatSearch.h"

#include "game/forgeline5/config/ArchiveRegistration.h"
#include "game/forgeline5/config/DefinitionManager.h"
#include "game/forgeline5/config/testing/DefinitionWorld.h"
#include "game/forgeline5/config/testing/FakeKx5Client.h"
#include "game/forgeline5/config/testing/RecordWriter.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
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
    // Restart goes back to the first match without searching again.
    search.Restart();
    EXPECT_EQ(search.Next(), 14);
    // An empty query matches each searchable entry, so four of the five count; the hidden one
    // stays out.
    EXPECT_EQ(search.Search("", index), 4);
    EXPECT_EQ(search.Search("nothing", index), 0);
    EXPECT_EQ(search.Next(), -1);
}

// Fifty matches are still an answer. The fifty-first turns the count into -1, and Next then has
// nothing to give, although the search before it had filled the results.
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

// The definition world with enumeration 0 (key 7 "seven", default text "some"), enumeration 1 (int
// values) and item 2 named "Rune sword", loaded.
class QuickChatValueTextTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        using config::testing::RecordWriter;
        config::testing::DefinitionWorldOptions options;
        // The place in the list is the file's id, so the first record is enumeration 0 and the
        // second enumeration 1. Each has one entry, for key 7: the text "seven" in the first, the
        // number 70 in the second.
        options.ownArchiveFiles[17] = {RecordWriter().U8(3).String("some").U8(5).U16(1).I32(7).String("seven").End().Take(),
                                       RecordWriter().U8(6).U16(1).I32(7).I32(70).End().Take()};
        // Two empty files come first so that the sword gets id 2.
        options.ownArchiveFiles[19] = {{}, {}, RecordWriter().U8(2).String("Rune sword").End().Take()};
        archives = config::RegisterArchives(std::nullopt, nullptr);
        for (const auto& archive : config::testing::MakeDefinitionWorld(options))
            content.AddArchive(archive);
        content.SetMasterArchiveCount(config::kArchiveGlobalCount);
        manager = std::make_unique<config::DefinitionManager>(
            content, nullptr, nullptr, 1, nullptr, std::vector<std::int32_t>(config::kConfigTypeCount, 2), true);
        // Loading advances by ticks, so the loop drives Update with a rising tick until the
        // manager is loaded and far enough along; the limit of 300 keeps a stuck load from hanging
        // the test.
        for (int tick = 1; tick <= 300; ++tick) {
            content.SetTick(static_cast<std::uint64_t>(tick));
            manager->Update();
            if (manager->GetState() == config::DefinitionManager::kLoaded && manager->GetProgress() >= 75.0f)
                break;
        }
        // A fatal failure in SetUp makes gtest skip the test body, so no test runs on a manager
        // that is not loaded.
        ASSERT_EQ(manager->GetState(), config::DefinitionManager::kLoaded);
    }
    void TearDown() override
    {
        // The manager goes first, while the archives and the content it was built on still exist.
        manager.reset();
        archives.reset();
    }

    std::unique_ptr<config::RegisteredArchives> archives;
    config::testing::FakeKx5Client content;
    std::unique_ptr<config::DefinitionManager> manager;
};

TEST_F(QuickChatValueTextTest, EnumerationTextsItemNamesAndNothingElse)
{
    struct Case {
        std::int32_t command;
        std::vector<std::int32_t> parameters;
        std::int32_t value;
        bool handled;
        std::string text;
    };
    // Commands 0, 16 and 7 look the value up in the enumeration named by their first parameter;
    // value 8 has no entry there and gives the default "some". Commands 1 and 10 take the value as
    // an item id. The unhandled cases leave the text empty.
    const Case cases[] = {
        {0, {0}, 7, true, "seven"},  {16, {0, 3}, 7, true, "seven"}, {7, {0}, 8, true, "some"},
        {6, {1}, 7, false, ""},      {1, {}, 2, true, "Rune sword"}, {10, {}, 2, true, "Rune sword"},
        {3, {}, 2, false, ""},       {2, {}, 2, false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.command << "/" << c.value);
        const config::QuickChatDynamicCommand command{c.command, 0, 0, 0};
        std::string out;
        EXPECT_EQ(QuickChatValueText(manager.get(), out, command, c.parameters, c.value), c.handled);
        EXPECT_EQ(out, c.text);
    }
}

TEST_F(QuickChatValueTextTest, InstalledPhrasesShowTheWordsInTheirText)
{
    config::QuickChatPhraseList* phrases = manager->GetQuickChatPhrases();
    ASSERT_NE(phrases, nullptr);
    QuickChatSearch search;
    search.InstallValueText(manager.get());
    EXPECT_TRUE(search.IsInstalled());
    // An item (command 1), then a four-byte number (command 2) the value text has no words for.
    config::QuickChatPhraseType phrase(0, phrases);
    // Pieces and values alternate, so two commands need three pieces.
    phrase.pieces = {"Selling ", " for ", " coins"};
    phrase.commands = {1, 2};
    phrase.parameters = {{}, {}};
    // The item id takes two bytes (0, 2 is item 2) and the number four (0, 0, 1, 44 is 256 + 44 =
    // 300). With no words for command 2, the number itself is shown.
    const std::vector<std::uint8_t> values{0, 2, 0, 0, 1, 44};
    io::ByteReader reader(values);
    EXPECT_EQ(phrase.BuildText(reader), "Selling Rune sword for 300 coins");
    search.Uninstall(manager.get());
    EXPECT_EQ(phrases->GetFormatter(), nullptr);
}

}  // namespace
}  // namespace kor::game
