#include "game/forgeline5/world/SquareSceneryTask.h"

#include "content/assets/AssetWorkerPool.h"
#include "content/assets/testing/FakeAssetGpu.h"
#include "game/forgeline5/config/LocType.h"
#include "game/forgeline5/world/scene/SceneNode.h"
#include "game/forgeline5/world/testing/SceneryFakes.h"
#include "game/forgeline5/world/testing/WorldFakes.h"
#include "graphics/models/Model.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <numbers>
#include <vector>

namespace kor::game {
namespace {

using testing::FlagTable;
using testing::MakePlacement;

// A base model of one level (or `levels` levels) holding `triangles` triangles over (0..w, 0..h, 0)
// at level 3 (materials applied, not uploaded).
shared_ptr<graphics::AssetModel> SceneryBaseModel(std::size_t triangles = 1, std::size_t levels = 1, float w = 100.0f,
                                                  std::size_t materialSets = 0)
{
    shared_ptr<graphics::Model> model = MakeShared<graphics::Model>();
    for (std::size_t level = 0; level < levels; ++level) {
        graphics::LodMesh& mesh = model->AddLodMesh();
        kor::shared_ptr<graphics::PrimitiveData> data = graphics::PrimitiveData::Make();
        data->geometry = graphics::PrimitiveGeometry::Make();
        graphics::PrimitiveGeometry& g = *data->geometry;
        for (std::size_t t = 0; t < triangles; ++t) {
            for (const math::Vector3& p : {math::Vector3{0, 0, 0}, math::Vector3{w, 0, 0}, math::Vector3{0, 50, 20}}) {
                g.indices.push_back(static_cast<std::uint16_t>(g.positions.size()));
                graphics::VertexPosition v;
                v.x = p.x;
                v.y = p.y;
                v.z = p.z;
                g.positions.push_back(v);
                g.vertices.emplace_back();
            }
        }
        mesh.AddPrimitive(std::move(data)).SetSingleRange(-1, 0, 1);
    }
    for (std::size_t i = 0; i < materialSets; ++i)
        model->materialSets.push_back(graphics::ModelMaterialSet::Make());
    model->loadState = 3;
    model->ComputeBounds();
    return shared_ptr<graphics::AssetModel>(model);
}

shared_ptr<config::LocType> SceneryDefinition(std::int32_t id, std::int32_t sizeX = 1, std::int32_t sizeZ = 1)
{
    shared_ptr<config::LocType> definition = MakeShared<config::LocType>(nullptr, id);
    definition->sizeX = sizeX;
    definition->sizeZ = sizeZ;
    return definition;
}

// An instance of a request placed at (x, 0, z) fine units by its pose.
SceneryInstance PlacedInstance(std::uint32_t modelKey, float x, float z, std::uint8_t localX = 0)
{
    SceneryInstance instance;
    instance.modelKey = modelKey;
    instance.localX = localX;
    instance.pose.base = {x, 0.0f, z};
    instance.pose.position = instance.pose.base;
    return instance;
}

void AddEntry(SquareSceneryRequest& request, std::uint32_t key, shared_ptr<graphics::AssetModel> model,
              bool many = false)
{
    SceneryModelEntry entry;
    entry.key = key;
    entry.model = std::move(model);
    entry.manyTextures = many;
    request.modelEntries[key] = entry;
}

TEST(SceneryKeysTest, ModelAndInstanceKeysPackTheirFields)
{
    EXPECT_EQ(SceneryModelKey(5, 1, true, 10), (5u << 8) | (1u << 6) | 32u | 10u);
    EXPECT_EQ(SceneryModelKey(5, 1, false, 10), (5u << 8) | (1u << 6) | 10u);
    EXPECT_NE(SceneryModelKey(5, 2, false, 10), SceneryModelKey(5, 1, false, 10));
    const std::uint32_t merged = ((((10u | 0x40u) << 2 | 3u) << 6 | 5u) << 6 | 7u) << 3 | 1u;
    EXPECT_EQ(SceneryInstanceKey(10, true, 3, 5, 7, 0), merged);
    EXPECT_EQ(SceneryInstanceKey(10, false, 3, 5, 7, 2), merged - (0x40u << 17) + 2u);
}

TEST(SceneryBatchTest, BatchesRefuseByCountExtentPageFlagsAndIndices)
{
    SceneryBatch::Offer small;
    small.indices = 3;
    small.hasBounds = true;
    small.boundsMax[0] = small.boundsMax[1] = small.boundsMax[2] = 10.0f;
    SceneryBatch batch = SceneryBatch::Open(small, 0, 0);
    for (std::size_t i = 1; i < 300; ++i) {
        ASSERT_FALSE(batch.Refuses(small)) << i;
        batch.Take(small, i);
    }
    EXPECT_TRUE(batch.Refuses(small));  // the 301st

    // Extents: 70,000 apart never share; 65,534 wide still may.
    SceneryBatch::Offer far = small;
    far.boundsMin[0] = 70000.0f;
    far.boundsMax[0] = 70010.0f;
    SceneryBatch one = SceneryBatch::Open(small, 0, 0);
    EXPECT_TRUE(one.Refuses(far));
    far.boundsMin[0] = 65000.0f;
    far.boundsMax[0] = 65534.0f;
    EXPECT_FALSE(one.Refuses(far));

    // Indices: 65,535 join only an empty batch, and once in, every instance with an index goes elsewhere.
    SceneryBatch::Offer huge = small;
    huge.indices = 65535;
    EXPECT_TRUE(one.Refuses(huge));
    SceneryBatch big = SceneryBatch::Open(huge, 0, 0);
    EXPECT_TRUE(big.Refuses(small));
    SceneryBatch::Offer noIndices = small;
    noIndices.indices = 0;
    EXPECT_FALSE(big.Refuses(noIndices));

    // Pages: -1 joins any batch; a batch without a page takes the first it is given.
    SceneryBatch::Offer paged = small;
    paged.atlasPage = 2;
    one.Take(paged, 1);
    EXPECT_EQ(one.atlasPage, 2);
    paged.atlasPage = 3;
    EXPECT_TRUE(one.Refuses(paged));
    EXPECT_FALSE(one.Refuses(small));
    SceneryBatch::Offer flagged = small;
    flagged.batchFlag2 = true;
    EXPECT_TRUE(one.Refuses(flagged));
}

TEST(SquareSceneryRunTest, MergesPerLevelCountAndLeavesDynamicAndManyTexturedSeparate)
{
    SquareSceneryRequest request;
    AddEntry(request, 1, SceneryBaseModel(1, 1));
    AddEntry(request, 2, SceneryBaseModel(1, 2));
    AddEntry(request, 3, SceneryBaseModel(1, 1, 100.0f, 2), true);
    for (std::size_t i = 0; i < 301; ++i)
        request.instances.push_back(PlacedInstance(1, static_cast<float>(i) * 10.0f, 0.0f));
    request.instances.push_back(PlacedInstance(2, 0.0f, 100.0f));
    request.instances.push_back(PlacedInstance(3, 0.0f, 200.0f));
    request.instances.push_back(PlacedInstance(1, 0.0f, 300.0f));
    request.instances.back().dynamicModel = true;

    shared_ptr<SquareSceneryResult> result;
    ASSERT_TRUE(RunSquareScenery(request, result).IsReady());
    ASSERT_TRUE(result);
    {
        ObjectPool<SquareSceneryResult>& pool = ObjectPool<SquareSceneryResult>::GetBlockList();
        std::lock_guard<std::mutex> lock(pool.GetMutex());
        EXPECT_NE(pool.FindBlock(result.Get()), nullptr) << "the result holder comes from its pool";
    }
    // 301 fitting instances: the 301st opens a second batch, which the two-level one joins: that
    // batch gives one output for one level and one for two.
    EXPECT_EQ(result->batchCount, 2u);
    ASSERT_EQ(result->outputs.size(), 3u);
    EXPECT_EQ(result->outputs[0].members.size(), 300u);
    EXPECT_EQ(result->outputs[1].members.size(), 1u);
    EXPECT_EQ(result->outputs[2].members.size(), 1u);
    const auto& first = static_cast<const graphics::Model&>(*result->outputs[0].model);
    ASSERT_EQ(first.lodMeshes.size(), 1u);
    ASSERT_EQ(first.lodMeshes[0]->primitives.size(), 1u);
    EXPECT_EQ(first.lodMeshes[0]->primitives[0]->GetGeometry()->indices.size(), 300u * 3u);
    EXPECT_EQ(first.mergedModelIds.size(), 300u);
    EXPECT_EQ(static_cast<const graphics::Model&>(*result->outputs[1].model).lodMeshes.size(), 1u);
    EXPECT_EQ(static_cast<const graphics::Model&>(*result->outputs[2].model).lodMeshes.size(), 2u);
    EXPECT_EQ(result->separate, (std::vector<std::size_t>{302, 303}));
    // The base models are untouched.
    const auto& base = static_cast<const graphics::Model&>(*request.modelEntries[1].model);
    EXPECT_EQ(base.lodMeshes[0]->primitives[0]->GetGeometry()->positions[1].x, 100.0f);
}

TEST(SquareSceneryRunTest, MaterialsThatNeedTwoAtlasesAreMergedIntoSeparatePrimitives)
{
    // Materials 1 and 2 each take half the side of the layout's 4,096-texel atlas with borders: one
    // atlas holds either, never both.
    const auto textured = [](std::int32_t materialId) {
        shared_ptr<graphics::AssetModel> model = SceneryBaseModel();
        graphics::MaterialRecord record;
        record.materialId = materialId;
        record.textureIds[0] = 40 + materialId;
        record.textureSizes[0] = 2048;
        static_cast<graphics::Model&>(*model).lodMeshes[0]->primitives[0]->materialRecords.push_back(record);
        return model;
    };
    for (const bool withLayout : {true, false}) {
        SCOPED_TRACE(withLayout ? "with the device's atlas layout" : "without a layout");
        SquareSceneryRequest request;
        AddEntry(request, 1, textured(1));
        AddEntry(request, 2, textured(2));
        request.instances.push_back(PlacedInstance(1, 0.0f, 0.0f));
        request.instances.push_back(PlacedInstance(2, 1000.0f, 0.0f));
        request.instances.push_back(PlacedInstance(1, 2000.0f, 0.0f));
        request.hasAtlasLayout = withLayout;
        request.atlasLayout = graphics::MakeAtlasLayoutTiers()[0];
        shared_ptr<SquareSceneryResult> result;
        ASSERT_TRUE(RunSquareScenery(request, result).IsReady());
        // The instances still share one batch; its merged model keeps the materials apart.
        ASSERT_EQ(result->outputs.size(), 1u);
        EXPECT_EQ(result->outputs[0].members.size(), 3u);
        const auto& merged = static_cast<const graphics::Model&>(*result->outputs[0].model);
        EXPECT_EQ(merged.lodMeshes[0]->primitives.size(), withLayout ? 2u : 1u);
        EXPECT_EQ(result->atlasRefusals, withLayout ? 1u : 0u);
    }
}

TEST(SquareSceneryRunTest, AnInstanceWithoutAModelFailsTheWholeRun)
{
    SquareSceneryRequest request;
    AddEntry(request, 1, SceneryBaseModel());
    AddEntry(request, 2, {});
    request.instances.push_back(PlacedInstance(1, 0.0f, 0.0f));
    request.instances.push_back(PlacedInstance(2, 0.0f, 0.0f));
    const std::int64_t primitivesBefore = graphics::LodPrimitive::Live();
    shared_ptr<SquareSceneryResult> result = MakeShared<SquareSceneryResult>();
    EXPECT_TRUE(RunSquareScenery(request, result).IsFailed());
    EXPECT_FALSE(result);
    EXPECT_EQ(graphics::LodPrimitive::Live(), primitivesBefore);

    // Through the work item: the request's mutex is free again afterwards.
    shared_ptr<SquareSceneryRequest> shared = MakeShared<SquareSceneryRequest>();
    AddEntry(*shared, 2, {});
    shared->instances.push_back(PlacedInstance(2, 0.0f, 0.0f));
    SquareSceneryWork work;
    work.m_input = shared;
    EXPECT_TRUE(work.Run(0).IsFailed());
    EXPECT_FALSE(work.m_workResult);
    EXPECT_TRUE(shared->mutex.try_lock());
    shared->mutex.unlock();
}

TEST(SquareSceneryRunTest, MergedModelsOutsideTheSixteenBitRangeAreRecentred)
{
    SquareSceneryRequest request;
    AddEntry(request, 1, SceneryBaseModel(1, 1, 100.0f));
    request.instances.push_back(PlacedInstance(1, 40000.0f, 0.0f));
    request.instances.push_back(PlacedInstance(1, 40200.0f, 0.0f));
    request.instances.push_back(PlacedInstance(1, 100.0f, 0.0f));
    shared_ptr<SquareSceneryResult> result;
    ASSERT_TRUE(RunSquareScenery(request, result).IsReady());
    ASSERT_EQ(result->outputs.size(), 1u);
    const SceneryBatchOutput& output = result->outputs[0];
    const auto& model = static_cast<const graphics::Model&>(*output.model);
    // x from 100 to 40,300 (centre 20,200), y 0 to 50, z 0 to 20.
    EXPECT_EQ(output.centreOffset.x, 20200.0f);
    EXPECT_EQ(output.centreOffset.y, 25.0f);
    EXPECT_EQ(output.centreOffset.z, 10.0f);
    EXPECT_EQ(model.boundsMin[0], -20100.0f);
    EXPECT_EQ(model.boundsMax[0], 20100.0f);
    // Inside the range: drawn where it was built.
    request.instances = {PlacedInstance(1, 100.0f, 0.0f)};
    ASSERT_TRUE(RunSquareScenery(request, result).IsReady());
    EXPECT_EQ(result->outputs[0].centreOffset.x, 0.0f);
}

// Each member's vertices take its render level and the tiles of the square under them, clamped to
// the member's footprint: positions count from the container's first tile (8, 4). A is 2 x 1 tiles
// at local (2, 3) on render level 1, its triangle reaching a tile past either side; B is 1 x 1 at
// local (5, 0) on level 0.
TEST(SquareSceneryRunTest, MergedMembersLightFromTheTilesOfTheirFootprint)
{
    SquareSceneryRequest request;
    AddEntry(request, 1, SceneryBaseModel(1, 1, 1500.0f));
    AddEntry(request, 2, SceneryBaseModel(1, 1, 100.0f));
    SceneryInstance a = PlacedInstance(1, 2.0f * 512.0f - 300.0f, 3.0f * 512.0f + 100.0f, 2);
    a.localZ = 3;
    a.sizeX = 2;
    a.renderLevel = 1;
    SceneryInstance b = PlacedInstance(2, 5.0f * 512.0f + 100.0f, 100.0f, 5);
    for (SceneryInstance* instance : {&a, &b}) {
        instance->originX = 8;
        instance->originZ = 4;
        request.instances.push_back(*instance);
    }
    shared_ptr<SquareSceneryResult> result;
    ASSERT_TRUE(RunSquareScenery(request, result).IsReady());
    ASSERT_EQ(result->outputs.size(), 1u);
    const auto& model = static_cast<const graphics::Model&>(*result->outputs[0].model);
    EXPECT_TRUE(model.tilePositions);
    ASSERT_EQ(model.lodMeshes[0]->primitives.size(), 1u);
    const graphics::PrimitiveGeometry& g = *model.lodMeshes[0]->primitives[0]->GetGeometry();
    // Vertices (0, 0, 0), (w, 0, 0), (0, 50, 20) of A, then of B: A's x at tiles 9, 12 and 9 of the
    // square, clamped to 10..11.
    struct Expected {
        std::uint8_t level, x, z;
    };
    const Expected expected[] = {{1, 10, 7}, {1, 11, 7}, {1, 10, 7}, {0, 13, 4}, {0, 13, 4}, {0, 13, 4}};
    ASSERT_EQ(g.vertices.size(), std::size(expected));
    for (std::size_t v = 0; v < std::size(expected); ++v) {
        EXPECT_EQ(g.vertices[v].tileLevel, expected[v].level) << v;
        EXPECT_EQ(g.vertices[v].tile[0], expected[v].x) << v;
        EXPECT_EQ(g.vertices[v].tile[1], expected[v].z) << v;
    }
}

// The placed copy lands where the entity's node would draw the base model.
TEST(SquareSceneryRunTest, PlacedModelsMatchTheEntityNodePose)
{
    shared_ptr<config::LocType> definition = SceneryDefinition(3, 1, 3);
    struct Case {
        std::uint8_t shape;
        std::uint8_t rotation;
        bool lifted;
    };
    for (const Case& c : {Case{10, 1, false}, Case{11, 0, false}, Case{10, 2, true}, Case{4, 3, false}}) {
        SCOPED_TRACE(static_cast<int>(c.shape) * 10 + c.rotation);
        PlacementTransform transform;
        if (c.lifted) {
            const float half = 0.3f;
            transform.rows = {0.0f, std::sin(half), 0.0f, std::cos(half), 16.0f, -8.0f, 40.0f, 0.0f,
                              1.0f, 1.0f, 1.0f, 0.0f};
        }
        SceneryInstance instance;
        instance.shape = c.shape;
        instance.rotation = c.rotation;
        instance.pose = ComputeSceneryPose(*definition, c.shape, c.rotation, c.lifted ? &transform : nullptr, 64, false,
                                           3, 5, 120);
        shared_ptr<graphics::AssetModel> base = SceneryBaseModel();
        shared_ptr<graphics::AssetModel> placed = BuildPlacedSceneryModel(static_cast<graphics::Model&>(*base), instance);
        ASSERT_TRUE(placed);

        graphics::SceneNode* node = graphics::SceneNode::Create(0);
        node->localPosition = instance.pose.position;
        node->localRotation = instance.pose.rotation;
        node->localScale = instance.pose.scale;
        const math::Matrix4 m = node->GetWorldTransform();
        const auto& from = static_cast<graphics::Model&>(*base).lodMeshes[0]->primitives[0]->GetGeometry()->positions;
        const auto& to = static_cast<graphics::Model&>(*placed).lodMeshes[0]->primitives[0]->GetGeometry()->positions;
        ASSERT_EQ(from.size(), to.size());
        for (std::size_t i = 0; i < from.size(); ++i) {
            const math::Vector3 p{from[i].x, from[i].y, from[i].z};
            const float x = p.x * m.m[0][0] + p.y * m.m[1][0] + p.z * m.m[2][0] + m.m[3][0];
            const float y = p.x * m.m[0][1] + p.y * m.m[1][1] + p.z * m.m[2][1] + m.m[3][1];
            const float z = p.x * m.m[0][2] + p.y * m.m[1][2] + p.z * m.m[2][2] + m.m[3][2];
            EXPECT_NEAR(to[i].x, x, 0.05f) << i;
            EXPECT_NEAR(to[i].y, y, 0.05f) << i;
            EXPECT_NEAR(to[i].z, z, 0.05f) << i;
        }
        node->Destroy();
    }
    // Shape 11 at rotation 0 turns by 45 degrees; shape 10 not at all.
    EXPECT_FLOAT_EQ(ComputeSceneryPose(*definition, 11, 0, nullptr, 64, false, 0, 0, 0).yaw,
                    std::numbers::pi_v<float> / 4.0f);
    EXPECT_EQ(ComputeSceneryPose(*definition, 10, 0, nullptr, 64, false, 0, 0, 0).yaw, 0.0f);
}

// ---- the task on the main thread ----

struct SquareSceneryTaskFixture : ::testing::Test {
    SquareSceneryTaskFixture()
    {
        for (std::int32_t i = 0; i < 4; ++i)
            placements.push_back(MakePlacement(7, 2 + i, 3, 10));
        container = std::make_unique<SceneryContainer>(SceneryServices{}, graphics::SceneNode::Create(8),
                                                       shared_ptr<WorldServices>(), 1, 2, 0, 0, 15, 15, placements);
    }

