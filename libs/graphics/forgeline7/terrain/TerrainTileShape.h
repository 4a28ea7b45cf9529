#pragma once

#include "graphics/forgeline7/terrain/TerrainVertex.h"

#include <cstdint>
#include <vector>

namespace kor::graphics {

// One triangle corner while a tile is cut: its material, fine position and normal.
struct TerrainCornerVertex {
    game::TerrainLayer material;
    float x = 0.0f;
    float y = 0.0f;
    float z = 0.0f;
    float nx = 0.0f;
    float ny = 0.0f;
    float nz = 0.0f;
};

// What the shapes ask of the patch they cut tiles for.
class TerrainVertexSource {
public:
    virtual ~TerrainVertexSource() = default;
    // The corner at grid point (a, b) with a material (blended with the tiles sharing the point).
    virtual void MakeCornerVertex(TerrainCornerVertex& out, std::int32_t a, std::int32_t b,
                                  const game::TerrainLayer& material) = 0;
    // A point inside the tile at grid point (a, b), (s, t) in half tiles from its centre.
    virtual void MakeInteriorVertex(TerrainCornerVertex& out, const game::TerrainVertex& tile, std::int32_t a,
                                    std::int32_t b, float s, float t, const game::TerrainLayer& material) = 0;
};

// How one tile shape (0 to 11) cuts a tile into triangles and which floor layer it shows at each
// corner. Each thread has its own objects; a result stays valid until the next call on the thread.
class TerrainTileShape {
public:
    explicit TerrainTileShape(std::int32_t number) : m_number(number) {}
    virtual ~TerrainTileShape() = default;
    TerrainTileShape(const TerrainTileShape&) = delete;
    TerrainTileShape& operator=(const TerrainTileShape&) = delete;

    // Three corners per triangle. overlay and underlay are null when their layer is not present.
    virtual const std::vector<TerrainCornerVertex>& BuildTriangles(const game::TerrainVertex& tile,
                                                                   const game::TerrainLayer* overlay,
                                                                   const game::TerrainLayer* underlay, std::int32_t a,
                                                                   std::int32_t b, TerrainVertexSource& source) = 0;
    // The layer the tile shows at corner type 4 + k (corner C[k]); null for none.
    virtual const game::TerrainLayer* PickCornerMaterial(const game::TerrainVertex& tile,
                                                         const game::TerrainLayer* overlay,
                                                         const game::TerrainLayer* underlay,
                                                         std::int32_t cornerType) const = 0;

    std::int32_t GetNumber() const { return m_number; }
    // Shape 0 and 1: the diagonal shapes, whose number is their mode.
    bool IsPlain() const { return m_number == 0; }

protected:
    std::int32_t m_number;
    std::vector<TerrainCornerVertex> m_vertices;
};

// The calling thread's object for a shape number (low 8 bits); null above 11.
TerrainTileShape* GetTileShape(std::uint32_t number);

}  // namespace kor::graphics
