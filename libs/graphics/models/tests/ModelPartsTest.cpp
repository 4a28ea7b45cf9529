/*
 * Checks who owns a model's parts and when they go, against a fake device: what a deleter gives
 * back to its pool, what sharing and deep copies hold in common, and when a destroyed model lets
 * go of its meshes, groups and material sets. Two kinds of count run through the tests: Live() for
 * objects that exist, and pool slots, which a weak reference can keep after the object went. Both
 * outlast a single test, so most checks compare with a baseline read beforehand, and the fixture
 * drains the deferred releases before its last comparison.
 */
#include "graphics/models/Model.h"
#include "graphics/models/testing/FakeModelDevice.h"
#include "graphics/ui/textures/MaterialAtlasSet.h"
#include "hal/render/queries/GpuQuery.h"

#include <gtest/gtest.h>

#include <vector>

namespace kor::graphics {
namespace {

using testing::FakeModelDevice;

// Live slots of a pool's blocks (the calling thread's cached returns go back first).
template <class T>
std::uint64_t LiveSlots()
{
    ObjectPoolBase& pool = ObjectPool<T>::GetBlockList();
    // The mutex is held over the whole walk, so that the block count and the blocks' live counts
    // are read as one state of the pool.
    std::lock_guard<std::mutex> lock(pool.GetMutex());
    std::uint64_t live = 0;
    for (std::size_t i = 0; i < pool.GetBlockCount(); ++i)
        live += pool.GetBlock(i).live;
    return live;
}

// The member initialisers read the baselines when the fixture is built, before the test body makes
// anything. The counters are shared by the whole process, so only the difference from a baseline
// says something about one test.
struct PartsFixture : ::testing::Test {
    FakeModelDevice device;
    std::int64_t primitivesBefore = LodPrimitive::Live();
    std::int64_t meshesBefore = LodMesh::Live();
    std::int64_t dataBefore = PrimitiveData::Live();
    std::int64_t geometryBefore = MeshGroupGeometry::Live();

    // Models destroyed here go to the deferred-release pools: the frame's end drains them.
    void EndFrame()
    {
        // The order matters: tasks that the frame's end puts in the queue are still run by the
        // call after it.
        device.EndFrame();
        device.RunQueuedTasks();
    }

