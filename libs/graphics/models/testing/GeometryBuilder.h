#pragma once

#include "core/math/Vector.h"
#include "graphics/models/PrimitiveGeometry.h"

#include <cstdint>
#include <initializer_list>
#include <vector>

namespace kor::graphics::testing {

// One billboard of a group block as a test writes it.
struct BuilderQuad {
    math::Vector3 position;
    float halfWidth = 1.0f;
    float halfHeight = 1.0f;
    std::uint16_t colour = 0;
    std::uint8_t alpha = 255;
    std::uint16_t labelKey = 0xFFFF;
    std::uint16_t boneKey = 0xFFFF;
    std::uint16_t jointKey = 0xFFFF;
    std::uint16_t billboardLabelKey = 0xFFFF;
    std::int8_t depthOffset = 0;
};

// Builds the geometry blocks of model records for tests: a group block of billboards, and the
// level vertices with a primitive block of triangles over them (bones, skin lists, labels,
// colours). Blocks come out exactly as the record format lays them.
class GeometryBuilder {
public:
    // Billboards.
    GeometryBuilder& AddQuad(const BuilderQuad& quad);
    // The group block: 16-bit billboard count, then 32 bytes per billboard.
    std::vector<std::uint8_t> GroupBlock() const;

    // Level vertices; each call answers the new vertex's index.
    std::uint32_t AddVertex(const math::Vector3& position, const math::Vector3& normal = {0.0f, 1.0f, 0.0f});
    std::uint32_t AddLevelVertex(const LevelVertex& vertex);
    LevelVertex& Vertex(std::uint32_t index) { return m_level[index]; }
    GeometryBuilder& SetBone(std::uint32_t vertex, std::uint16_t key);
    GeometryBuilder& SetLabel(std::uint32_t vertex, std::uint16_t key);
    // Up to four (key, weight) influences.
    GeometryBuilder& SetSkin(std::uint32_t vertex, std::initializer_list<std::pair<std::uint16_t, std::uint8_t>> influences);
    GeometryBuilder& SetColour(std::uint32_t vertex, std::uint16_t hsl, std::uint8_t alpha = 255);
    GeometryBuilder& SetUv(std::uint32_t vertex, float u, float v);
    // Triangles by level vertex index.
    GeometryBuilder& AddTriangle(std::uint32_t a, std::uint32_t b, std::uint32_t c);
    // Adds n vertices more (at the origin, unused) so that the level reaches count vertices.
    GeometryBuilder& PadLevel(std::uint32_t count);
    // An axis-aligned cube of half size h: 8 shared corner positions, 12 triangles wound
    // counter-clockwise seen from outside; each face has its own four vertices with the face normal.
    GeometryBuilder& AddCube(float h);

    // The primitive block from the index count on: 16-bit count, then the indices, 32-bit
    // big-endian when the level has more than 65,535 vertices, else 16-bit little-endian.
    std::vector<std::uint8_t> PrimitiveBlock() const;
    // The same with a raw index list (any count).
    std::vector<std::uint8_t> PrimitiveBlock(const std::vector<std::uint32_t>& indices) const;

    const std::vector<LevelVertex>& Level() const { return m_level; }
    const std::vector<std::uint32_t>& Indices() const { return m_indices; }
    const std::vector<BuilderQuad>& Quads() const { return m_quads; }

private:
    std::vector<BuilderQuad> m_quads;
    std::vector<LevelVertex> m_level;
    std::vector<std::uint32_t> m_indices;
};

}  // namespace kor::graphics::testing