    SceneryTaskPlacement Entry(const shared_ptr<SceneryPlacement>& placement,
                               const shared_ptr<config::LocType>& definition, shared_ptr<graphics::AssetModel> model)
    {
        SceneryTaskPlacement entry;
        entry.placement = placement;
        entry.definition = definition;
        entry.model = MakeShared<SceneryModelRequest>();
        entry.model->model.resource = std::move(model);
        entry.height = 0;
        return entry;
    }

    shared_ptr<SquareSceneryTask> MakeTask(std::vector<SceneryTaskPlacement> entries)
    {
        groupTask = MakeShared<SceneryGroupTask>();
        return MakeShared<SquareSceneryTask>(100, container.get(), std::move(entries), 1, 2, groupTask, &flags, true);
    }

    PlacementList placements;
    std::unique_ptr<SceneryContainer> container;
    FlagTable flags;
    shared_ptr<SceneryGroupTask> groupTask;
};

TEST_F(SquareSceneryTaskFixture, PrepareTakesReadyModelsSharesEntriesAndReadsTheTiles)
{
    shared_ptr<config::LocType> definition = SceneryDefinition(7, 1, 3);
    shared_ptr<graphics::AssetModel> built = SceneryBaseModel();
    shared_ptr<graphics::AssetModel> unbuilt = SceneryBaseModel();
    static_cast<graphics::Model&>(*unbuilt).loadState = 2;
    placements[1]->rotation = 1;
    placements[2]->level = 0;
    // Level 1 of the third placement's tile is a bridge.
    flags.Set(1, 64 + 4, 128 + 3, 2);
    shared_ptr<SquareSceneryTask> task = MakeTask({Entry(placements[0], definition, built),
                                                   Entry(placements[1], definition, built),
                                                   Entry(placements[2], definition, built),
                                                   Entry(placements[3], definition, unbuilt)});
    ASSERT_TRUE(task->Prepare(nullptr, nullptr).IsReady());
    const SquareSceneryRequest& request = *task->GetRequestObject();
    ASSERT_EQ(request.instances.size(), 3u);
    // The placement whose model is not built yet is left to an entity of its own.
    ASSERT_EQ(task->GetOwnPlacements().size(), 1u);
    EXPECT_EQ(task->GetOwnPlacements()[0].Get(), placements[3].Get());
    // Equal definition, rotation, variant and shape share one entry: rotation 1 makes another.
    EXPECT_EQ(request.modelEntries.size(), 2u);
    EXPECT_EQ(request.instances[0].modelKey, request.instances[2].modelKey);
    EXPECT_EQ(request.instances[2].renderLevel, 1);
    EXPECT_EQ(request.instances[0].renderLevel, 0);
    // Rotation 1 turns a 1 x 3 definition: 3 tiles (1,536 fine units) wide, 1 (512) long.
    EXPECT_EQ(request.instances[1].sizeX * 512, 1536);
    EXPECT_EQ(request.instances[1].sizeZ * 512, 512);
    EXPECT_EQ(request.instances[1].pose.base.x, 3.0f * 512.0f + 768.0f);
    EXPECT_EQ(request.instances[1].pose.base.z, 3.0f * 512.0f + 256.0f);
    EXPECT_EQ(task->m_input.Get(), static_cast<AssetObject*>(task->GetRequestObject()));
}

TEST_F(SquareSceneryTaskFixture, FinishMakesMergedGroupsAndEntitiesAndFinishesTheGroupTask)
{
    shared_ptr<config::LocType> definition = SceneryDefinition(7);
    definition->GetSoundSettings().soundId = 3;
    shared_ptr<config::LocType> animated = SceneryDefinition(7);
    animated->animations.push_back({12, 1});
    shared_ptr<SquareSceneryTask> task = MakeTask(
        {Entry(placements[0], definition, SceneryBaseModel()), Entry(placements[1], definition, SceneryBaseModel()),
         Entry(placements[2], animated, SceneryBaseModel()), Entry(placements[3], nullptr, {})});
    ASSERT_TRUE(task->Prepare(nullptr, nullptr).IsReady());
    shared_ptr<AssetWorkItem> work = task->CreateWork();
    std::uint8_t kind = 0;
    work->GetKind(kind);
    EXPECT_EQ(kind, kAssetKindMapSquareScenery);
    work->m_input = task->m_input;
    ASSERT_TRUE(work->Run(0).IsReady());
    task->Finish(work->m_workResult);

    EXPECT_TRUE(groupTask->IsFinished());
    EXPECT_EQ(groupTask->resultCode, kAssetResultPresent);
    ASSERT_EQ(groupTask->entities.size(), 1u);
    auto* group = dynamic_cast<SceneryBatchGroup*>(groupTask->entities[0].Get());
    ASSERT_NE(group, nullptr);
    ASSERT_EQ(group->GetRecords().size(), 2u);
    EXPECT_GE(group->GetMergedModel()->GetLevel(), graphics::Model::kUploadQueued);
    EXPECT_EQ(group->GetNode()->GetOwner(), static_cast<graphics::SceneNodeOwner*>(group));
    // Every member is addressable: an instance on a child node of the group's.
    EXPECT_EQ(group->GetNode()->GetChildren().Size(), 2u);
    EXPECT_EQ(group->GetRecords()[1].tileX, 64 + 3);
    // Each record's ranges carry its instance key: hiding a record leaves its key out of the draw.
    const auto& model = static_cast<const graphics::Model&>(*group->GetMergedModel());
    std::vector<std::int32_t> runKeys;
    for (const graphics::MaterialRun& run : model.lodMeshes[0]->primitives[0]->materialRuns)
        runKeys.push_back(run.key);
    const std::vector<std::int32_t> recordKeys = {static_cast<std::int32_t>(group->GetRecords()[0].key),
                                                  static_cast<std::int32_t>(group->GetRecords()[1].key)};
    EXPECT_EQ(runKeys, recordKeys);
    SceneryPlacement change;
    change.locationId = -1;
    change.level = 0;
    change.tileX = 64 + 3;
    change.tileZ = 128 + 3;
    change.shape = 11;  // the same shape layer as 10
    EXPECT_TRUE(group->HideInstance(change));
    EXPECT_FALSE(group->HideInstance(change));
    EXPECT_FALSE(group->IsRecordHidden(group->GetRecords()[0]));
    EXPECT_TRUE(group->IsRecordHidden(group->GetRecords()[1]));
    // A change is not taken by the group: the container adds the new object, which hides this one.
    EXPECT_FALSE(group->ApplyToInstance(change));
    group->RestoreInstances(0, 64, 128, 64 + 3, 140);
    EXPECT_TRUE(group->IsRecordHidden(group->GetRecords()[1]));
    group->RestoreInstances(0, 64, 128, 64 + 4, 140);
    EXPECT_FALSE(group->IsRecordHidden(group->GetRecords()[1]));
    EXPECT_TRUE(group->GetMainMaskView().GetEntries().empty());
    // A sounding definition gives each of its batched objects an ambient sound at its place.
    const std::vector<SceneryAmbientSound>& sounds = group->GetAmbientSounds().GetSounds();
    ASSERT_EQ(sounds.size(), 2u);
    EXPECT_EQ(sounds[1].loopSoundId, 3);
    EXPECT_EQ(sounds[1].position.x, group->GetRecords()[1].position.x);

    // The one without a definition and the animated one get scenery entities, in that order.
    ASSERT_EQ(groupTask->results.size(), 2u);
    EXPECT_EQ(groupTask->results[0]->GetWorldTileX(), 64 + 5);
    EXPECT_EQ(groupTask->results[1]->GetWorldTileX(), 64 + 4);
}

// Objects whose definition attaches particle effects are batched like the rest; each one's instance
// places the effects in the world's particle systems at its node (no manager here: they wait for
// one), and they go when the group unloads. Each record carries its definition's emitter flag.
TEST_F(SquareSceneryTaskFixture, BatchedObjectsWithParticleEffectsPlaceThemAtTheirInstances)
{
    auto world = MakeShared<testing::ParticleWorldServices>();
    placements[1]->locationId = 8;
    container = std::make_unique<SceneryContainer>(SceneryServices{}, graphics::SceneNode::Create(8),
                                                   shared_ptr<WorldServices>(world), 1, 2, 0, 0, 15, 15, placements);
    shared_ptr<config::LocType> burning = SceneryDefinition(7);
    config::LocEffectAttachment fire;
    fire.effectId = 5;
    fire.position = {0, 64, 0};
    burning->effectAttachments = {fire, fire};
    burning->clearsRenderFlag = true;  // the emitter flag: its model's emitters may run
    shared_ptr<config::LocType> plain = SceneryDefinition(8);
    shared_ptr<SquareSceneryTask> task =
        MakeTask({Entry(placements[0], burning, SceneryBaseModel()), Entry(placements[1], plain, SceneryBaseModel())});
    ASSERT_TRUE(task->Prepare(nullptr, nullptr).IsReady());
    shared_ptr<AssetWorkItem> work = task->CreateWork();
    work->m_input = task->m_input;
    ASSERT_TRUE(work->Run(0).IsReady());
    task->Finish(work->m_workResult);

    EXPECT_TRUE(groupTask->results.empty()) << "nothing kept apart";
    ASSERT_EQ(groupTask->entities.size(), 1u);
    auto* group = dynamic_cast<SceneryBatchGroup*>(groupTask->entities[0].Get());
    ASSERT_NE(group, nullptr);
    ASSERT_EQ(group->GetRecords().size(), 2u);
    EXPECT_EQ(group->GetInstanceEffectCount(), 1u);
    EXPECT_EQ(world->particles.GetWaitingCount(), 2u);
    for (const SceneryInstanceRecord& record : group->GetRecords())
        EXPECT_EQ(record.definitionFlag, record.definitionId == 7 ? 1 : 0) << record.definitionId;
    group->Unload();
    EXPECT_EQ(world->particles.GetWaitingCount(), 0u);
}

// A container that lets its group go (the world's shutdown) while the group's task is still
// queued in the pool, or finished with entities nobody took: the record and what it made go with
// the container, and the task with the pool; nothing keeps the other alive.
TEST_F(SquareSceneryTaskFixture, ReleasingTheContainerWithATaskInFlightLeavesNothingAlive)
{
    for (const bool finished : {false, true}) {
        SCOPED_TRACE(finished ? "finished, not taken" : "queued");
        container.reset();
        const std::int32_t placementUses = placements[0].UseCount();
        container = std::make_unique<SceneryContainer>(SceneryServices{}, graphics::SceneNode::Create(8),
                                                       shared_ptr<WorldServices>(), 1, 2, 0, 0, 15, 15, placements);
        std::int32_t group = 0;
        while (group < SceneryContainer::kGroups && container->GetGroup(group).entries.empty())
            ++group;
        ASSERT_LT(group, SceneryContainer::kGroups);
        weak_ptr<SceneryGroupTask> record;
        weak_ptr<AssetTask> job;
        std::vector<weak_ptr<SceneryEntity>> made;
        {
            FakeAssetGpu gpu;
            AssetWorkerPool pool{0, &gpu};
            SceneryBatchSide side(nullptr, &pool);
            // The side hands its tasks the device's atlas layout.
            const graphics::AtlasLayout layout = graphics::MakeAtlasLayoutTiers()[3];
            side.SetAtlasLayouts([&layout]() { return &layout; });
            SceneryGroup& entry = container->GetGroup(group);
            entry.task = side.StartTask(*container, group, SceneryContainer::kFinePriority);
            entry.pending = true;
            ASSERT_TRUE(entry.task);
            ASSERT_EQ(pool.GetJobCount(), 1u);
            const SquareSceneryRequest& request =
                *static_cast<SquareSceneryTask&>(*pool.GetJobs()[0]).GetRequestObject();
            EXPECT_TRUE(request.hasAtlasLayout);
            EXPECT_EQ(request.atlasLayout, layout);
            record = entry.task;
            job = entry.task->job;
            if (finished) {
                // The job ran and its results wait in the record for the container's next step.
                auto& task = static_cast<SquareSceneryTask&>(*pool.GetJobs()[0]);
                ASSERT_TRUE(task.Prepare(nullptr, nullptr).IsReady());
                shared_ptr<AssetWorkItem> work = task.CreateWork();
                work->m_input = task.m_input;
                ASSERT_TRUE(work->Run(0).IsReady());
                task.Finish(work->m_workResult);
                ASSERT_FALSE(entry.task->results.empty());
                for (const shared_ptr<SceneryEntity>& entity : entry.task->results)
                    made.emplace_back(entity);
            }
            container->Release();
            EXPECT_TRUE(record.Expired());
            EXPECT_FALSE(job.Expired());  // the pool's until it goes
        }
        EXPECT_TRUE(job.Expired());
        for (const weak_ptr<SceneryEntity>& entity : made)
            EXPECT_TRUE(entity.Expired());
        container.reset();
        EXPECT_EQ(placements[0].UseCount(), placementUses);
    }
}

TEST(SceneryGroupTaskTest, AFailedJobFinishesTheRecordWithItsCode)
{
    shared_ptr<SquareSceneryTask> job = MakeShared<SquareSceneryTask>(
        1, nullptr, std::vector<SceneryTaskPlacement>{}, 0, 0, shared_ptr<SceneryGroupTask>(), nullptr, true);
    SceneryGroupTask record;
    record.job = job;
    EXPECT_FALSE(record.IsFinished());
    job->m_resultCode = kAssetResultFailed;
    job->SetState(kAssetFinished);
    EXPECT_TRUE(record.IsFinished());
    EXPECT_EQ(record.resultCode, kAssetResultFailed);
    // Prepare fails without an owner.
    EXPECT_TRUE(job->Prepare(nullptr, nullptr).IsFailed());
}

}  // namespace
}  // namespace kor::game
