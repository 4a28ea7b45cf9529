#include "graphics/view/SquareLightList.h"

#include <gtest/gtest.h>

namespace kor::graphics {
namespace {

// A light at (x, z) in the square with radius r and an n x n footprint whose rows all cover the
// columns [start, start + length).
shared_ptr<PointLight> SquareListLight(float x, float z, std::uint32_t radius, std::uint32_t rows, std::uint32_t start,
                                       std::uint32_t length)
{
    shared_ptr<PointLight> light = PointLight::CreateShared();
    light->x = x;
    light->z = z;
    light->radius = radius;
    light->footprintRows = rows;
    light->footprint.assign(rows, start << 8 | length);
    return light;
}

class SquareLightListTest : public ::testing::Test {
protected:
    SquareLightListTest()
    {
        for (int i = 0; i < SquareLightList::kNeighbours; ++i)
            m_pointers[static_cast<std::size_t>(i)] = &m_neighbours[static_cast<std::size_t>(i)];
    }
    void Distribute() { m_square.Distribute(m_pointers, m_out); }

    SquareLightList m_square;
    std::array<SquareLightList, SquareLightList::kNeighbours> m_neighbours;
    std::array<SquareLightList*, SquareLightList::kNeighbours> m_pointers{};
    std::array<bool, SquareLightList::kNeighbours> m_out{};
};

TEST_F(SquareLightListTest, ALightNearTheWestEdgeSpillsWestOnlyThroughItsSetCells)
{
    // x0 = trunc(100 - 1024 + 256) >> 9 = -2: the first two columns lie west of the square.
    auto west = SquareListLight(100.0f, 16000.0f, 1024, 4, 0, 1);
    m_square.m_lights = {west, west};
    Distribute();
    // Only the first column is set: it lies west, no cell is inside, the light is dropped.
    EXPECT_TRUE(m_square.m_lights.empty());
    EXPECT_TRUE(m_neighbours[6].m_lights.empty());

    auto spilling = SquareListLight(100.0f, 16000.0f, 1024, 4, 0, 4);
    m_square.m_lights = {spilling, spilling};
    Distribute();
    ASSERT_EQ(m_square.m_lights.size(), 1u);
    ASSERT_EQ(m_neighbours[6].m_lights.size(), 1u);  // once, though two columns and two entries
    EXPECT_EQ(m_neighbours[6].m_lights[0].Get(), spilling.Get());
    EXPECT_TRUE(m_neighbours[6].m_changed);
    for (int i = 0; i < SquareLightList::kNeighbours; ++i)
        EXPECT_EQ(m_out[static_cast<std::size_t>(i)], i == 6) << i;
    EXPECT_FALSE(m_square.m_changed);

    // The next distribution empties the neighbour and reports that it held lights.
    m_square.m_lights = {SquareListLight(16000.0f, 16000.0f, 1024, 4, 0, 4)};
    Distribute();
    EXPECT_TRUE(m_neighbours[6].m_lights.empty());
    EXPECT_TRUE(m_out[6]);
    EXPECT_EQ(m_square.m_lights.size(), 1u);
}

TEST_F(SquareLightListTest, CornerLightsReachTheirDiagonalNeighbourAndLightsOutsideAreDropped)
{
    struct Case {
        const char* name;
        float x;
        float z;
        int neighbour;  // -1: kept without spilling; -2: dropped
    };
    const Case cases[] = {
        {"north-east corner", 32700.0f, 32700.0f, 1},
        {"south-west corner", 100.0f, 100.0f, 5},
        {"inside", 16000.0f, 16000.0f, -1},
        {"wholly outside", 40000.0f, 16000.0f, -2},
    };
    for (const Case& c : cases) {
        // A full 3 x 3 footprint: a corner light reaches its diagonal neighbour and the two beside it.
        auto light = SquareListLight(c.x, c.z, 768, 3, 0, 3);
        m_square.m_lights = {light};
        Distribute();
        if (c.neighbour == -2) {
            EXPECT_TRUE(m_square.m_lights.empty()) << c.name;
            continue;
        }
        EXPECT_EQ(m_square.m_lights.size(), 1u) << c.name;
        for (int i = 0; i < SquareLightList::kNeighbours; ++i) {
            const bool expected = c.neighbour >= 0 &&
                                  (i == c.neighbour || i == (c.neighbour + 1) % 8 || i == (c.neighbour + 7) % 8);
            EXPECT_EQ(m_neighbours[static_cast<std::size_t>(i)].m_lights.size(), expected ? 1u : 0u)
                << c.name << " " << i;
        }
    }
}

}  // namespace
}  // namespace kor::graphics
