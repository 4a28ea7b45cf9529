#include "graphics/forgeline7/terrain/TerrainTileShape.h"

#include <gtest/gtest.h>

#include <set>
#include <thread>

namespace kor::graphics {
namespace {

using game::TerrainLayer;
using game::TerrainVertex;

// Corners at their grid point, interior points in tile units, both carrying the material given.
class GridSource final : public TerrainVertexSource {
public:
    void MakeCornerVertex(TerrainCornerVertex& out, std::int32_t a, std::int32_t b, const TerrainLayer& m) override
    {
        out.x = static_cast<float>(a);
        out.z = static_cast<float>(b);
        out.material = m;
    }
    void MakeInteriorVertex(TerrainCornerVertex& out, const TerrainVertex&, std::int32_t a, std::int32_t b, float s,
                            float t, const TerrainLayer& m) override
    {
        out.x = static_cast<float>(a) + (s + 1.0f) / 2.0f;
        out.z = static_cast<float>(b) + (t + 1.0f) / 2.0f;
        out.material = m;
        ++interiors;
    }
    int interiors = 0;
};

TerrainLayer Layer(std::uint32_t colour, std::int32_t priority = 0, std::uint8_t blend = 1)
{
    TerrainLayer layer;
    layer.colour = layer.rawColour = colour;
    layer.priority = priority;
    layer.blend = blend;
    layer.present = 1;
    return layer;
}

TEST(TerrainTileShape, TriangleCountsOverShapesRotationsAndLayers)
{
    // Per shape: triangles with both layers, the overlay alone, the underlay alone (any rotation).
    const int expected[12][3] = {
        {2, 2, 2},  // 0: layer A decides (visible here)
        {2, 1, 1}, {3, 1, 2}, {3, 1, 2}, {3, 2, 1}, {3, 2, 1}, {4, 2, 2},
        {4, 1, 3}, {4, 3, 1}, {4, 2, 2}, {4, 2, 2}, {4, 1, 3},
    };
    const TerrainLayer overlay = Layer(0xFF0000FF, 3);
    const TerrainLayer underlay = Layer(0x00FF00FF, 1);
    GridSource source;
    for (std::uint32_t number = 0; number < 12; ++number) {
        TerrainTileShape* shape = GetTileShape(number);
        ASSERT_TRUE(shape);
        EXPECT_EQ(shape->GetNumber(), static_cast<std::int32_t>(number));
        for (std::int32_t rotation = 0; rotation < 4; ++rotation) {
            SCOPED_TRACE(std::to_string(number) + " turned " + std::to_string(rotation));
            TerrainVertex tile;
            tile.a = Layer(0x0000FFFF);
            tile.rotation = rotation;
            const TerrainLayer* choices[3][2] = {{&overlay, &underlay}, {&overlay, nullptr}, {nullptr, &underlay}};
            for (int k = 0; k < 3; ++k) {
                const auto& vertices = shape->BuildTriangles(tile, choices[k][0], choices[k][1], 10, 20, source);
                EXPECT_EQ(vertices.size(), static_cast<std::size_t>(3 * expected[number][k])) << k;
                for (const TerrainCornerVertex& v : vertices) {
                    EXPECT_GE(v.x, 10.0f);
                    EXPECT_LE(v.x, 11.0f);
                    EXPECT_GE(v.z, 20.0f);
                    EXPECT_LE(v.z, 21.0f);
                }
            }
        }
    }
    EXPECT_EQ(GetTileShape(12), nullptr);
    EXPECT_EQ(GetTileShape(255), nullptr);
    EXPECT_EQ(GetTileShape(256 + 3), GetTileShape(3));
    // Shape 0 with layer A invisible has none.
    TerrainVertex hidden;
    EXPECT_TRUE(GetTileShape(0)->BuildTriangles(hidden, &overlay, &underlay, 0, 0, source).empty());
}

TEST(TerrainTileShape, PlainTilesCutAlongTheirDiagonal)
{
    GridSource source;
    TerrainVertex tile;
    tile.a = Layer(0x0000FFFF);
    // Rotation 0: triangle {C0, C3, C1} and {C3, C2, C1}: the cut from (1, 0) to (0, 1).
    const auto& r0 = GetTileShape(0)->BuildTriangles(tile, nullptr, nullptr, 0, 0, source);
    ASSERT_EQ(r0.size(), 6u);
    const float expected0[6][2] = {{0, 0}, {1, 0}, {0, 1}, {1, 0}, {1, 1}, {0, 1}};
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(r0[i].x, expected0[i][0]) << i;
        EXPECT_EQ(r0[i].z, expected0[i][1]) << i;
    }
    // Rotation 1: the other diagonal, from (0, 0) to (1, 1): triangle 1 holds C1 = (0, 1).
    tile.rotation = 1;
    const auto& r1 = GetTileShape(0)->BuildTriangles(tile, nullptr, nullptr, 0, 0, source);
    EXPECT_EQ(r1[0].x, 0.0f);
    EXPECT_EQ(r1[0].z, 1.0f);
    EXPECT_EQ(r1[1].x, 0.0f);
    EXPECT_EQ(r1[1].z, 0.0f);
    EXPECT_EQ(r1[2].x, 1.0f);
    EXPECT_EQ(r1[2].z, 1.0f);
}

TEST(TerrainTileShape, FanSplitPointTurnsWithTheTile)
{
    // Shape 2 at rotation 0: the split point (0, 1) lies on edge 2 (z = b + 1), which has no
    // triangle; at rotation 1 it is (1, 0) on edge 1 (x = a + 1).
    const TerrainLayer overlay = Layer(0xFF0000FF, 3);
    const TerrainLayer underlay = Layer(0x00FF00FF, 1);
    GridSource source;
    TerrainVertex tile;
    for (std::int32_t rotation : {0, 1}) {
        tile.rotation = rotation;
        const auto& vertices = GetTileShape(2)->BuildTriangles(tile, &overlay, &underlay, 0, 0, source);
        ASSERT_EQ(vertices.size(), 9u);
        const float splitX = rotation == 0 ? 0.5f : 1.0f, splitZ = rotation == 0 ? 1.0f : 0.5f;
        std::set<std::pair<float, float>> edges;
        for (std::size_t i = 0; i < vertices.size(); i += 3) {
            EXPECT_EQ(vertices[i].x, splitX);
            EXPECT_EQ(vertices[i].z, splitZ);
            edges.insert({vertices[i + 1].x + vertices[i + 2].x, vertices[i + 1].z + vertices[i + 2].z});
        }
        // The edge through the split point (sum of its ends) is missing.
        EXPECT_FALSE(edges.count(rotation == 0 ? std::pair{1.0f, 2.0f} : std::pair{2.0f, 1.0f}));
    }
}

TEST(TerrainTileShape, CornerMaterials)
{
    const TerrainLayer overlay = Layer(0xFF0000FF, 3);
    const TerrainLayer underlay = Layer(0x00FF00FF, 1);
    TerrainVertex tile;
    tile.a = Layer(0x0000FFFF);
    // Shape 6 at rotation 0: overlay at corners 4 and 5, underlay at 6 and 7, none outside.
    const TerrainTileShape* half = GetTileShape(6);
    EXPECT_EQ(half->PickCornerMaterial(tile, &overlay, &underlay, 4), &overlay);
    EXPECT_EQ(half->PickCornerMaterial(tile, &overlay, &underlay, 5), &overlay);
    EXPECT_EQ(half->PickCornerMaterial(tile, &overlay, &underlay, 6), &underlay);
    EXPECT_EQ(half->PickCornerMaterial(tile, &overlay, &underlay, 7), &underlay);
    EXPECT_EQ(half->PickCornerMaterial(tile, &overlay, &underlay, 3), nullptr);
    // Shape 0: layer A everywhere. Shape 1: overlay at its corner, underlay opposite, and between the
    // underlay only when it blends with a higher priority.
    EXPECT_EQ(GetTileShape(0)->PickCornerMaterial(tile, &overlay, &underlay, 6), &tile.a);
    const TerrainTileShape* split = GetTileShape(1);
    tile.rotation = 1;
    EXPECT_EQ(split->PickCornerMaterial(tile, &overlay, &underlay, 5), &overlay);
    EXPECT_EQ(split->PickCornerMaterial(tile, &overlay, &underlay, 7), &underlay);
    EXPECT_EQ(split->PickCornerMaterial(tile, &overlay, &underlay, 4), &overlay);
    const TerrainLayer strong = Layer(0x00FF00FF, 9);
    EXPECT_EQ(split->PickCornerMaterial(tile, &overlay, &strong, 4), &strong);
    EXPECT_EQ(split->PickCornerMaterial(tile, nullptr, &underlay, 4), &underlay);
    // Corner shapes: the cut-off corner is r.
    tile.rotation = 2;
    EXPECT_EQ(GetTileShape(7)->PickCornerMaterial(tile, &overlay, &underlay, 6), &overlay);
    EXPECT_EQ(GetTileShape(7)->PickCornerMaterial(tile, &overlay, &underlay, 4), &underlay);
    EXPECT_EQ(GetTileShape(8)->PickCornerMaterial(tile, &overlay, &underlay, 6), &underlay);
    // Fan shape 2 (modes 1, 1, 0, 2) at rotation 0: corner 4 touches edge 0 (underlay) and edge 3
    // (overlay), which wins with its higher priority; corner 5 touches edges 2 and 3.
    tile.rotation = 0;
    EXPECT_EQ(GetTileShape(2)->PickCornerMaterial(tile, &overlay, &underlay, 4), &overlay);
    const TerrainLayer weak = Layer(0xFF0000FF, 0);
    EXPECT_EQ(GetTileShape(2)->PickCornerMaterial(tile, &weak, &underlay, 4), &underlay);
    EXPECT_EQ(GetTileShape(2)->PickCornerMaterial(tile, &underlay, &strong, 4), &strong);
}

TEST(TerrainTileShape, EachThreadHasItsOwnShapes)
{
    const TerrainTileShape* mine = GetTileShape(4);
    const TerrainTileShape* other = nullptr;
    std::thread([&other] { other = GetTileShape(4); }).join();
    EXPECT_NE(mine, other);
    EXPECT_EQ(mine, GetTileShape(4));
}

}  // namespace
}  // namespace kor::graphics
