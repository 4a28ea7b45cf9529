/*
 * Decodes the test world's item, quest and achievement records with the client's own definition
 * classes. The menu test goes the long way: the fixture loads the definitions, and the menu part
 * looks them up through the manager its host provides. The records test needs neither host nor
 * manager: it takes the raw bytes from the filled options and decodes each record by itself.
 */
#include "test-world/ItemWorld.h"

#include "core/io/ByteReader.h"
#include "game/forgeline5/config/AchievementType.h"
#include "game/forgeline5/config/QuestType.h"
#include "sk2client/services/MiniMenuSide.h"
#include "sk2client/services/ShellSides.h"
#include "sk2client/testing/ShellFakes.h"
#include "sk2client/tests/services/ItemWorldFixture.h"
#include "ui/minimenu/MiniMenuHost.h"

#include <gtest/gtest.h>

#include <memory>

namespace kor::testworld {
namespace {

class ItemWorldTest : public testing::ItemWorldFixture {
protected:
    // Puts the world's own item records into the options, so that the lookups below are answered
    // from them.
    void AddDefinitions(config::testing::DefinitionWorldOptions& options) override { AddItemDefinitions(options); }
};

// The client's menu finds the world's item with its quests, the first quest's icon, and the wiki
// sprite and cursor of the world's gameplay defaults.
TEST_F(ItemWorldTest, TheMenuFindsTheItemAndItsQuests)
{
    testing::ServiceEventLog log;
    testing::FakeShellHost host{log};
    // The definition part is added before the menu part is made from the same host, and the
    // reference is kept because its manager can be set only after loading.
    auto& definitions = host.AddPart<testing::RecordingDefinitionManager>(ClientPart::DefinitionManager);
    SubsystemHandle part = MakeMiniMenuPart(host);
    auto& menu = dynamic_cast<ui::MiniMenuHost&>(*part);
    Load();
    // The menu already exists here, so it has to reach the manager through the host's part when
    // asked; a lookup before this line would not find the loaded definitions.
    definitions.manager = manager.get();

    const std::optional<ui::MenuItemInfo> item = menu.FindItem(kWorldItem);
    ASSERT_TRUE(item.has_value());
    EXPECT_EQ(item->name, kWorldItemName);
    EXPECT_EQ(item->quests, (std::vector<std::int32_t>{kFirstQuest, kSecondQuest}));
    EXPECT_EQ(menu.GetQuestIcon(kFirstQuest), kQuestIconSprite);
    // The second quest has no icon, which the menu reports as -1, not as an error.
    EXPECT_EQ(menu.GetQuestIcon(kSecondQuest), -1);
    EXPECT_EQ(menu.GetSettings().wikiSprite, testworld::kWikiSprite);  // not the fixture's
    EXPECT_EQ(menu.GetSettings().wikiCursor, testworld::kWikiCursor);
}

// The login screen's quest starts on its varbit and finishes at 9; the two achievements stand in
// one category, the second requiring the first.
TEST(ItemWorldRecordsTest, TheQuestAndAchievementsDecode)
{
    config::testing::DefinitionWorldOptions options;
    AddItemDefinitions(options);
    // Works for both record types, since each offers DecodeAll and PostDecode; PostDecode comes
    // second because it works on the decoded fields. A failed decode is recorded without ending
    // the test, so the field checks still run.
    const auto decode = [](auto& definition, const std::vector<std::uint8_t>& bytes) {
        io::ByteReader reader(bytes.data(), bytes.size());
        EXPECT_TRUE(definition.DecodeAll(reader).IsReady());
        definition.PostDecode();
    };
    auto quest = std::make_unique<config::QuestType>(nullptr, kOilQuest);
    decode(*quest, options.configFiles[35].at(static_cast<std::size_t>(kOilQuest)));
    EXPECT_EQ(quest->name, kOilQuestName);
    // ASSERT rather than EXPECT, because the lines below index element 0 and must not run on an
    // empty list.
    ASSERT_EQ(quest->progressVarbits.size(), 1u);
    EXPECT_EQ(quest->progressVarbits[0].id, 0);
    EXPECT_EQ(quest->progressVarbits[0].start, 1);
    EXPECT_EQ(quest->progressVarbits[0].end, 9);

    const std::vector<std::vector<std::uint8_t>>& achievements = options.ownArchiveFiles[57];
    // Both records are indexed below: record 0 is decoded as kFirstLight and record 1 as
    // kOilBaron, so their order in the archive matters.
    ASSERT_EQ(achievements.size(), 2u);
    auto first = std::make_unique<config::AchievementType>(nullptr, kFirstLight);
    auto baron = std::make_unique<config::AchievementType>(nullptr, kOilBaron);
    decode(*first, achievements[0]);
    decode(*baron, achievements[1]);
    EXPECT_EQ(first->GetName(), "First light");
    EXPECT_EQ(first->GetOp3Value(), kAchievementCategory);
    EXPECT_EQ(first->GetPoints(), 5);
    ASSERT_EQ(first->GetStatReqs().size(), 1u);
    EXPECT_EQ(first->GetStatReqs()[0].value, 1);
    EXPECT_EQ(first->GetStatReqs()[0].ids, std::vector<std::int32_t>{0});
    EXPECT_EQ(baron->GetName(), "Oil baron");
    EXPECT_EQ(baron->GetOp3Value(), kAchievementCategory);
    ASSERT_EQ(baron->GetAchievementReqs().size(), 1u);
    // The requirement names the other achievement by its id, the same id the first one was
    // constructed with above.
    EXPECT_EQ(baron->GetAchievementReqs()[0].ids, std::vector<std::int32_t>{kFirstLight});
}

}  // namespace
}  // namespace kor::testworld
