#include "sk2client/services/GroundItemSide.h"

#include "sk2client/testing/ShellFakes.h"
#include "sk2client/tests/services/ItemWorldFixture.h"

#include "content/assets/testing/RecordingModel.h"
#include "game/forgeline5/entities/testing/RootedWorld.h"
#include "graphics/models/Model.h"
#include "ui/components/models/testing/ModelFakes.h"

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
// such items rank first and get no model; without a world the ground is never ready and no pile is
// placed.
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

// Item models come from the interface's model sources, one build per item and quantity that every
// pile shares; a pile draws its own copy over the same geometry. A build that fails or yields no
// model is not asked for again.
TEST(GroundItemModelsTest, ModelsBuildOncePerItemAndQuantityAndPilesTakeCopies)
{
    kor::testing::ServiceEventLog log;
    kor::testing::FakeShellHost host(log);
    ClientGroundItemEnvironment environment(host);
    shared_ptr<game::GroundItemModel> model;
    environment.BuildModel(1, 25, model);
    EXPECT_FALSE(model);  // no interface manager part
    kor::testing::FakeModelSources sources;
    host.AddPart<kor::testing::RecordingInterfaceManager>(ClientPart::InterfaceManager).modelSources = &sources;
    sources.itemResult = &LoadResult::Pending();
    environment.BuildModel(1, 25, model);
    EXPECT_FALSE(model);
    sources.itemResult = &LoadResult::Ready();
    environment.BuildModel(1, 25, model);
    ASSERT_TRUE(model);
    shared_ptr<game::GroundItemModel> again;
    environment.BuildModel(1, 25, again);
    EXPECT_EQ(again.Get(), model.Get());
    EXPECT_EQ(sources.calls, (std::vector<std::string>{"item 1 amount 25", "item 1 amount 25"}));

    const shared_ptr<game::GroundItemModel> copy = environment.Instantiate(*model);
    ASSERT_TRUE(copy);
    const auto& built = static_cast<const ClientGroundItemModel&>(*model);
    const auto& own = static_cast<const ClientGroundItemModel&>(*copy);
    ASSERT_TRUE(own.GetModel());
    EXPECT_NE(own.GetModel().Get(), built.GetModel().Get());
    EXPECT_EQ(static_cast<const kor::testing::RecordingModel&>(*own.GetModel()).GetName(), "item26-copy0");

    sources.itemResult = &LoadResult::Failed();
    shared_ptr<game::GroundItemModel> none;
    environment.BuildModel(2, 1, none);
    environment.BuildModel(2, 1, none);
    EXPECT_FALSE(none);
    EXPECT_EQ(sources.calls.size(), 3u);
    EXPECT_FALSE(environment.Instantiate(ClientGroundItemModel({})));
    host.ClearParts();
}

// The scene tick lists the placed copies; the game view's frame prepares each that still lives,
// its drawn model taking the square's light the copy was given. Every tick starts the list empty.
TEST(GroundItemModelsTest, TheGameViewPreparesTheListedCopiesWithTheirSquaresLight)
{
    kor::testing::ServiceEventLog log;
    kor::testing::FakeShellHost host(log);
    ClientGroundItemEnvironment environment(host);
    const auto lit = MakeShared<ClientGroundItemModel>(MakeShared<graphics::Model>());
    const auto unlit = MakeShared<ClientGroundItemModel>(MakeShared<graphics::Model>());
    auto gone = MakeShared<ClientGroundItemModel>(MakeShared<graphics::Model>());
    lit->lighting.rows[0][3] = 0.5f;
    lit->lighting.rows[6][0] = 2.0f;
    lit->lit = true;
    for (const auto& model : {lit, unlit, gone})
        environment.AddModelToPrepare(model);
    gone.Reset();
    EXPECT_EQ(environment.PrepareListedModels(), 2u);
    const graphics::ModelLighting& drawn = static_cast<const graphics::Model&>(*lit->GetModel()).lighting;
    EXPECT_TRUE(drawn.set);
    EXPECT_EQ(drawn.rows[0].w, 0.5f);
    EXPECT_EQ(drawn.rows[6].x, 2.0f);
    EXPECT_FALSE(static_cast<const graphics::Model&>(*unlit->GetModel()).lighting.set) << "no light given yet";

    // The next tick's list holds what that tick placed only.
    lit->lighting.rows[6][0] = 3.0f;
    environment.StartTick();
    EXPECT_EQ(environment.PrepareListedModels(), 0u);
    EXPECT_EQ(drawn.rows[6].x, 2.0f);
}

}  // namespace
}  // namespace kor
