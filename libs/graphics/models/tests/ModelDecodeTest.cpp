/*
 * Builds model records in memory, turns them into bytes with ModelRecordWriter and checks what
 * Model makes of them. Most tests start from the record that Quad returns, change a few fields and
 * go through DecodedModel, so one known set of vertices backs many of the expected numbers. Later
 * tests carry the decoded model on through copying, merging, material assignment and upload, where
 * the order of calls decides the load state that is expected. The fake device in the fixture
 * decides whether upload work runs at once or waits for RunQueuedTasks.
 */
#include "graphics/models/Model.h"
#include "graphics/models/testing/FakeModelDevice.h"
#include "graphics/models/testing/ModelRecordWriter.h"

#include <gtest/gtest.h>

#include <bit>
#include <cfloat>
#include <memory>
#include <vector>

namespace kor::graphics {
namespace {

using testing::ModelRecordWriter;

// Models local to a test body are destroyed before TearDown runs, so ending the frame and running
// the queue there also covers work they left with the device. The device is a member and therefore
// outlives them.
struct ModelDecodeFixture : ::testing::Test {
    testing::FakeModelDevice device;
    void TearDown() override
    {
        device.EndFrame();
        device.RunQueuedTasks();
    }
};

// Sets the position only; the other vertex fields keep the defaults of RecordVertex, and tests
// that need bones fill them in afterwards.
RecordVertex PointAt(std::int16_t x, std::int16_t y, std::int16_t z)
{
    RecordVertex v;
    v.position[0] = x;
    v.position[1] = y;
    v.position[2] = z;
    return v;
}

// Four vertices; the primitives use some of them in their own order.
DecodedModelRecord Quad(std::uint8_t version)
{
    DecodedModelRecord record;
    record.header.version = version;
    // Vertex 3 is the only one with a z other than 0, so a test can recognise it by z = -4 after
    // the decoder has renumbered the vertices.
    record.blocks.push_back({0, {PointAt(0, 0, 0), PointAt(8, 0, 0), PointAt(0, 8, 0), PointAt(8, 8, -4)}});
    RecordPrimitive first;
    // Two triangles over the same three corners, the second in reverse order. Vertex 0 is left
    // out, so a decoder that copied the whole block would give four positions instead of three.
    first.indices = {3, 1, 2, 2, 1, 3};
    first.sortByte = 9;
    RecordPrimitive hidden;
    // This primitive has valid indices like the first; the flag alone makes it hidden. Tests use
    // it to tell what applies to drawn primitives from what applies to both.
    hidden.flags = kRecordNotDrawn;
    hidden.materialId = 5;
    hidden.indices = {0, 1, 2};
    record.primitives = {first, hidden};
    return record;
}

// Uses EXPECT rather than ASSERT because a gtest ASSERT needs a function returning void. After a
// failed decode the caller therefore still gets a model, and its own ASSERT checks have to stop
// before they index into empty lists.
std::unique_ptr<Model> DecodedModel(const std::vector<std::uint8_t>& bytes)
{
    auto model = std::make_unique<Model>();
    EXPECT_TRUE(model->Decode(bytes.data(), bytes.size()));
    return model;
}

// The bounds start inverted, minimum at FLT_MAX and maximum at -FLT_MAX, so the first point taken
// in by a min/max pass replaces both. The -1 values mark a radius, key and change counter that
// have not been set.
TEST_F(ModelDecodeFixture, FreshModel)
{
    Model model;
    for (int axis = 0; axis < 3; ++axis) {
        EXPECT_EQ(model.boundsMin[axis], FLT_MAX);
        EXPECT_EQ(model.boundsMax[axis], -FLT_MAX);
    }
    EXPECT_EQ(model.radius, -1.0f);
    EXPECT_EQ(model.GetLoadState(), ModelLoadState::Empty);
    EXPECT_EQ(model.ownerKey, -1);
    EXPECT_EQ(model.changeCounter, -1);
}

// Follows the indices {3, 1, 2, 2, 1, 3} through the decoder: record vertex 3 becomes local 0, 1
// stays 1 and 2 stays 2, which gives {0, 1, 2, 2, 1, 0}.
TEST_F(ModelDecodeFixture, PrimitivesHoldTheirVerticesInFirstUseOrderAndDrawnOnesARange)
{
    auto model = DecodedModel(ModelRecordWriter::Write(Quad(4)));
    EXPECT_EQ(model->GetLoadState(), ModelLoadState::Decoded);
    // The counter is -1 on a fresh model, so any value from 0 up shows that the decode handed out
    // a change number. The exact value is left open.
    EXPECT_GE(model->changeCounter, 0);
    ASSERT_EQ(model->lodMeshes.size(), 1u);
    const auto& primitives = model->lodMeshes[0]->primitives;
    ASSERT_EQ(primitives.size(), 2u);
    const PrimitiveGeometry& geometry = *primitives[0]->data->geometry;
    ASSERT_EQ(geometry.positions.size(), 3u);
    EXPECT_EQ(geometry.positions[0].z, -4.0f);  // vertex 3 first
    EXPECT_EQ(geometry.positions[1].x, 8.0f);   // then 1
    EXPECT_EQ(geometry.positions[2].y, 8.0f);   // then 2
    EXPECT_EQ(geometry.indices, (std::vector<std::uint16_t>{0, 1, 2, 2, 1, 0}));
    EXPECT_TRUE(primitives[1]->data->geometry->hidden);
    ASSERT_EQ(primitives[0]->drawRanges.size(), 1u);
    // Fields not set here keep the defaults of DrawRange and are compared as well. The type comes
    // from sortByte 9, indexEnd is the six indices, and vertexEnd is 3 because only the vertices
    // in use count, not the four in the block.
    DrawRange expected;
    expected.type = 9;
    expected.materialId = -1;
    expected.lightness = 64;
    expected.indexEnd = 6;
    expected.vertexEnd = 3;
    EXPECT_EQ(primitives[0]->drawRanges[0], expected);
    // A hidden primitive keeps its geometry but gets no draw range, so code that reads
    // drawRanges[0] must not assume that every primitive has one.
    EXPECT_TRUE(primitives[1]->drawRanges.empty());
    // Both limits checked below come from record vertices of the drawn primitive: z = -4 is vertex
    // 3, and x = 8 is vertices 1 and 3.
    model->ComputeBounds();
    EXPECT_EQ(model->boundsMin[2], -4.0f);
    EXPECT_EQ(model->boundsMax[0], 8.0f);
}

TEST_F(ModelDecodeFixture, SeventyThousandVerticesKeepSixteenBitIndicesPerPrimitive)
{
    // Above 65,535 vertices the record's index lists are 32-bit; every primitive still numbers
    // its own vertices from 0 in first-use order.
    constexpr std::uint32_t kVertices = 70000;
    // Gives each index its own (x, y) pair, so a position names its source vertex. Index 65536
    // maps to (0, 256) while index 0 maps to (0, 0); an index cut to 16 bits would therefore show
    // up as a wrong y.
    const auto pointOf = [](std::int32_t v) {
        return PointAt(static_cast<std::int16_t>(v % 256), static_cast<std::int16_t>(v / 256), 1);
    };
    DecodedModelRecord record;
    record.header.version = 4;
    record.blocks.emplace_back();
    for (std::uint32_t v = 0; v < kVertices; ++v)
        record.blocks[0].vertices.push_back(pointOf(static_cast<std::int32_t>(v)));
    // The first list mixes indices on both sides of the 16-bit limit with repeats: 69999, 65536,
    // 12 and 69998 become locals 0, 1, 2 and 3, and the list decodes to {0, 1, 2, 2, 1, 3}. The
    // last one repeats 65535, the largest 16-bit value, as an ordinary index.
    const std::vector<std::vector<std::uint32_t>> lists = {
        {69999, 65536, 12, 12, 65536, 69998},
        {0, 1, 2},
        {65535, 69000, 65535},
    };
    for (const auto& list : lists) {
        RecordPrimitive primitive;
        primitive.indices = list;
        record.primitives.push_back(primitive);
    }
    auto model = DecodedModel(ModelRecordWriter::Write(record));
    ASSERT_EQ(model->lodMeshes.size(), 1u);
    const auto& primitives = model->lodMeshes[0]->primitives;
    ASSERT_EQ(primitives.size(), lists.size());
    for (std::size_t p = 0; p < lists.size(); ++p) {
        SCOPED_TRACE(p);
        const PrimitiveGeometry& geometry = *primitives[p]->data->geometry;
        ASSERT_EQ(geometry.indices.size(), lists[p].size());
        // Counts the local numbers seen so far. In first-use order an index either repeats an
        // earlier number or equals this count; a larger one would mean that a number was skipped.
        std::uint16_t next = 0;
        for (std::size_t j = 0; j < lists[p].size(); ++j) {
            const std::uint16_t local = geometry.indices[j];
            ASSERT_LE(local, next);
            if (local == next)
                ++next;
            // Goes back from the local index to the record's vertex through the position, which
            // proves the mapping itself and not just the shape of the numbering.
            const RecordVertex named = pointOf(static_cast<std::int32_t>(lists[p][j]));
            EXPECT_EQ(geometry.positions[local].x, named.position[0]) << j;
            EXPECT_EQ(geometry.positions[local].y, named.position[1]) << j;
        }
        // Equality here means that no unused vertex was copied and no vertex was stored twice.
        EXPECT_EQ(geometry.positions.size(), next);
    }
}

// The number of level meshes is the highest level plus one, not the number of levels in use.
// Moving the hidden primitive to level 3 gives four meshes with 1, 0, 0 and 1 primitives, so an
// index into lodMeshes equals the level.
TEST_F(ModelDecodeFixture, LevelThreeLeavesLevelsOneAndTwoEmpty)
{
    DecodedModelRecord record = Quad(4);
    record.primitives[1].level = 3;
    auto model = DecodedModel(ModelRecordWriter::Write(record));
    ASSERT_EQ(model->lodMeshes.size(), 4u);
    const std::size_t counts[] = {1, 0, 0, 1};
    for (std::size_t level = 0; level < 4; ++level) {
        EXPECT_EQ(model->lodMeshes[level]->level, level);
        EXPECT_EQ(model->lodMeshes[level]->primitives.size(), counts[level]);
    }
}

// One record carries a billboard group, both kinds of attachment and anchors with a repeated key,
// so that each part can be seen to land in its own list of the model.
TEST_F(ModelDecodeFixture, GroupsAttachmentsAndAnchors)
{
    DecodedModelRecord record = Quad(5);
    RecordMeshGroup group;
    group.sortByte = 2;
    group.secondMaterialId = 11;
    group.billboards.resize(3);
    group.billboards[0].label = 0x0105;
    group.billboards[1].label = 0x0205;
    group.billboards[2].label = 0x0106;
    group.billboards[2].halfWidth = 2.0f;
    // Puts one billboard far above the quad, whose y ends at 8. The upper y bound at the end of
    // the test can then only come from the group.
    group.billboards[2].position[1] = 100.0f;
    record.groups.push_back(group);
    RecordAttachment effect;
    // The same id is used for both attachments on purpose. The three-point one becomes an effect
    // with recordId 5, its high bit removed, while the single-point one becomes a short emitter
    // that keeps 0x8005 whole.
    effect.id = 0x8005;
    effect.threePoint = true;
    effect.points[1].position[0] = -50.0f;
    effect.points[2].poses[0] = 7;
    record.threePointAttachments.push_back(effect);
    RecordAttachment single;
    single.id = 0x8005;
    single.points[0].position[2] = 3.0f;
    // The fixture record repeats the one point in all three slots, and the decoded emitter is
    // later expected to hold it in all three blocks.
    single.points[1] = single.points[2] = single.points[0];
    record.singlePointAttachments.push_back(single);
    RecordAnchor first;
    first.key = 4;
    first.name = "first";
    RecordAnchor other;
    other.key = -1;
    RecordAnchor later;
    later.key = 4;
    later.name = "later";
    later.position[1] = 2.0f;
    // Keys 4, -1 and 4 leave two anchors. The later entry replaces the earlier one with the same
    // key, and key -1 sorts first, which is why the test reads key 4 at position 1.
    record.anchors = {first, other, later};
    auto model = DecodedModel(ModelRecordWriter::Write(record));

    ASSERT_EQ(model->meshGroups.size(), 1u);
    const MeshGroup& decoded = *model->meshGroups[0];
    EXPECT_EQ(decoded.geometry->GetQuadCount(), 3u);
    EXPECT_EQ(decoded.geometry->labelIds.size(), 2u);  // 0x0105 and 0x0205 share the slot of 5
    ASSERT_EQ(decoded.drawRanges.size(), 1u);
    EXPECT_EQ(decoded.drawRanges[0].type, 2);
    EXPECT_EQ(decoded.drawRanges[0].materialId, -1);
    EXPECT_EQ(decoded.drawRanges[0].secondMaterialId, 11);
    // Each billboard takes six indices and four vertices, so three of them end at 18 and 12.
    EXPECT_EQ(decoded.drawRanges[0].indexEnd, 18u);
    EXPECT_EQ(decoded.drawRanges[0].vertexEnd, 12u);

    EXPECT_TRUE(model->emitters.empty());
    ASSERT_EQ(model->effects.size(), 1u);
    EXPECT_EQ(model->effects[0]->recordId, 5);
    // The blocks are integers: slots 0 to 2 hold the bits of the float coordinates, and slot 3
    // holds the pose number as a plain integer. Reading a coordinate without the bit cast would
    // give a meaningless number.
    EXPECT_EQ(std::bit_cast<float>(model->effects[0]->blocks[1][0]), -50.0f);
    EXPECT_EQ(model->effects[0]->blocks[2][3], 7);
    ASSERT_EQ(model->shortEmitters.size(), 1u);
    EXPECT_EQ(model->shortEmitters[0]->recordId, 0x8005u);
    EXPECT_EQ(model->shortEmitters[0]->kind, 0u);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(std::bit_cast<float>(model->shortEmitters[0]->blocks[i][2]), 3.0f);

    ASSERT_EQ(model->anchors.size(), 2u);
    const ModelAnchor& kept = model->anchors.begin()[1].second;
    EXPECT_EQ(kept.key, 4);
    EXPECT_EQ(kept.name, "later");
    EXPECT_EQ(kept.position[1], 2.0f);

    // The group's bounds (its geometry's rule) and the attachment points both count.
    model->ComputeBounds();
    // The billboard's position is y = 100 and its own extent reaches beyond that, hence greater
    // than and not equal. The -50 below is the second point of the effect.
    EXPECT_GT(model->boundsMax[1], 100.0f);
    EXPECT_EQ(model->boundsMin[0], -50.0f);
}

// Removing the last byte is enough for the record to be refused as a whole. Neither the load
// state, the mesh list nor the change counter may show a trace of the attempt.
TEST_F(ModelDecodeFixture, RejectedRecordLeavesTheModelEmpty)
{
    std::vector<std::uint8_t> bytes = ModelRecordWriter::Write(Quad(5));
    bytes.pop_back();
    Model model;
    model.modelId = 77;
    EXPECT_FALSE(model.Decode(bytes.data(), bytes.size()));
    // The second call checks that a refusal leaves nothing behind that would change the answer for
    // the same bytes.
    EXPECT_FALSE(model.Decode(bytes.data(), bytes.size()));
    EXPECT_EQ(model.GetLoadState(), ModelLoadState::Empty);
    EXPECT_TRUE(model.lodMeshes.empty());
    EXPECT_EQ(model.changeCounter, -1);
    ModelRecord record;
    record.data = bytes.data();
    record.length = bytes.size();
    // Starts reading one past the end, so position is greater than length and there is no
    // remaining size to compute from the two. The model has to stay Empty on this path too.
    record.position = bytes.size() + 1;
    model.Decode(record);
    EXPECT_EQ(model.GetLoadState(), ModelLoadState::Empty);
}

// A copy's state depends on both the mode and the state of its source. The source is taken to
// Ready first, since only uploaded geometry shows the difference between sharing and queueing.
TEST_F(ModelDecodeFixture, CopyModesAndTheirStates)
{
    // With queueing off, upload work runs inside QueueUpload, so the model is Ready as soon as the
    // call returns.
    device.queueTasks = false;
    auto ready = DecodedModel(ModelRecordWriter::Write(Quad(4)));
    ready->ApplyMaterials(nullptr, nullptr);
    EXPECT_EQ(ready->GetLoadState(), ModelLoadState::MaterialsApplied);
    ready->QueueUpload();
    ASSERT_EQ(ready->GetLoadState(), ModelLoadState::Ready);

    Model shared(*ready, ModelCopyMode::ShareGeometry);
    EXPECT_EQ(shared.GetLoadState(), ModelLoadState::Ready);
    EXPECT_EQ(shared.lodMeshes[0]->primitives[0]->data.Get(), ready->lodMeshes[0]->primitives[0]->data.Get());

    // Queueing is turned on again to make the state in between visible: a deep copy of a Ready
    // model waits in UploadQueued until the device runs its tasks.
    device.queueTasks = true;
    Model deep(*ready, ModelCopyMode::DeepCopy);
    EXPECT_EQ(deep.GetLoadState(), ModelLoadState::UploadQueued);
    device.RunQueuedTasks();
    EXPECT_EQ(deep.GetLoadState(), ModelLoadState::Ready);
    // The uploaded geometry is shared; the copy's attachments are its own.
    EXPECT_EQ(deep.lodMeshes[0]->primitives[0]->data.Get(), ready->lodMeshes[0]->primitives[0]->data.Get());

    // A source that has only been decoded is different: the copy gets its own primitive data and
    // its own geometry, with the three positions copied, and it stays in the Decoded state.
    auto decoded = DecodedModel(ModelRecordWriter::Write(Quad(4)));
    Model own(*decoded, ModelCopyMode::DeepCopyWithoutTextures);
    EXPECT_EQ(own.GetLoadState(), ModelLoadState::Decoded);
    EXPECT_NE(own.lodMeshes[0]->primitives[0]->data.Get(), decoded->lodMeshes[0]->primitives[0]->data.Get());
    EXPECT_EQ(own.lodMeshes[0]->primitives[0]->data->geometry->positions.size(), 3u);
    EXPECT_NE(own.lodMeshes[0]->primitives[0]->data->geometry.Get(),
              decoded->lodMeshes[0]->primitives[0]->data->geometry.Get());
}

// Runs Merge and MergeFrom against the same pair of models. The results in the target must agree;
// the two calls differ in what is left of the other model.
TEST_F(ModelDecodeFixture, MergesTakeTheLowerStateAndKeepTheReceiversAnchors)
{
    device.queueTasks = false;
    DecodedModelRecord record = Quad(5);
    RecordAnchor anchor;
    anchor.key = 1;
    anchor.name = "receiver";
    record.anchors = {anchor};
    auto receiver = DecodedModel(ModelRecordWriter::Write(record));
    receiver->ApplyMaterials(nullptr, nullptr);
    receiver->QueueUpload();
    // The receiver was built from bytes written earlier, so these edits reach only the models
    // decoded inside the loop. The anchor keeps key 1 to collide with the receiver's.
    record.anchors[0].name = "other";
    record.primitives[0].level = 2;
    for (bool move : {false, true}) {
        auto other = DecodedModel(ModelRecordWriter::Write(record));
        // A sharing copy gives each pass a new Ready target with its own lists, so the first merge
        // does not add to what the second one starts from.
        Model target(*receiver, ModelCopyMode::ShareGeometry);
        ASSERT_EQ(target.GetLoadState(), ModelLoadState::Ready);
        if (move)
            target.MergeFrom(*other);
        else
            target.Merge(*other);
        EXPECT_EQ(target.GetLoadState(), ModelLoadState::Decoded);
        ASSERT_EQ(target.lodMeshes.size(), 3u);
        EXPECT_EQ(target.lodMeshes[2]->primitives.size(), 1u);
        // The receiver brings two primitives at level 0 and the other model its hidden one, which
        // makes three. The other model's drawn primitive goes to level 2.
        EXPECT_EQ(target.lodMeshes[0]->primitives.size(), 3u);
        ASSERT_EQ(target.anchors.size(), 1u);
        EXPECT_EQ(target.anchors.begin()->second.name, "receiver");
        // MergeFrom takes the parts and leaves the other model without meshes and anchors; Merge
        // leaves it as it was.
        EXPECT_EQ(other->lodMeshes.empty(), move);
        EXPECT_EQ(other->anchors.size(), move ? 0u : 1u);

        Model empty;
        // An empty receiver is the exception to the lower-state rule: it takes over the state of
        // what it receives, since otherwise it would stay Empty while holding geometry.
        empty.Merge(target);
        EXPECT_EQ(empty.GetLoadState(), ModelLoadState::Decoded);
    }
}

// Sets are handed out in order: the two groups take 0 and 1, then the drawn primitives take 2 and
// 3. The hidden primitive between them uses up no set and stays without one, but a single set is
// given to everything, the hidden primitive included.
TEST_F(ModelDecodeFixture, MaterialSetsBindGroupsThenDrawnPrimitives)
{
    DecodedModelRecord record = Quad(4);
    record.primitives.push_back(record.primitives[0]);  // drawn, hidden, drawn
    record.groups.resize(2);
    for (std::size_t sets : {1u, 4u}) {
        auto model = DecodedModel(ModelRecordWriter::Write(record));
        for (std::size_t i = 0; i < sets; ++i)
            model->materialSets.push_back(ModelMaterialSet::Make());
        model->AssignMaterialSets();
        const auto& primitives = model->lodMeshes[0]->primitives;
        auto set = [&](std::size_t i) { return model->materialSets[sets == 1 ? 0 : i].Get(); };
        EXPECT_EQ(model->meshGroups[0]->materialSet.Get(), set(0));
        EXPECT_EQ(model->meshGroups[1]->materialSet.Get(), set(1));
        EXPECT_EQ(primitives[0]->materialSet.Get(), set(2));
        EXPECT_EQ(primitives[1]->materialSet.Get(), sets == 1 ? set(0) : nullptr);
        EXPECT_EQ(primitives[2]->materialSet.Get(), set(3));
    }
}

// The bone key of a primitive's bone slot.
std::uint16_t BoneKeyOfSlot(const PrimitiveGeometry& geometry, std::uint8_t slot)
{
    // The map goes from key to slot, so finding the key of a slot needs a search. Slots are
    // numbered per primitive, so bones of two primitives can be compared only through their keys.
    for (const auto& [key, value] : geometry.boneIds) {
        if (value == slot)
            return key;
    }
    return kRecordNoKey;
}

// Both parts have the same positions but different bones. After FinishMerge the second part's
// vertices must carry the keys of the first part's vertices at the same places.
TEST_F(ModelDecodeFixture, UnifiedSkinningGivesCoincidentVerticesTheFirstPartsBones)
{
    // Gives vertex i the key firstKey + i, and flags bones in both the header and the primitive.
    // Only the drawn primitive is kept, so the merged model has exactly one primitive per part.
    auto part = [](std::uint16_t firstKey) {
        DecodedModelRecord record = Quad(4);
        record.header.geometryFlags = kRecordBones;
        for (std::uint16_t i = 0; i < 4; ++i)
            record.blocks[0].vertices[i].bone = static_cast<std::uint16_t>(firstKey + i);
        record.primitives.pop_back();
        record.primitives[0].flags = kRecordBones;
        return DecodedModel(ModelRecordWriter::Write(record));
    };
    auto merged = part(10);
    merged->MergeFrom(*part(20));
    const auto& primitives = merged->lodMeshes[0]->primitives;
    ASSERT_EQ(primitives.size(), 2u);
    const PrimitiveGeometry& first = *primitives[0]->data->geometry;
    const PrimitiveGeometry& second = *primitives[1]->data->geometry;
    // Local vertex 0 is record vertex 3, so its key is 20 + 3 = 23 before the merge is finished
    // and 10 + 3 = 13 afterwards. This check shows that the plain merge leaves the bones alone.
    ASSERT_EQ(BoneKeyOfSlot(second, second.positions[0].bone), 23);
    merged->FinishMerge();
    for (std::size_t i = 0; i < first.positions.size(); ++i)
        EXPECT_EQ(BoneKeyOfSlot(second, second.positions[i].bone), BoneKeyOfSlot(first, first.positions[i].bone));
    EXPECT_EQ(BoneKeyOfSlot(second, second.positions[0].bone), 13);
}

// The asset tasks' order of calls on the model seam, as a model build runs it.
TEST_F(ModelDecodeFixture, ModelSeamBuildsARuntimeModelFromRecords)
{
    device.queueTasks = false;
    const std::vector<std::uint8_t> first = ModelRecordWriter::Write(Quad(5));
    std::vector<std::uint8_t> shortened = ModelRecordWriter::Write(Quad(4));
    shortened.pop_back();  // refused: the part adds nothing
    const std::vector<std::uint8_t>& second = shortened;
    shared_ptr<AssetModel> target = MakeRuntimeModel();
    // The activity counts are read through a free function and not from a model, so the test
    // compares differences and does not depend on what earlier tests added.
    const ModelActivity before = GetModelActivity();
    for (const std::vector<std::uint8_t>* bytes : {&first, &second}) {
        shared_ptr<AssetModel> part = MakeRuntimeModel();
        ModelRecord record;
        record.data = bytes->data();
        record.length = bytes->size();
        part->Decode(record);
        // The refused part goes through the same calls as the good one. Merging it must neither
        // add primitives nor pull the target back below level 1.
        part->NewChangeNumber();
        part->ComputeBounds();
        target->Merge(*part);
    }
    target->FinishMerge();
    EXPECT_EQ(target->GetLevel(), 1);
    target->ResolveMaterials(nullptr);
    EXPECT_EQ(target->GetLevel(), 2);
    // The key is set before the materials are applied, and it is found in the draw ranges at the
    // end. The level rises from 1 to 2, 3 and 5 over the calls of this test.
    target->SetRenderKey(9, false);
    target->ApplyMaterials(nullptr, nullptr);
    EXPECT_EQ(target->GetLevel(), 3);
    target->QueueUpload();
    EXPECT_EQ(target->GetLevel(), 5);
    const auto& model = static_cast<const Model&>(*target);
    ASSERT_EQ(model.lodMeshes.size(), 1u);
    EXPECT_EQ(model.lodMeshes[0]->primitives.size(), 2u);
    EXPECT_EQ(model.lodMeshes[0]->primitives[0]->drawRanges[0].ownerKey, 9);
    EXPECT_TRUE(model.lodMeshes[0]->primitives[0]->data->geometry->IsUploaded());
    const ModelActivity after = GetModelActivity();
    EXPECT_EQ(after.decoded - before.decoded, 1u);
    EXPECT_EQ(after.rejected - before.rejected, 1u);
    EXPECT_EQ(after.uploadsFinished - before.uploadsFinished, 1u);
}

// The flag has to reach hidden primitives and groups as well as drawn primitives. Setting it also
// raises the model's change counter.
TEST_F(ModelDecodeFixture, GeometryChangeFlagsAndTextureReadiness)
{
    DecodedModelRecord record = Quad(4);
    record.groups.resize(1);
    auto model = DecodedModel(ModelRecordWriter::Write(record));
    const std::int32_t decoded = model->changeCounter;
    model->SetGeometryChanged(true);
    EXPECT_GT(model->changeCounter, decoded);
    EXPECT_TRUE(model->lodMeshes[0]->primitives[1]->data->geometry->changed);
    EXPECT_TRUE(model->meshGroups[0]->geometry->changed);
    model->SetGeometryChanged(false);
    EXPECT_FALSE(model->lodMeshes[0]->primitives[0]->data->geometry->changed);
    EXPECT_FALSE(model->meshGroups[0]->geometry->changed);

    EXPECT_TRUE(model->AreTexturesReady());
    model->materialSets.push_back(ModelMaterialSet::Make());
    // An empty entry does not count as waiting: the model becomes ready once the one real set is
    // loaded. A model with no sets is ready from the start.
    model->materialSets.push_back({});
    EXPECT_FALSE(model->AreTexturesReady());
    model->materialSets[0]->allLoaded = true;
    EXPECT_TRUE(model->AreTexturesReady());
}

// In draw ranges only the model's previous key is replaced, so the added range with key 12 keeps
// it. Attachments change only when the second argument is true, and then the emitter takes 41
// although it still held -1 and not the previous 40.
TEST_F(ModelDecodeFixture, SetKeyRewritesTheOldKeyOnly)
{
    DecodedModelRecord record = Quad(4);
    record.groups.resize(1);
    record.singlePointAttachments.resize(1);
    auto model = DecodedModel(ModelRecordWriter::Write(record));
    model->lodMeshes[0]->primitives[0]->drawRanges.push_back(DrawRange{});
    model->lodMeshes[0]->primitives[0]->drawRanges.back().ownerKey = 12;
    model->SetKey(40, false);
    EXPECT_EQ(model->lodMeshes[0]->primitives[0]->drawRanges[0].ownerKey, 40);
    EXPECT_EQ(model->lodMeshes[0]->primitives[0]->drawRanges[1].ownerKey, 12);
    EXPECT_EQ(model->meshGroups[0]->drawRanges[0].ownerKey, 40);
    EXPECT_EQ(model->shortEmitters[0]->ownerKey, -1);
    model->SetKey(41, true);
    EXPECT_EQ(model->meshGroups[0]->drawRanges[0].ownerKey, 41);
    EXPECT_EQ(model->shortEmitters[0]->ownerKey, 41);
}

}  // namespace
}  // namespace kor::graphics
