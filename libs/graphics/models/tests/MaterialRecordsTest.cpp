/*
 * Checks how material entries become compact records, how id lists are sorted, and how mesh groups
 * and LOD primitives are ordered and removed. The record tests work on plain values. The ordering
 * tests build a Model under a fixture holding a fake device, and remember the addresses of the
 * groups, which stay the same while the owning pointers move, to recognise them afterwards.
 */
#include "graphics/models/MaterialRecords.h"
#include "graphics/models/Model.h"
#include "graphics/models/testing/FakeModelDevice.h"

#include <gtest/gtest.h>

#include <vector>

namespace kor::graphics {
namespace {

// For the basic layout the second texture's flag is read from element 1 of texture2Present, so the
// helper sets that one. Both textures share the single size of 128.
MaterialEntry BasicEntry(bool texture1, bool texture2)
{
    MaterialEntry entry;
    entry.materialId = 12;
    entry.textureSize = 128;
    entry.texture1Present = texture1;
    entry.texture2Present[1] = texture2;
    entry.textureId1 = 300;
    entry.textureId2 = 301;
    return entry;
}

TEST(MaterialRecordTest, TexturesKeptByLayoutOptionAndDrawClass)
{
    MaterialEntry extended;
    extended.materialId = 40;
    extended.layout = 1;
    extended.extendedTextureIds[0] = 7;
    extended.extendedTextureIds[1] = 8;
    extended.extendedTextureIds[2] = 9;
    extended.extendedTextureSizes[0] = 64;
    extended.extendedTextureSizes[1] = 32;
    extended.extendedTextureSizes[2] = 16;

    struct Case {
        const char* name;
        MaterialEntry entry;
        std::int32_t texturing;
        std::uint8_t alwaysTextured;
        std::uint8_t drawClass;
        MaterialRecord expected;
    };
    // Each row gives the entry, texturing option, always-textured flag, draw class and expected
    // record; -1 with size 0 marks a dropped texture. With both textures present, option 0 and
    // draw class 1 keep 300 alone, while option 2 keeps 300 and 301. The extended layout keeps its
    // three textures or none.
    const Case cases[] = {
        {"basic, untextured", BasicEntry(true, true), 0, 0, 0, {12, {-1, -1, -1}, {0, 0, 0}}},
        {"basic, texture 1 only", BasicEntry(true, false), 1, 0, 0, {12, {300, -1, -1}, {128, 0, 0}}},
        {"basic, draw class keeps texture 1 only", BasicEntry(true, true), 0, 0, 1, {12, {300, -1, -1}, {128, 0, 0}}},
        {"basic, both textures", BasicEntry(true, true), 2, 0, 0, {12, {300, 301, -1}, {128, 128, 0}}},
        {"basic, always textured", BasicEntry(false, true), 0, 1, 0, {12, {-1, 301, -1}, {0, 128, 0}}},
        {"extended, always textured", extended, 0, 1, 0, {40, {7, 8, 9}, {64, 32, 16}}},
        {"extended, untextured", extended, 0, 0, 0, {40, {-1, -1, -1}, {0, 0, 0}}},
        {"extended, draw class", extended, 0, 0, 3, {40, {7, 8, 9}, {64, 32, 16}}},
    };
    // The case is taken by value because its entry is completed below, and the table is const.
    for (Case c : cases) {
        SCOPED_TRACE(c.name);
        c.entry.alwaysTextured = c.alwaysTextured;
        c.entry.drawClass = c.drawClass;
        // Starting with one record shows that the new one is added behind it, at index 1.
        std::vector<MaterialRecord> records(1);
        AppendMaterialRecord(records, c.entry, c.texturing);
        ASSERT_EQ(records.size(), 2u);
        EXPECT_EQ(records[1], c.expected);
    }
    EXPECT_EQ(DeriveMaterialRecord(MaterialEntry{}, 2).materialId, -1);
}

TEST(MaterialRecordTest, MaterialIdListsSortedWithoutRepeats)
{
    MaterialIdList ids;
    for (std::int32_t id : {7, 3, 7, -1})
        ids.push_back(id);
    SortMaterialIds(ids);
    EXPECT_EQ(std::vector<std::int32_t>(ids.begin(), ids.end()), (std::vector<std::int32_t>{-1, 3, 7}));
}

struct DrawOrderFixture : ::testing::Test {
    testing::FakeModelDevice device;
    // Runs after the test body, when its local Model is already destroyed but the device still
    // exists, so work queued by that destruction can be run here.
    void TearDown() override
    {
        device.EndFrame();
        device.RunQueuedTasks();
    }
    // A negative type leaves the group without draw ranges, which is how the sort's empty case is
    // set up.
    static MeshGroup& AddGroup(Model& model, std::uint8_t drawClass, int type)
    {
        MeshGroup& group = model.AddMeshGroup();
        group.drawClass = drawClass;
        if (type >= 0)
            group.drawRanges.push_back({static_cast<std::uint8_t>(type), -1, -1});
        return group;
    }
};

TEST_F(DrawOrderFixture, GroupsSortByDrawClassThenFirstRangeType)
{
    Model model;
    MeshGroup& class2 = AddGroup(model, 2, 0);
    MeshGroup& type5 = AddGroup(model, 0, 5);
    MeshGroup& class1 = AddGroup(model, 1, 0);
    MeshGroup& type3 = AddGroup(model, 0, 3);
    MeshGroup& noRanges = AddGroup(model, 0, -1);
    // Type 255 has to land after 5; read as a signed byte it would be -1 and come before 3.
    MeshGroup& type255 = AddGroup(model, 0, 255);
    SortDrawOrder(model.meshGroups);
    const std::vector<const MeshGroup*> expected = {&noRanges, &type3, &type5, &type255, &class1, &class2};
    ASSERT_EQ(model.meshGroups.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i)
        EXPECT_EQ(model.meshGroups[i].get(), expected[i]) << i;

    LodMesh& mesh = model.AddLodMesh();
    // This primitive has no ranges but a higher draw class, so it must still follow the one with
    // type 9: the class decides before the type does.
    mesh.AddPrimitive(PrimitiveData::Make()).drawClass = 1;
    LodPrimitive& first = mesh.AddPrimitive(PrimitiveData::Make());
    first.drawRanges.push_back({9, 0, -1});
    SortDrawOrder(mesh.primitives);
    EXPECT_EQ(mesh.primitives[0].get(), &first);
}

TEST_F(DrawOrderFixture, RemovingAGroupReleasesExactlyThatOne)
{
    Model model;
    std::vector<MeshGroup*> groups;
    for (int i = 0; i < 4; ++i)
        groups.push_back(&AddGroup(model, 0, i));
    // The live count is compared with its value just before the removal, so groups existing
    // elsewhere don't matter.
    const auto live = MeshGroup::Live();
    RemoveMeshGroup(model.meshGroups, 1);
    EXPECT_EQ(MeshGroup::Live(), live - 1);
    ASSERT_EQ(model.meshGroups.size(), 3u);
    EXPECT_EQ(model.meshGroups[0].get(), groups[0]);
    EXPECT_EQ(model.meshGroups[1].get(), groups[2]);
    EXPECT_EQ(model.meshGroups[2].get(), groups[3]);
    // Three groups remain, so index 3 is one past the end and must be ignored.
    RemoveMeshGroup(model.meshGroups, 3);
    EXPECT_EQ(model.meshGroups.size(), 3u);
}

}  // namespace
}  // namespace kor::graphics
