/*
 * Checks who owns what after models and their parts are copied, merged or moved. Anchor lists stay
 * sorted by key and keep the target's record when both sides have one, while copied models share
 * or duplicate attachments as asked. The move tests compare addresses taken before the move with
 * those found afterwards, and counters of live objects show that nothing was created or destroyed
 * on the way.
 */
#include "graphics/models/Model.h"
#include "graphics/models/ModelAnchors.h"
#include "graphics/models/UniformBufferHistory.h"
#include "graphics/models/testing/FakeModelDevice.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kor::graphics {
namespace {

// Names past any string's inside buffer, so a bad move or a double free shows under the sanitizer.
std::string LongName(std::int32_t key) { return "anchor with the long name of key " + std::to_string(key); }

// Builds a list whose records show their origin: position[0] holds the tag of the list and the
// name is derived from the key, so a merge result tells which side each record came from.
ModelAnchorList Anchors(std::initializer_list<std::int32_t> keys, float tag)
{
    ModelAnchorList list;
    for (std::int32_t key : keys) {
        // The reference is used only until the next store, which may shift or reallocate the
        // records.
        ModelAnchor& anchor = StoreDecodedAnchor(list, static_cast<std::int16_t>(key));
        anchor.name = LongName(key);
        anchor.position[0] = tag;
    }
    return list;
}

// Returns the keys in list order and checks on the way that the key beside each record equals the
// one inside it. It uses EXPECT because gtest's ASSERT cannot be used in a function that returns a
// value.
std::vector<std::int32_t> Keys(const ModelAnchorList& list)
{
    std::vector<std::int32_t> keys;
    for (const auto& entry : list) {
        EXPECT_EQ(entry.first, entry.second.key);
        keys.push_back(entry.first);
    }
    return keys;
}

TEST(ModelAnchorsTest, MergesKeepTheTargetsRecordOfAKey)
{
    for (bool move : {true, false}) {
        SCOPED_TRACE(move ? "move-merge" : "copy-merge");
        // Key 7 is on both sides with tags 1 and 2, so the tag left after the merge tells whose
        // record won; key 3 exists only in the source and must arrive in front.
        ModelAnchorList target = Anchors({5, 7}, 1.0f);
        ModelAnchorList source = Anchors({3, 7}, 2.0f);
        if (move)
            MoveMergeAnchors(target, source);
        else
            CopyMergeAnchors(target, source);
        EXPECT_EQ(Keys(target), (std::vector<std::int32_t>{3, 5, 7}));
        EXPECT_EQ(target.Find(7)->second.position[0], 1.0f);
        EXPECT_EQ(target.Find(3)->second.position[0], 2.0f);
        EXPECT_EQ(target.Find(3)->second.name, LongName(3));
        if (move) {
            // A move-merge empties the source completely, including its record for key 7, which
            // lost to the target's.
            EXPECT_TRUE(source.empty());
        } else {
            EXPECT_EQ(Keys(source), (std::vector<std::int32_t>{3, 7}));
            EXPECT_EQ(source.Find(7)->second.position[0], 2.0f);
        }
    }
}

TEST(ModelAnchorsTest, DecodingFillsNewRecordsAndTheLastOfAKeyWins)
{
    ModelAnchorList list;
    ModelAnchor& first = StoreDecodedAnchor(list, 4);
    EXPECT_TRUE(first.name.empty());
    EXPECT_EQ(first.rotation[3], 1.0f);
    first.position[1] = 10.0f;
    // Storing a key that is already there yields a record in the same place in the list, so the
    // size stays at one and the later position replaces the 10.
    StoreDecodedAnchor(list, 4).position[1] = 20.0f;
    EXPECT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].second.position[1], 20.0f);

    // Keys 0x8000 and up are negative and sort first.
    StoreDecodedAnchor(list, static_cast<std::int16_t>(0xFFFE));
    // 0xFFFE as a signed 16-bit key is 65534 - 65536 = -2, which sorts before 4.
    EXPECT_EQ(Keys(list), (std::vector<std::int32_t>{-2, 4}));
}

