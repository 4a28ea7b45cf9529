#include "test-world/ItemWorld.h"

#include "sk2client/services/MiniMenuSide.h"
#include "sk2client/services/ShellSides.h"
#include "sk2client/testing/ShellFakes.h"
#include "sk2client/tests/services/ItemWorldFixture.h"
#include "ui/minimenu/MiniMenuHost.h"

#include <gtest/gtest.h>

namespace kor::testworld {
namespace {

class ItemWorldTest : public testing::ItemWorldFixture {
protected:
    void AddDefinitions(config::testing::DefinitionWorldOptions& options) override { AddItemDefinitions(options); }
};

// The client's menu finds the world's item with its quests, the first quest's icon, and the wiki
// sprite and cursor of the world's gameplay defaults.
TEST_F(ItemWorldTest, TheMenuFindsTheItemAndItsQuests)
{
    testing::ServiceEventLog log;
    testing::FakeShellHost host{log};
    auto& definitions = host.AddPart<testing::RecordingDefinitionManager>(ClientPart::DefinitionManager);
    SubsystemHandle part = MakeMiniMenuPart(host);
    auto& menu = dynamic_cast<ui::MiniMenuHost&>(*part);
    Load();
    definitions.manager = manager.get();

    const std::optional<ui::MenuItemInfo> item = menu.FindItem(kWorldItem);
    ASSERT_TRUE(item.has_value());
    EXPECT_EQ(item->name, kWorldItemName);
    EXPECT_EQ(item->quests, (std::vector<std::int32_t>{kFirstQuest, kSecondQuest}));
    EXPECT_EQ(menu.GetQuestIcon(kFirstQuest), kQuestIconSprite);
    EXPECT_EQ(menu.GetQuestIcon(kSecondQuest), -1);
    EXPECT_EQ(menu.GetSettings().wikiSprite, testworld::kWikiSprite);  // not the fixture's
    EXPECT_EQ(menu.GetSettings().wikiCursor, testworld::kWikiCursor);
}

}  // namespace
}  // namespace kor::testworld
