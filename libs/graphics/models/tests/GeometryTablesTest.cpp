/*
 * Checks that vertices are sorted into index lists per bone and that copied geometry is trimmed to
 * its contents. Contents turns a table into a std::map that can be compared with a literal, and
 * Positions makes vertices from bone numbers. Rebuild replaces the former table, so one object is
 * fed several inputs in turn.
 */
#include "graphics/models/GeometryTables.h"
#include "graphics/models/ModelParts.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <vector>

namespace {
using kor::graphics::BillboardVertex;
using kor::graphics::BoneVertexGroups;
using kor::graphics::VertexPosition;
using Groups = std::map<std::uint16_t, std::vector<std::uint16_t>>;

// The capacity check demands lists without spare room from each table compared through here,
// besides the contents.
Groups Contents(const BoneVertexGroups& groups)
{
    Groups contents;
    for (const auto& entry : groups) {
        EXPECT_EQ(entry.second.capacity(), entry.second.size()) << "bone " << entry.first;
        contents[entry.first] = entry.second;
    }
    return contents;
}

std::vector<VertexPosition> Positions(std::initializer_list<std::uint8_t> bones)
{
    std::vector<VertexPosition> vertices;
    for (std::uint8_t bone : bones)
        vertices.push_back({static_cast<float>(vertices.size()), 0.0f, 0.0f, bone, 0, {0, 0}});
    return vertices;
}

TEST(BoneVertexGroupsTest, RebuildListsEveryVertexUnderItsBone)
{
    BoneVertexGroups groups;
    groups.Rebuild(Positions({3, 1, 3, 0}));
    EXPECT_EQ(Contents(groups), (Groups{{0, {3}}, {1, {1}}, {3, {0, 2}}}));

    std::vector<BillboardVertex> corners(5);
    EXPECT_EQ(Contents(groups), (Groups{{0, {3}}, {1, {1}}, {3, {0, 2}}}));
    // Five value-initialised corners all carry bone 0, so the former lists for bones 1 and 3 must
    // vanish.
    groups.Rebuild(corners);
    EXPECT_EQ(Contents(groups), (Groups{{0, {0, 1, 2, 3, 4}}}));

    // Swapping two vertices of different bones swaps their indices; lists stay ascending.
    auto vertices = Positions({2, 2, 5, 5, 2});
    std::swap(vertices[1], vertices[3]);
    groups.Rebuild(vertices);
    EXPECT_EQ(Contents(groups), (Groups{{2, {0, 3, 4}}, {5, {1, 2}}}));

    // Rebuilding from nothing drops the entries but must keep the table's storage.
    const std::size_t capacity = groups.capacity();
    groups.Rebuild(std::span<const VertexPosition>());
    EXPECT_TRUE(groups.empty());
    EXPECT_EQ(groups.capacity(), capacity);
}

TEST(BoneVertexGroupsTest, AllOfSixtyFiveThousandVerticesOnOneBone)
{
    // The last index, 65535, is the highest a 16-bit entry can hold, while the list's length
    // already needs a wider type.
    std::vector<VertexPosition> vertices(65536);
    BoneVertexGroups groups;
    groups.Rebuild(vertices);
    ASSERT_EQ(groups.size(), 1u);
    ASSERT_EQ(groups[0].second.size(), 65536u);
    EXPECT_EQ(groups[0].second[65535], 65535);
}

TEST(BoneVertexGroupsTest, CopiedGeometryHoldsExactlyItsEntries)
{
    kor::graphics::PrimitiveData data;
    data.boneGroups.Reserve(BoneVertexGroups::kPrimitiveReserve);
    data.boneGroups.Append(4, 0);
    data.boneGroups.Append(4, 1);
    data.boneGroups.Append(1, 2);
    data.boneIds.Emplace(900, 1);
    data.boneIds.Emplace(17, 2);
    // Bones 4 and 1 make two entries, so the copy's capacity is 2 whatever was reserved in the
    // source.
    const kor::graphics::PrimitiveData copy(data);
    EXPECT_EQ(copy.boneGroups.capacity(), 2u);
    EXPECT_EQ(Contents(copy.boneGroups), (Groups{{1, {2}}, {4, {0, 1}}}));
    ASSERT_EQ(copy.boneIds.size(), 2u);
    EXPECT_EQ(copy.boneIds[0].first, 17);
    EXPECT_EQ(copy.boneIds.Find(900)->second, 1);
}

}  // namespace