TEST(ModelAnchorsTest, CopyMergeIntoAFullListDoublesItKeepingNames)
{
    ModelAnchorList target = Anchors({1, 2, 4, 8}, 1.0f);
    ModelAnchorList exact(target);  // a copy holds exactly its records: full at 4
    ASSERT_EQ(exact.capacity(), 4u);
    // The fifth record does not fit, so the capacity goes from 4 to 8 and not to 5. Key 3 lands in
    // the middle, which moves the records behind it as well as the storage.
    CopyMergeAnchors(exact, Anchors({3}, 2.0f));
    EXPECT_EQ(exact.capacity(), 8u);
    EXPECT_EQ(Keys(exact), (std::vector<std::int32_t>{1, 2, 3, 4, 8}));
    for (const auto& entry : exact)
        EXPECT_EQ(entry.second.name, LongName(entry.first));
}

TEST(BoneCentreArrayTest, SizingFollowsTheCountedArrayRule)
{
    BoneCentreArray centres;
    centres.SetSize(3);
    centres[1] = {1.0f, 2.0f, 3.0f, 4};
    // Kept only to compare addresses, so that an unwanted reallocation shows.
    const BoneCentre* old = centres.Data();
    // With no flags the array may not grow beyond its storage: the request for five is ignored and
    // both size and address stay as they were.
    centres.SetSize(5, 0);
    EXPECT_EQ(centres.Size(), 3u);
    EXPECT_EQ(centres.Data(), old);
    centres.SetSize(5, kSetSizeReallocate | kSetSizeNoFill);
    EXPECT_EQ(centres.Size(), 5u);
    // The size does not change, yet the default flags still reset the elements, so the count of 4
    // stored earlier reads 0.
    centres.SetSize(5);
    EXPECT_EQ(centres[1].count, 0);
}

struct ModelCopyFixture : ::testing::Test {
    testing::FakeModelDevice device;
    // The models are locals of the test bodies and already gone here, so this runs the work they
    // left queued while the device still exists.
    void TearDown() override
    {
        device.EndFrame();
        device.RunQueuedTasks();
    }
};

TEST_F(ModelCopyFixture, CopiesShareOrDuplicateAttachmentsAndCopyTheirOwnParts)
{
    auto original = std::make_unique<Model>();
    for (std::uint32_t id : {11u, 12u}) {
        auto emitter = EmitterAttachment::Make();
        emitter->kind = 1;
        emitter->recordId = id;
        // Values beyond kind and id are set to show that a duplicate takes the whole record.
        emitter->blocks[2][4] = -7;
        emitter->spare = 3;
        original->emitters.push_back(std::move(emitter));
    }
    original->anchors = Anchors({-1, 9}, 5.0f);
    original->boneCentres.SetSize(2);
    original->boneCentres[1] = {0.5f, 0.25f, 0.125f, 6};

    {
        // Passing true shares the attachments, hence a use count of two for each, but anchors and
        // bone centres are still copied into storage of their own.
        Model shared(*original, true);
        ASSERT_EQ(shared.emitters.size(), 2u);
        for (std::size_t i = 0; i < 2; ++i) {
            EXPECT_EQ(shared.emitters[i], original->emitters[i]);
            EXPECT_EQ(original->emitters[i].UseCount(), 2);
        }
        EXPECT_EQ(Keys(shared.anchors), (std::vector<std::int32_t>{-1, 9}));
        EXPECT_EQ(shared.anchors.capacity(), 2u);
        EXPECT_NE(&shared.anchors[0], &original->anchors[0]);
        EXPECT_EQ(shared.boneCentres[1].count, 6);
        EXPECT_NE(shared.boneCentres.Data(), original->boneCentres.Data());
        EXPECT_GE(shared.transformWork[0].capacity(), 16u);
        EXPECT_GE(shared.transformWork[1].capacity(), 16u);
    }

    // Counted after the sharing copy is gone, so the increase of two comes only from the
    // attachments that the next copy duplicates.
    const auto liveBefore = EmitterAttachment::Live();
    Model plain(*original, false);
    EXPECT_EQ(EmitterAttachment::Live(), liveBefore + 2);
    for (std::size_t i = 0; i < 2; ++i) {
        const EmitterAttachment& copy = *plain.emitters[i];
        const EmitterAttachment& source = *original->emitters[i];
        EXPECT_NE(&copy, &source);
        EXPECT_EQ(plain.emitters[i].UseCount(), 1);
        EXPECT_EQ(copy.kind, source.kind);
        EXPECT_EQ(copy.recordId, source.recordId);
        EXPECT_EQ(copy.blocks[2][4], -7);
        EXPECT_EQ(copy.spare, 3u);
    }
    // The original goes first, so the copy is destroyed without it; anything in it still tied to
    // the original would show up then.
    original.reset();
}