    // The body has returned by now, so its local models and handles are destroyed and their parts
    // may still wait in the release pools. The drain has to come before the comparisons, or those
    // waiting parts would count as leaks.
    void TearDown() override
    {
        EndFrame();
        EXPECT_EQ(LodPrimitive::Live(), primitivesBefore);
        EXPECT_EQ(LodMesh::Live(), meshesBefore);
        EXPECT_EQ(PrimitiveData::Live(), dataBefore);
        EXPECT_EQ(MeshGroupGeometry::Live(), geometryBefore);
    }
};

TEST_F(PartsFixture, DeletingAMeshReturnsItsPrimitivesFirstThenTheMesh)
{
    const std::uint64_t primitiveSlots = LiveSlots<LodPrimitive>();
    const std::uint64_t meshSlots = LiveSlots<LodMesh>();
    LodMeshHandle mesh = LodMesh::Make(0, nullptr);
    // This data has a second owner, the local handle, while the next two are owned by their
    // primitives alone. Deleting the mesh must therefore end two of the three data objects.
    kor::shared_ptr<PrimitiveData> shared = PrimitiveData::Make();
    mesh->AddPrimitive(shared);
    mesh->AddPrimitive(PrimitiveData::Make());
    mesh->AddPrimitive(PrimitiveData::Make());
    EXPECT_EQ(LiveSlots<LodPrimitive>(), primitiveSlots + 3);
    EXPECT_EQ(LiveSlots<LodMesh>(), meshSlots + 1);
    // A primitive points back to its mesh with a plain pointer, which does not keep the mesh
    // alive.
    EXPECT_EQ(mesh->primitives[1]->mesh, mesh.get());
    EXPECT_EQ(mesh->primitives[0]->drawableKind, 3);

    mesh.reset();
    EXPECT_EQ(LiveSlots<LodPrimitive>(), primitiveSlots);
    EXPECT_EQ(LiveSlots<LodMesh>(), meshSlots);
    // The data still held elsewhere stays; the two held only by the primitives went.
    EXPECT_EQ(PrimitiveData::Live(), dataBefore + 1);
    EXPECT_EQ(shared.UseCount(), 1);
}

TEST_F(PartsFixture, EmptyHandlesAndNullPartsAreIgnoredByTheDeleters)
{
    LodMeshDeleter()(nullptr);
    LodPrimitiveDeleter()(nullptr);
    MeshGroupDeleter()(nullptr);
    LodMeshHandle mesh = LodMesh::Make(0, nullptr);
    // An empty handle placed in front of a real primitive: the mesh's deletion has to pass over it
    // and still return the one behind it. TearDown's counts show whether it did.
    mesh->primitives.emplace_back();
    mesh->AddPrimitive(PrimitiveData::Make());
    LodMeshHandle moved = std::move(mesh);
    EXPECT_EQ(mesh, nullptr);
    // The first reset deletes the mesh, the second finds an empty handle and must do nothing.
    moved.reset();
    moved.reset();
}

TEST_F(PartsFixture, SharingCopyKeepsGeometryUntilTheLastCopy)
{
    const std::uint64_t dataSlots = LiveSlots<PrimitiveData>();
    auto original = std::make_unique<Model>();
    original->AddLodMesh().AddPrimitive(PrimitiveData::Make());
    original->AddMeshGroup();
    original->effects.push_back(EffectAttachment::Make());

    // The second constructor argument picks the kind of copy: true takes references to the same
    // data, geometry and effects, false makes new ones.
    auto shared = std::make_unique<Model>(*original, true);
    auto deep = std::make_unique<Model>(*original, false);
    EXPECT_EQ(shared->lodMeshes[0]->primitives[0]->data, original->lodMeshes[0]->primitives[0]->data);
    EXPECT_EQ(shared->meshGroups[0]->geometry, original->meshGroups[0]->geometry);
    EXPECT_EQ(shared->effects[0], original->effects[0]);
    EXPECT_NE(deep->lodMeshes[0]->primitives[0]->data, original->lodMeshes[0]->primitives[0]->data);
    EXPECT_NE(deep->meshGroups[0]->geometry, original->meshGroups[0]->geometry);
    EXPECT_NE(deep->effects[0], original->effects[0]);
    // Three models but two data objects: one held by the original and its sharing copy, one by the
    // deep copy.
    EXPECT_EQ(PrimitiveData::Live(), dataBefore + 2);

    original.reset();
    // Without this the original's primitive would still wait for its release with a reference to
    // the shared data, and the use count below would be 2 instead of 1.
    EndFrame();
    EXPECT_EQ(PrimitiveData::Live(), dataBefore + 2);
    EXPECT_EQ(MeshGroupGeometry::Live(), geometryBefore + 2);
    EXPECT_EQ(shared->lodMeshes[0]->primitives[0]->data.UseCount(), 1);
    shared.reset();
    deep.reset();
    EndFrame();
    EXPECT_EQ(LiveSlots<PrimitiveData>(), dataSlots);
}

TEST_F(PartsFixture, WeakReferenceKeepsThePooledSlotAfterTheObjectWent)
{
    const std::uint64_t slots = LiveSlots<PrimitiveData>();
    kor::shared_ptr<PrimitiveData> data = PrimitiveData::Make();
    kor::weak_ptr<PrimitiveData> weak(data);
    // Dropping the last strong reference ends the object, so Live() falls at once. The control
    // block shares the pooled slot and the weak reference still needs it, so the slot count stays
    // one up until that reference is reset.
    data.Reset();
    EXPECT_EQ(PrimitiveData::Live(), dataBefore);
    EXPECT_EQ(LiveSlots<PrimitiveData>(), slots + 1);
    // Destroying the object again does nothing.
    weak.GetControlBlock()->DestroyObject();
    EXPECT_EQ(PrimitiveData::Live(), dataBefore);
    weak.Reset();
    EXPECT_EQ(LiveSlots<PrimitiveData>(), slots);
}

// Releasing the material atlases clears the mark of every held set; a set kept only by a weak
// reference is skipped (its object is gone) and keeps its slot until the reference goes.
TEST_F(PartsFixture, AtlasReleaseClearsTheMarksOfHeldMaterialSetsOnly)
{
    const std::uint64_t slots = LiveSlots<ModelMaterialSet>();
    std::vector<kor::shared_ptr<ModelMaterialSet>> sets;
    for (int i = 0; i < 3; ++i) {
        sets.push_back(ModelMaterialSet::Make());
        sets.back()->allLoaded = true;
    }
    // Gives the middle set two owners, so that it outlives the vector's clearing below and its
    // flag can be read through either handle.
    kor::shared_ptr<ModelMaterialSet> second = sets[1];
    kor::weak_ptr<ModelMaterialSet> weakOnly = sets[2];
    // Leaves the third set with its weak reference only: the object ends here, but all three slots
    // stay taken.
    sets[2].Reset();
    ASSERT_EQ(LiveSlots<ModelMaterialSet>(), slots + 3);

    MaterialSet::ClearAllLoadedFlags();  // what the texture manager's atlas release runs
    EXPECT_FALSE(sets[0]->allLoaded);
    EXPECT_FALSE(second->allLoaded);
    EXPECT_FALSE(weakOnly.Lock());
    EXPECT_EQ(LiveSlots<ModelMaterialSet>(), slots + 3);
    sets.clear();
    second.Reset();
    weakOnly.Reset();
    EXPECT_EQ(LiveSlots<ModelMaterialSet>(), slots);
}

TEST_F(PartsFixture, DrawItemsGrowByABlockAndReuseTheLastFreedSlotOfTheFirstBlock)
{
    ObjectPool<PrimitiveDrawItem>& pool = PrimitiveDrawItem::Pool();
    // The counts and the reuse order below hold only if the first block starts empty, so the test
    // stops here when a draw item is still out.
    ASSERT_EQ(pool.GetBlock(0).live, 0u);
    const std::uint64_t firstCapacity = pool.GetBlock(0).capacity;
    EXPECT_EQ(firstCapacity, 1024u);

    std::vector<PrimitiveDrawItem*> bucket;
    // One item more than the first block holds: 1,024 fill block 0 and the last one needs block 1,
    // whose live count is then 1.
    for (int i = 0; i < 1025; ++i)
        bucket.push_back(PrimitiveDrawItem::Create(DrawParameters{}, 1.0f, nullptr, nullptr));
    ASSERT_GE(pool.GetBlockCount(), 2u);
    EXPECT_EQ(pool.GetBlock(1).capacity, 1024u);
    EXPECT_EQ(pool.GetBlock(1).live, 1u);
    EXPECT_EQ(bucket[0]->query, nullptr);
    EXPECT_EQ(bucket[0]->flags[0], 0);
    EXPECT_EQ(bucket[0]->flags[1], 0);
    EXPECT_EQ(bucket[0]->value, 0u);

    const std::int64_t live = PrimitiveDrawItem::Live();
    for (PrimitiveDrawItem* item : bucket)
        item->Release();
    EXPECT_EQ(PrimitiveDrawItem::Live(), live - 1025);
    EXPECT_EQ(pool.GetBlock(0).live, 0u);
    EXPECT_EQ(pool.GetBlock(1).live, 0u);
    // The first block's last freed slot is the 1,024th item's.
    PrimitiveDrawItem* next = PrimitiveDrawItem::Create(DrawParameters{}, 1.0f, nullptr, nullptr);
    // The item released last of all was number 1,025, in the second block. Getting the 1,024th
    // item's address back shows that the pool looks for room in the first block before the second,
    // and takes the newest free slot there.
    EXPECT_EQ(next, bucket[1023]);
    next->Release();

    // An item of no block is left alone.
    alignas(PrimitiveDrawItem) std::byte outside[sizeof(PrimitiveDrawItem)];
    // Built in a local buffer, so no pool block contains its address. Release must neither destroy
    // it nor put the buffer into a free list; the kind read afterwards shows it is still intact,
    // and the test has to run the destructor itself.
    auto* stray = ::new (outside) PrimitiveDrawItem(DrawParameters{}, 0.0f, nullptr, nullptr);
    stray->Release();
    EXPECT_EQ(stray->drawableKind, 3);
    stray->~PrimitiveDrawItem();
}

TEST_F(PartsFixture, MeshGroupDrawItemsComeFromTheirOwnPool)
{
    MeshGroupHandle group = MeshGroup::Make(nullptr);
    // The item keeps the group's plain pointer, so the group has to outlive it. Kind 4 and blocks
    // of 128 set these items apart from the primitives' kind 3 and blocks of 1,024.
    MeshGroupDrawItem* item = MeshGroupDrawItem::Create(DrawParameters{}, 2.0f, group.get());
    EXPECT_EQ(MeshGroupDrawItem::Pool().GetBlock(0).capacity, 128u);
    EXPECT_EQ(item->drawableKind, 4);
    EXPECT_EQ(item->group, group.get());
    item->Release();
}

TEST_F(PartsFixture, UploadPacksEveryPrimitiveInMeshOrderBeforeHandingOutMaterialSets)
{
    // With queueing off the upload runs inside QueueUpload, which is why the model is ready as
    // soon as the call returns.
    device.queueTasks = false;
    Model model;
    LodMesh& first = model.AddLodMesh();
    for (int i = 0; i < 3; ++i)
        first.AddPrimitive(PrimitiveData::Make());
    model.AddLodMesh().AddPrimitive(PrimitiveData::Make());
    // One set for each of the 3 + 1 primitives. They are handed out by a running number across the
    // meshes, so the second mesh's only primitive gets set 3, not set 0.
    model.materialSets = {ModelMaterialSet::Make(), ModelMaterialSet::Make(), ModelMaterialSet::Make(), ModelMaterialSet::Make()};

    model.QueueUpload();
    EXPECT_EQ(model.loadState.load(), Model::kReady);
    std::vector<const LodPrimitive*> order;
    for (const LodMeshHandle& mesh : model.lodMeshes) {
        for (const LodPrimitiveHandle& primitive : mesh->primitives)
            order.push_back(primitive.get());
    }
    ASSERT_EQ(order.size(), 4u);
    for (std::size_t i = 0; i < order.size(); ++i) {
        if (i > 0) {
            EXPECT_LT(order[i - 1]->data->packedAtStep, order[i]->data->packedAtStep);
        }
        // The latest packing must still come before the first material set is handed out.
        // Comparing every primitive with order[0] rules out an upload that packs and assigns one
        // primitive at a time.
        EXPECT_LT(order[i]->data->packedAtStep, order[0]->materialSetAtStep);
        EXPECT_EQ(order[i]->materialSet, model.materialSets[i]);
        EXPECT_NE(order[i]->skinning.privateHistory, nullptr);
        EXPECT_EQ(order[i]->skinning.bufferDirty, 1);
    }
}

TEST_F(PartsFixture, QueuedUploadStaysInStateFourUntilItRan)
{
    Model model;
    model.AddLodMesh().AddPrimitive(PrimitiveData::Make());
    model.materialSets = {ModelMaterialSet::Make()};
    // Without uniform buffers the primitive gets no private history; the upload test above, which
    // leaves this setting alone, expects one.
    device.uniformBuffers = false;
    model.QueueUpload();
    EXPECT_EQ(model.loadState.load(), Model::kUploadQueued);
    // Exactly one task was queued, and running it moves the model from queued to ready.
    EXPECT_EQ(device.RunQueuedTasks(), 1u);
    EXPECT_EQ(model.loadState.load(), Model::kReady);
    EXPECT_EQ(model.lodMeshes[0]->primitives[0]->materialSet, model.materialSets[0]);
    EXPECT_EQ(model.lodMeshes[0]->primitives[0]->skinning.privateHistory, nullptr);
}

std::unique_ptr<Model> ModelWithParts()
{
    auto model = std::make_unique<Model>();
    model->AddLodMesh().AddPrimitive(PrimitiveData::Make());
    model->AddMeshGroup();
    model->materialSets.push_back(ModelMaterialSet::Make());
    return model;
}

TEST_F(PartsFixture, ModelOnTheMainThreadWaitsForTheFrameEndUnlessDeferralIsRefused)
{
    std::unique_ptr<Model> model = ModelWithParts();
    // Read after the model was built, so its own set is included: the count must stay the same
    // while the parts wait and fall by one at the frame's end.
    const std::int64_t sets = ModelMaterialSet::Live();
    model.reset();
    EXPECT_EQ(LodMesh::Live(), meshesBefore + 1);
    EXPECT_EQ(ModelMaterialSet::Live(), sets);
    EndFrame();
    EXPECT_EQ(LodMesh::Live(), meshesBefore);
    EXPECT_EQ(ModelMaterialSet::Live(), sets - 1);

    // With deferral refused the parts go inside the model's destructor, so the mesh count is back
    // at its baseline with no EndFrame in between.
    device.multithreadedDestruction = false;
    ModelWithParts().reset();
    EXPECT_EQ(LodMesh::Live(), meshesBefore);
}

TEST_F(PartsFixture, AfterShutdownModelsReleaseTheirPartsAtOnce)
{
    ModelWithParts().reset();
    // The pools are emptied by the shutdown and take nothing more, so the next model's parts are
    // released directly.
    ShutdownModelReleasePools();
    // Shutdown released what waited.
    EXPECT_EQ(LodMesh::Live(), meshesBefore);
    ModelWithParts().reset();
    EXPECT_EQ(LodMesh::Live(), meshesBefore);
    EXPECT_EQ(MeshGroup::Live(), 0);
    // Deferral on again for the tests that follow.
    MaterialSetReleasePool().AfterReset();
    LodMeshReleasePool().AfterReset();
    MeshGroupReleasePool().AfterReset();
}

TEST_F(PartsFixture, CoarsestLevelRefillsAShortQuerySetToExactlyItsPrimitiveCount)
{
    Model model;
    model.AddLodMesh().AddPrimitive(PrimitiveData::Make());
    LodMesh& coarsest = model.AddLodMesh();
    for (int i = 0; i < 6; ++i)
        coarsest.AddPrimitive(PrimitiveData::Make());
    struct Case {
        std::uint32_t before;
        std::size_t after;
    };
    // The last level has six primitives. A set of 4 is too short and is refilled to 6, a set of 6
    // fits as it is, and a set of 9 keeps its surplus queries; the finer level's single primitive
    // plays no part in the number.
    for (const Case& c : {Case{4, 6}, Case{6, 6}, Case{9, 9}}) {
        render::GpuQuerySet queries;
        queries.Initialise(render::GpuQuery::AnySamplesPassed, c.before);
        // Held on purpose: while this reference lives, a refilled set cannot place a new query at
        // the old one's address, so the comparison below tells a kept query from a replaced one.
        const kor::shared_ptr<render::GpuQuery> first = queries.Get(0);
        model.PrepareQueries(queries);
        EXPECT_EQ(queries.GetCount(), c.after) << c.before;
        EXPECT_EQ(queries.Get(0) == first, c.before >= 6) << c.before;
    }
}

}  // namespace
}  // namespace kor::graphics
