#include "test-world/ModelWorld.h"

#include "core/io/ByteReader.h"
#include "game/forgeline5/config/ItemType.h"
#include "game/forgeline5/config/LocModels.h"
#include "game/forgeline5/config/LocType.h"
#include "game/forgeline5/config/NpcType.h"
#include "game/forgeline5/config/SkyBoxType.h"
#include "graphics/models/Model.h"
#include "graphics/models/ModelRecordDecoder.h"
#include "graphics/models/PrimitiveGeometry.h"
#include "graphics/models/testing/FakeModelDevice.h"
#include "test-world/ItemWorld.h"
#include "test-world/LoginServer.h"
#include "test-world/RegionWorld.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <memory>
#include <vector>

namespace kor::testworld {
namespace {

// Archive 47 holds the three models as records the decoder and the runtime model take whole: the
// item's box of version 4, the NPC body of version 5 with its anchor, the head of version 5.
TEST(ModelWorldTest, TheModelArchiveHoldsRealRecords)
{
    graphics::testing::FakeModelDevice device;
    const content::testing::SyntheticArchive archive = MakeModelArchive();
    EXPECT_EQ(archive.id, 47);
    struct Case {
        std::int32_t model;
        std::uint8_t version;
        std::size_t anchors;
        std::uint16_t skyColour = 0;
    };
    for (const Case& c : {Case{kItemModel, 4, 0}, Case{kNpcBodyModel, 5, 2}, Case{kNpcHeadModel, 5, 0},
                         Case{kSceneryModel, 4, 0}, Case{kDaySkyModel, 4, 0, kDaySkyColour},
                         Case{kDuskSkyModel, 4, 0, kDuskSkyColour}}) {
        SCOPED_TRACE(c.model);
        const auto group = archive.groups.find(static_cast<std::uint32_t>(c.model));
        ASSERT_NE(group, archive.groups.end());
        const std::vector<std::uint8_t>& bytes = group->second.forUse;
        graphics::DecodedModelRecord record;
        ASSERT_EQ(graphics::DecodeModelRecord(bytes.data(), bytes.size(), record), graphics::ModelRecordError::None);
        EXPECT_EQ(record.header.version, c.version);
        EXPECT_EQ(record.size, bytes.size()) << "nothing after the record";
        ASSERT_EQ(record.blocks.size(), 1u);
        EXPECT_EQ(record.blocks[0].vertices.size(), 24u);
        ASSERT_EQ(record.primitives.size(), 1u);
        EXPECT_EQ(record.primitives[0].indices.size(), 36u);
        ASSERT_EQ(record.anchors.size(), c.anchors);
        if (c.anchors) {
            EXPECT_EQ(record.anchors[0].key, kNpcAnchorKey);
            EXPECT_EQ(record.anchors[0].name, kNpcAnchorName);
            EXPECT_EQ(record.anchors[1].key, kNpcHandAnchorKey);
        }
        auto model = std::make_unique<graphics::Model>();
        EXPECT_TRUE(model->Decode(bytes.data(), bytes.size()));
        EXPECT_EQ(model->GetLoadState(), graphics::ModelLoadState::Decoded);
        // A sky's primitive takes its vertex colours (without them it would draw white, lit grey).
        if (c.skyColour != 0) {
            const graphics::PrimitiveGeometry* geometry = model->lodMeshes.at(0)->primitives.at(0)->GetGeometry();
            ASSERT_NE(geometry, nullptr);
            EXPECT_TRUE(geometry->hasColours);
            ASSERT_FALSE(geometry->colours.empty());
            EXPECT_TRUE(std::all_of(geometry->colours.begin(), geometry->colours.end(),
                                    [&c](std::uint16_t colour) { return colour == c.skyColour; }));
        }
        model.reset();
        device.EndFrame();
        device.RunQueuedTasks();
    }
}

// Every item of the world shows the item model; the world's NPC has the body and head models and
// keeps the small record's combat level, with its movement set and its name.
TEST(ModelWorldTest, ItemsAndTheNpcNameTheirModels)
{
    config::testing::DefinitionWorldOptions options;
    AddItemDefinitions(options);
    AddNpcModels(options);
    const std::vector<std::vector<std::uint8_t>>& items = options.ownArchiveFiles[19];
    ASSERT_FALSE(items.empty());
    for (std::size_t id = 0; id < items.size(); ++id) {
        auto item = std::make_unique<config::ItemType>(nullptr, static_cast<std::int32_t>(id));
        io::ByteReader reader(items[id].data(), items[id].size());
        EXPECT_TRUE(item->DecodeAll(reader).IsReady());
        EXPECT_EQ(item->modelId, kItemModel) << id;
    }
    const std::vector<std::uint8_t>& bytes = options.ownArchiveFiles[18].at(static_cast<std::size_t>(kWorldNpcDefinition));
    auto npc = std::make_unique<config::NpcType>(nullptr, kWorldNpcDefinition);
    io::ByteReader reader(bytes.data(), bytes.size());
    EXPECT_TRUE(npc->DecodeAll(reader).IsReady());
    EXPECT_EQ(npc->models, std::vector<std::int32_t>{kNpcBodyModel});
    EXPECT_EQ(npc->headModels, std::vector<std::int32_t>{kNpcHeadModel});
    EXPECT_EQ(npc->combatLevel, 12);
    EXPECT_EQ(npc->renderSet, kNpcMovementSet);
    EXPECT_EQ(npc->name, kWorldNpcName);
}

// The two sky boxes name their models; the region's last column has the dusk sky but its far corner
// the day sky, the other squares the day sky too.
TEST(ModelWorldTest, SkyBoxesNameTheirModelsAndTheAreasTheirSkies)
{
    config::testing::DefinitionWorldOptions options;
    AddSkyBoxes(options);
    const std::vector<std::vector<std::uint8_t>>& records = options.configFiles[29];
    ASSERT_EQ(records.size(), 2u);
    for (const auto& [id, model] : {std::pair{kDaySkyBox, kDaySkyModel}, std::pair{kDuskSkyBox, kDuskSkyModel}}) {
        config::SkyBoxType sky(nullptr, id);
        io::ByteReader reader(records[static_cast<std::size_t>(id)].data(), records[static_cast<std::size_t>(id)].size());
        ASSERT_TRUE(sky.DecodeAll(reader).IsReady());
        EXPECT_EQ(sky.modelId, model);
    }
    EXPECT_EQ(MakeAreaEnvironment(kRegionMin, kRegionMin).skyBoxId, kDaySkyBox);
    EXPECT_EQ(MakeAreaEnvironment(kRegionMin + 1, kRegionMax).skyBoxId, kDaySkyBox);
    EXPECT_EQ(MakeAreaEnvironment(kRegionMax, kRegionMin).skyBoxId, kDuskSkyBox);
    EXPECT_EQ(MakeAreaEnvironment(kRegionMax, kRegionMax).skyBoxId, kDaySkyBox);
}

// Every scenery definition names the scenery model for each shape the region places (the
// placement shapes 5 to 8 through the wall-decoration list) and keeps its 2 x 3 tiles.
TEST(ModelWorldTest, SceneryNamesTheSceneryModelForEveryPlacedShape)
{
    config::testing::DefinitionWorldOptions options;
    AddSceneryModels(options);
    const std::vector<std::vector<std::uint8_t>>& records = options.ownArchiveFiles[16];
    ASSERT_EQ(records.size(), static_cast<std::size_t>(options.perOwnArchive));
    for (std::size_t id = 0; id < records.size(); ++id) {
        SCOPED_TRACE(id);
        auto loc = std::make_unique<config::LocType>(nullptr, static_cast<std::int32_t>(id));
        io::ByteReader reader(records[id].data(), records[id].size());
        ASSERT_TRUE(loc->DecodeAll(reader).IsReady());
        EXPECT_EQ(loc->sizeX, 2);
        EXPECT_EQ(loc->sizeZ, 3);
        ASSERT_EQ(loc->shapes.size(), std::size(kSceneryModelShapes));
        for (std::uint8_t placed : {0, 2, 5, 10, 11, 22}) {
            const std::uint8_t shape = config::ModelShapeOf(placed);
            const auto at = std::find(loc->shapes.begin(), loc->shapes.end(), shape);
            ASSERT_NE(at, loc->shapes.end()) << int{placed};
            EXPECT_EQ(loc->modelLists[static_cast<std::size_t>(at - loc->shapes.begin())],
                      std::vector<std::int32_t>{kSceneryModel});
        }
    }
}

}  // namespace
}  // namespace kor::testworld