TEST_F(ModelCopyFixture, MovedGroupTakesTheSourcesGeometryRangesAndHistory)
{
    Model source;
    Model target;
    MeshGroup& group = source.AddMeshGroup();
    group.drawClass = 2;
    group.drawRanges.push_back({5, 3, -1});
    group.materialRecords.push_back({});
    group.skinning.lastFrameId = 42;
    group.skinning.privateHistory = std::make_unique<UniformBufferHistory>(8);
    // A second handle keeps the geometry alive for the comparison; the history is only watched
    // through a plain pointer, as its single owner is about to change.
    const auto geometry = group.geometry;
    const UniformBufferHistory* history = group.skinning.privateHistory.get();

    const auto geometries = MeshGroupGeometry::Live();
    MeshGroupHandle moved = MeshGroup::MakeMoved(group, &target);
    EXPECT_EQ(MeshGroupGeometry::Live(), geometries);  // taken over, none made
    EXPECT_EQ(moved->owner, &target);
    EXPECT_EQ(moved->geometry, geometry);
    // The source group remains in its model but is hollow: geometry, history and draw ranges have
    // gone to the new group.
    EXPECT_FALSE(group.geometry);
    EXPECT_EQ(moved->skinning.privateHistory.get(), history);
    EXPECT_EQ(group.skinning.privateHistory, nullptr);
    EXPECT_EQ(moved->skinning.lastFrameId, 42);
    EXPECT_EQ(moved->drawClass, 2);
    ASSERT_EQ(moved->drawRanges.size(), 1u);
    EXPECT_TRUE(group.drawRanges.empty());
    // Material records are the exception and are not carried over.
    EXPECT_TRUE(moved->materialRecords.empty());
    target.meshGroups.push_back(std::move(moved));
}

// A move-merge takes each primitive over (data, material set, ranges, skinning) instead of copying
// it; the source model keeps no levels.
TEST_F(ModelCopyFixture, AMoveMergeTakesThePrimitivesOver)
{
    Model source;
    Model target;
    LodPrimitive& part = source.AddLodMesh().AddPrimitive(PrimitiveData::Make());
    part.materialSet = ModelMaterialSet::Make();
    DrawRange range;
    range.type = 3;
    part.drawRanges.push_back(range);
    part.skinning.privateHistory = std::make_unique<UniformBufferHistory>(8);
    // Any address will do as the source, because it is only compared and not read through.
    int poseSource = 0;
    part.skinning.animationSource = &poseSource;
    // Addresses are noted now because the merge empties the source's levels, after which part must
    // not be used.
    const PrimitiveData* data = part.data.Get();
    const ModelMaterialSet* set = part.materialSet.Get();
    const UniformBufferHistory* history = part.skinning.privateHistory.get();
    const auto before = PrimitiveData::Live();

    target.MergeFrom(source);
    EXPECT_TRUE(source.lodMeshes.empty());
    ASSERT_EQ(target.lodMeshes.size(), 1u);
    const LodPrimitive& moved = *target.lodMeshes[0]->primitives.at(0);
    EXPECT_EQ(moved.data.Get(), data);
    // A count of one means the data was handed over; a copy that shared it would have added a
    // second owner.
    EXPECT_EQ(moved.data.UseCount(), 1);
    EXPECT_EQ(moved.materialSet.Get(), set);
    EXPECT_EQ(moved.skinning.privateHistory.get(), history);
    EXPECT_EQ(moved.skinning.animationSource, &poseSource);
    // The link back to the level must be redirected, since it pointed to a level of the source
    // model.
    EXPECT_EQ(moved.mesh, target.lodMeshes[0].get());
    ASSERT_EQ(moved.drawRanges.size(), 1u);
    EXPECT_EQ(moved.drawRanges[0].type, 3);
    EXPECT_EQ(PrimitiveData::Live(), before);
}

}  // namespace
}  // namespace kor::graphics
