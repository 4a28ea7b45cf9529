#include "game/forgeline5/config/testing/ModelBuildHarness.h"
#include "sk2client/services/ItemViewSide.h"
#include "sk2client/tests/services/ItemWorldFixture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kor {
namespace {

// With the program's build context an icon builds its item's model: one build task for the model
// record, the icon Pending while it builds and after (no render owner given here), with no second task;
// an item without a model fails its icon at once.
class ItemViewModelsTest : public testing::ItemWorldFixture {
protected:
    static constexpr std::int32_t kLampModel = 5;

    void AddDefinitions(config::testing::DefinitionWorldOptions& options) override
    {
        testing::ItemWorldFixture::AddDefinitions(options);
        options.ownArchiveFiles[19][0] = {1, 0, kLampModel, 2, 'L', 'a', 'm', 'p', 0, 0};
    }

    testing::ModelBuildHarness harness;
    config::DefinitionManager* current = nullptr;
    ProgramItemViews side{[this] { return current; }, [] { return 0; }, [] { return nullptr; }, {},
                          &harness.Context()};
};

TEST_F(ItemViewModelsTest, IconsBuildTheirItemsModels)
{
    Load();
    current = manager.get();
    ui::ItemIconHolder lamp;
    EXPECT_FALSE(side.RequestItemIcon(lamp, 0, 1, 36, 32, false));
    EXPECT_EQ(lamp.state, ui::SpriteLoad::Pending);
    ASSERT_EQ(harness.GetTaskCount(), 1u);
    EXPECT_EQ(harness.content.GetCalls(), (std::vector<std::string>{"Ensure(5)", "Fetch(5)"}));
    harness.Finish(0, 5);
    for (int frame = 0; frame < 3; ++frame) {
        EXPECT_FALSE(side.RequestItemIcon(lamp, 0, 1, 36, 32, false));
        EXPECT_EQ(lamp.state, ui::SpriteLoad::Pending) << "no model renderer draws the icon";
    }
    EXPECT_EQ(harness.GetTaskCount(), 1u) << "the built model is kept";

    ui::ItemIconHolder sword;
    EXPECT_FALSE(side.RequestItemIcon(sword, 1, 1, 36, 32, false));
    EXPECT_EQ(sword.state, ui::SpriteLoad::Failed) << "no model id";
    EXPECT_EQ(harness.GetTaskCount(), 1u);
}

}  // namespace
}  // namespace kor
