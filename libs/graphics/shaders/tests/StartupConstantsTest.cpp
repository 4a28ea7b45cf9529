/*
 * Compares the start-up constants, the work buffers and the terrain layer builders with values
 * written out by hand. Buffer sizes are checked beside their contents, since an all-zero or
 * all-equal test also passes on an empty container. The builders are checked in two steps, first
 * the kind at each index and then the fields of the class that goes with that kind, so a new order
 * of builders must be carried into both tables here.
 */
#include "graphics/shaders/StartupConstants.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace kor::graphics {
namespace {

namespace su = startup;

bool AllZero(const auto& values)
{
    return std::all_of(values.begin(), values.end(), [](auto v) { return v == 0; });
}

TEST(StartupConstantsTest, Values)
{
    // The identity with -1 at index 10, the third diagonal element, so z changes sign; the place
    // is the same read by rows or by columns.
    const float zFlip[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, -1, 0, 0, 0, 0, 1};
    EXPECT_TRUE(std::equal(su::kZFlipMatrix.begin(), su::kZFlipMatrix.end(), zFlip));
    // Ones at 0, 4 and 8: three axes of three floats, then three zeros.
    const float identity[12] = {1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0};
    EXPECT_TRUE(std::equal(su::kIdentityTransform.begin(), su::kIdentityTransform.end(), identity));
    EXPECT_TRUE(AllZero(su::kZeroVector4));
    EXPECT_TRUE(AllZero(su::kZeroVector3));
    EXPECT_TRUE(AllZero(su::kIntegerListA));
    const std::array<float, 8> unitRect = {0, 0, 1, 1, 0, 0, 0, 0};
    EXPECT_EQ(su::kFloatListB, unitRect);

    EXPECT_EQ(su::WorkBufferC().size(), 1600u);
    EXPECT_TRUE(AllZero(su::WorkBufferC()));
    EXPECT_EQ(su::WorkBufferD().size(), 400u);
    EXPECT_TRUE(AllZero(su::WorkBufferD()));
    EXPECT_EQ(su::WorkBufferG().size(), 800u);
    EXPECT_TRUE(AllZero(su::WorkBufferG()));
    EXPECT_EQ(su::ZeroTableH().size(), 1040u);
    EXPECT_TRUE(AllZero(su::ZeroTableH()));
    ASSERT_EQ(su::RectListE().size(), 400u);
    ASSERT_EQ(su::RectListF().size(), 10u);
    for (const auto& record : su::RectListE())
        EXPECT_EQ(record, unitRect);
    for (const auto& record : su::RectListF())
        EXPECT_EQ(record, unitRect);

    EXPECT_EQ(su::kInvalidId64, -1);
    EXPECT_EQ(su::kInvalidIdPair.id, -1);
    EXPECT_EQ(su::kInvalidIdPair.extra, 0);
    EXPECT_EQ(su::kQuadIndices, (std::array<std::int32_t, 6>{0, 1, 2, 0, 2, 3}));
}

TEST(StartupConstantsTest, TerrainLayerBuildersOfAThread)
{
    using game::TerrainLayerBuilder;
    using Kind = TerrainLayerBuilder::Kind;
    const auto& builders = game::GetThreadTerrainLayerBuilders();
    // A second call on the same thread must give back the same object.
    EXPECT_EQ(&builders, &game::GetThreadTerrainLayerBuilders());

    const Kind kinds[] = {Kind::A, Kind::A, Kind::B, Kind::B, Kind::B, Kind::B,
                          Kind::C, Kind::D, Kind::D, Kind::B, Kind::B, Kind::B};
    struct BValues {
        std::int32_t id;
        std::array<std::int32_t, 4> integers;
        std::array<float, 2> values;
    };
    // One row for each id whose kind above is B: 2 to 5 and 9 to 11.
    const BValues bValues[] = {{2, {1, 1, 0, 2}, {0.0f, 1.0f}},  {3, {1, 2, 0, 1}, {0.0f, 1.0f}},
                               {4, {2, 2, 0, 1}, {0.0f, 1.0f}},  {5, {2, 1, 0, 2}, {0.0f, 1.0f}},
                               {9, {1, 1, 2, 2}, {-0.5f, 0.5f}}, {10, {2, 2, 1, 1}, {-0.5f, 0.5f}},
                               {11, {2, 1, 1, 1}, {0.0f, 0.0f}}};
    for (std::int32_t id = 0; id < 12; ++id) {
        ASSERT_NE(builders[id], nullptr);
        EXPECT_EQ(builders[id]->GetId(), id);
        EXPECT_EQ(builders[id]->GetKind(), kinds[id]) << id;
    }
    // static_cast checks nothing at run time, so each cast here has to agree with the kind listed
    // for that index.
    EXPECT_EQ(static_cast<const game::TerrainLayerBuilderA&>(*builders[0]).option, 0);
    EXPECT_EQ(static_cast<const game::TerrainLayerBuilderA&>(*builders[1]).option, 1);
    EXPECT_TRUE(static_cast<const game::TerrainLayerBuilderD&>(*builders[7]).flag);
    EXPECT_FALSE(static_cast<const game::TerrainLayerBuilderD&>(*builders[8]).flag);
    for (const BValues& b : bValues) {
        SCOPED_TRACE(b.id);
        const auto& builder = static_cast<const game::TerrainLayerBuilderB&>(*builders[b.id]);
        EXPECT_EQ(builder.integers, b.integers);
        EXPECT_EQ(builder.values, b.values);
        EXPECT_TRUE(builder.first.empty());
        EXPECT_TRUE(builder.second.empty());
    }
}

}  // namespace
}  // namespace kor::graphics
