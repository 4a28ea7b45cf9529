#include "sk2client/services/GroundItemSide.h"

#include "sk2client/testing/ShellFakes.h"
#include "sk2client/tests/services/ItemWorldFixture.h"

#include "game/forgeline5/entities/testing/RootedWorld.h"

#include <gtest/gtest.h>

namespace kor {
namespace {

// Item 3 scatters on the ground and is worth 40.
class GroundItemSideTest : public testing::ItemWorldFixture {
protected:
    void AddDefinitions(config::testing::DefinitionWorldOptions& options) override
    {
        ItemWorldFixture::AddDefinitions(options);
        options.ownArchiveFiles[19].push_back({2, 'G', 'e', 'm', 0, 12, 0, 0, 0, 40, 157, 0});
    }
};

// The piles read the definitions of part DefinitionManager: nothing while they are not loaded, so
// such items rank first and get no model; the ground never being ready, no pile is placed.
TEST_F(GroundItemSideTest, PilesReadItemDefinitionsAndWaitForTheGround)
{
    kor::testing::ServiceEventLog log;
    kor::testing::FakeShellHost host(log);
    ClientGroundItems items(host);
    EXPECT_FALSE(items.environment.GetItem(0).loaded);  // no definition part

    auto& definitions = host.AddPart<kor::testing::RecordingDefinitionManager>(ClientPart::DefinitionManager);
    definitions.manager = manager.get();
    EXPECT_FALSE(items.environment.GetItem(0).loaded);  // not loaded yet
    Load();
    auto* list = dynamic_cast<config::ItemTypeList*>(manager->GetList(10));
    for (std::uint64_t tick = 500; tick < 700 && !list->Get(3); ++tick)
        Step(tick);
    const game::GroundItemInfo coins = items.environment.GetItem(0);
    EXPECT_TRUE(coins.loaded);
    EXPECT_EQ(coins.stackMode, 1);
    EXPECT_FALSE(coins.randomPlacement);
    const game::GroundItemInfo gem = items.environment.GetItem(3);
    EXPECT_TRUE(gem.loaded);
    EXPECT_EQ(gem.value, 40);
    EXPECT_TRUE(gem.randomPlacement);

    shared_ptr<game::WorldServices> world = game::testing::RootedWorld::Make();
    items.map.AddItem(world, items.environment, {0, 5, 5}, 0, 10);
    items.map.AddItem(world, items.environment, {0, 5, 5}, 3, 1);
    items.map.Tick();
    game::GroundItemPile& pile = *items.map.Find({0, 5, 5});
    EXPECT_EQ(pile.GetEntries().front().itemId, 3);  // 40 against 1 x 11
    pile.PrepareModel();
    EXPECT_FALSE(pile.IsPlaced());
    host.ClearParts();
}

}  // namespace
}  // namespace kor
