/*
 * Cuts one terrain tile into triangles and gives the pieces the tile's overlay, its underlay or
 * the layer held in the tile itself. GetTileShape hands out a shape by number from a set built
 * once per thread; BuildTriangles then clears that shape's vertex list, refills it through the
 * TerrainVertexSource and returns it by reference. The result therefore lasts until the next
 * BuildTriangles on the same shape in the same thread. The diagonal shape works with tile corners
 * alone, while the others also place points on edges or inside the tile. PickCornerMaterial names
 * the layer for one corner without building anything, using the same corner numbering and rotation
 * as the cut.
 */
#include "graphics/forgeline7/terrain/TerrainTileShape.h"

#include <array>
#include <memory>
#include <optional>

namespace kor::graphics {
namespace {

using game::TerrainLayer;
using game::TerrainVertex;

// Corner C[k] as (dx, dz) in tiles from the tile's grid point.
constexpr std::int32_t kCorner[4][2] = {{0, 0}, {0, 1}, {1, 1}, {1, 0}};
// Middle of the edge C[k] -> C[k + 1], (s, t) in half tiles from the tile centre.
constexpr float kEdgeMiddle[4][2] = {{-1.0f, 0.0f}, {0.0f, 1.0f}, {1.0f, 0.0f}, {0.0f, -1.0f}};
// The fan's edges, each from one grid offset to the next.
constexpr std::int32_t kFanEdge[4][2][2] = {
    {{0, 0}, {1, 0}}, {{1, 0}, {1, 1}}, {{1, 1}, {0, 1}}, {{0, 1}, {0, 0}}};

// Masking keeps steps below zero in the tables: with rotation 0, r - 1 is -1 and -1 & 3 gives 3,
// the corner before C[0]. The % operator would leave -1 and read outside the array.
constexpr std::int32_t Wrap(std::int32_t k) { return k & 3; }

// Priority -1 is the floor for CentreMaterial: a visible, blending layer of priority 0 already
// beats it.
TerrainLayer DefaultMaterial()
{
    TerrainLayer layer;
    layer.textureScale = 512.0f;
    layer.blend = 1;
    layer.priority = -1;
    return layer;
}

bool Visible(const TerrainLayer* layer) { return layer && layer->IsVisible(); }

// The second replaces the first when it shows and either nothing was chosen or it blends with a
// higher priority.
const TerrainLayer* Prefer(const TerrainLayer* first, const TerrainLayer* second)
{
    // A missing or invisible second leaves first as it is, which may be null, so callers have to
    // accept null. Equal priorities also keep first, so argument order settles ties.
    if (Visible(second) && (!first || (second->blend && second->priority > first->priority)))
        return second;
    return first;
}

// The material at the tile's centre: the overlay, then the underlay, when visible, blending and of a
// higher priority than the choice so far.
TerrainLayer CentreMaterial(const TerrainLayer* overlay, const TerrainLayer* underlay)
{
    TerrainLayer chosen = DefaultMaterial();
    // The overlay is tried first and the comparison is strict, so a tie stays with the overlay.
    // With overlay priority 3 and underlay priority 5 the choice moves from -1 to 3 to 5 and ends
    // at the underlay. If neither layer qualifies the default is returned, so an interior point
    // has a material even then.
    for (const TerrainLayer* layer : {overlay, underlay})
        if (Visible(layer) && layer->blend && layer->priority > chosen.priority)
            chosen = *layer;
    return chosen;
}

// A layer copy carrying the tile's own corner value and fog proportion.
std::optional<TerrainLayer> WithTileValues(const TerrainLayer* layer, const TerrainVertex& tile)
{
    if (!layer)
        return std::nullopt;
    // Writing to a copy leaves the caller's layer unchanged. An absent layer stays absent and
    // becomes null again in Ptr.
    TerrainLayer copy = *layer;
    copy.cornerValue = tile.a.cornerValue;
    copy.fogProportion = tile.a.fogProportion;
    return copy;
}

// The pointer leads into the optional itself, so it must not outlive it.
const TerrainLayer* Ptr(const std::optional<TerrainLayer>& layer) { return layer ? &*layer : nullptr; }

class ShapeBase : public TerrainTileShape {
public:
    // The reserve is the largest output of a shape: 6 vertices for two triangles, 12 for four.
    // Since clear() keeps the capacity, later builds append without reallocating.
    ShapeBase(std::int32_t number, std::size_t reserve) : TerrainTileShape(number) { m_vertices.reserve(reserve); }

protected:
    TerrainCornerVertex Corner(TerrainVertexSource& source, std::int32_t a, std::int32_t b, std::int32_t k,
                               const TerrainLayer& material)
    {
        TerrainCornerVertex vertex;
        const std::int32_t* offset = kCorner[Wrap(k)];
        source.MakeCornerVertex(vertex, a + offset[0], b + offset[1], material);
        return vertex;
    }

    // An interior vertex as a triangle of material M uses it: its position and normal, and its
    // material fields only where M blends.
    static TerrainCornerVertex Interior(const TerrainCornerVertex& interior, const TerrainLayer& material)
    {
        TerrainCornerVertex vertex = interior;
        vertex.material = material;
        // A blending M takes its surface fields back from the interior vertex, while blend,
        // priority and the other fields not listed stay M's. Two blending materials that meet at
        // this point thus carry the same texture and colour there, and a material that doesn't
        // blend keeps its own up to the cut.
        if (material.blend) {
            const TerrainLayer& from = interior.material;
            vertex.material.texture = from.texture;
            vertex.material.textureScale = from.textureScale;
            vertex.material.colour = from.colour;
            vertex.material.rawColour = from.rawColour;
            vertex.material.cornerValue = from.cornerValue;
            vertex.material.fogProportion = from.fogProportion;
            vertex.material.tint = from.tint;
            vertex.material.brighten = from.brighten;
        }
        return vertex;
    }

    // A triangle of three tile corners C[k0], C[k1], C[k2] of one material, made in place.
    void AddCorners(TerrainVertexSource& source, std::int32_t a, std::int32_t b, std::int32_t k0, std::int32_t k1,
                    std::int32_t k2, const TerrainLayer& material)
    {
        // The order k0, k1, k2 sets the winding. With r = 0 the diagonal shape passes 0, 3, 1 and
        // then 3, 2, 1, which turn the same way; swapping two arguments would flip one triangle.
        for (const std::int32_t k : {k0, k1, k2}) {
            const std::int32_t* offset = kCorner[Wrap(k)];
            source.MakeCornerVertex(m_vertices.emplace_back(), a + offset[0], b + offset[1], material);
        }
    }

    void Add(const TerrainCornerVertex& v0, const TerrainCornerVertex& v1, const TerrainCornerVertex& v2)
    {
        m_vertices.push_back(v0);
        m_vertices.push_back(v1);
        m_vertices.push_back(v2);
    }

    TerrainCornerVertex MakeInterior(TerrainVertexSource& source, const TerrainVertex& tile, std::int32_t a,
                                     std::int32_t b, float s, float t, const TerrainLayer& material)
    {
        TerrainCornerVertex vertex;
        source.MakeInteriorVertex(vertex, tile, a, b, s, t, material);
        return vertex;
    }
};

// The fan, half and corner shapes: they cut the tile around interior points, with layer copies
// carrying the tile's own corner value and fog proportion.
class CutShape : public ShapeBase {
public:
    using ShapeBase::ShapeBase;

    const std::vector<TerrainCornerVertex>& BuildTriangles(const TerrainVertex& tile, const TerrainLayer* overlay,
                                                           const TerrainLayer* underlay, std::int32_t a,
                                                           std::int32_t b, TerrainVertexSource& source) final
    {
        m_vertices.clear();
        const std::optional<TerrainLayer> over = WithTileValues(overlay, tile);
        const std::optional<TerrainLayer> under = WithTileValues(underlay, tile);
        // The layer copies live in this call's frame and Cut gets pointers into them, so an
        // override must not keep those pointers after it returns.
        Cut(tile, Ptr(over), Ptr(under), a, b, source);
        return m_vertices;
    }

protected:
    virtual void Cut(const TerrainVertex& tile, const TerrainLayer* over, const TerrainLayer* under, std::int32_t a,
                     std::int32_t b, TerrainVertexSource& source) = 0;
};

class DiagonalTileShape final : public ShapeBase {
public:
    explicit DiagonalTileShape(std::int32_t mode) : ShapeBase(mode, 6) {}

    const std::vector<TerrainCornerVertex>& BuildTriangles(const TerrainVertex& tile, const TerrainLayer* overlay,
                                                           const TerrainLayer* underlay, std::int32_t a,
                                                           std::int32_t b, TerrainVertexSource& source) override
    {
        m_vertices.clear();
        const TerrainLayer* first = overlay;
        const TerrainLayer* second = underlay;
        // Shape 0 ignores both layers and uses the tile's own for the two halves; if that one is
        // invisible the list comes back empty.
        if (m_number == 0) {
            if (!tile.a.IsVisible())
                return m_vertices;
            first = second = &tile.a;
        }
        // The diagonal runs from C[r - 1] to C[r + 1], with C[r] on the overlay side and C[r - 2]
        // on the underlay side. For rotation 1 the triangles are C1, C0, C2 and C0, C3, C2. The
        // halves are tested separately, so the result has 0, 3 or 6 vertices.
        const std::int32_t r = tile.rotation;
        if (Visible(first))
            AddCorners(source, a, b, r, r - 1, r + 1, *first);
        if (Visible(second))
            AddCorners(source, a, b, r - 1, r - 2, r + 1, *second);
        return m_vertices;
    }

    const TerrainLayer* PickCornerMaterial(const TerrainVertex& tile, const TerrainLayer* overlay,
                                           const TerrainLayer* underlay, std::int32_t cornerType) const override
    {
        if (m_number == 0)
            return &tile.a;
        // Corner types 4 to 7 wrap to corners 0 to 3, counted here from the overlay's corner. With
        // rotation 1, type 5 gives 0 (overlay) and type 7 gives 2 (underlay); types 4 and 6 give 3
        // and 1, lie on the diagonal and touch both halves, so Prefer decides.
        const std::int32_t k = Wrap(cornerType - tile.rotation);
        if (k == 0)
            return overlay;
        if (k == 2)
            return underlay;
        return Prefer(overlay, underlay);
    }
};

// Values for rotation 0. A mode belongs to the kFanEdge entry of the same index: 1 is the
// underlay, 2 the overlay, 0 no triangle. The fan point (s, t) is in half tiles from the tile
// centre, so (0, 1) is the middle of edge 2.
struct FanParameters {
    std::int32_t modes[4];
    float s;
    float t;
};

class FanTileShape final : public CutShape {
public:
    FanTileShape(std::int32_t number, const FanParameters& parameters) : CutShape(number, 12), m_parameters(parameters)
    {
    }

protected:
    void Cut(const TerrainVertex& tile, const TerrainLayer* over, const TerrainLayer* under, std::int32_t a,
             std::int32_t b, TerrainVertexSource& source) override
    {
        std::array<const TerrainLayer*, 4> built{};
        for (std::int32_t i = 0; i < 4; ++i) {
            // An edge whose layer the tile lacks stays empty (no triangle).
            if (m_parameters.modes[i] == 1)
                built[static_cast<std::size_t>(i)] = under;
            else if (m_parameters.modes[i] == 2)
                built[static_cast<std::size_t>(i)] = over;
        }
        const std::int32_t r = Wrap(tile.rotation);
        float s = m_parameters.s;
        float t = m_parameters.t;
        // Each turn maps (s, t) to (t, -s), and the lookup Wrap(i + r) below shifts the materials
        // by the same amount; the two must stay in step. With modes {1, 1, 0, 2}, point (0, 1) and
        // rotation 1, the point moves to (1, 0), on edge 1, and edge 1 reads mode 2's slot, which
        // is 0. The triangle left out is the one that would be flat.
        for (std::int32_t turn = 0; turn < r; ++turn) {
            const float previous = s;
            s = t;
            t = -previous;
        }
        const TerrainCornerVertex centre = MakeInterior(source, tile, a, b, s, t, CentreMaterial(over, under));
        for (std::int32_t i = 0; i < 4; ++i) {
            const TerrainLayer* material = built[static_cast<std::size_t>(Wrap(i + r))];
            // The test here is the low byte of rawColour, where the other shapes ask IsVisible.
            if (!material || (material->rawColour & 0xFFu) == 0)
                continue;
            const std::int32_t(&edge)[2][2] = kFanEdge[i];
            TerrainCornerVertex start, end;
            source.MakeCornerVertex(start, a + edge[0][0], b + edge[0][1], *material);
            source.MakeCornerVertex(end, a + edge[1][0], b + edge[1][1], *material);
            Add(Interior(centre, *material), start, end);
        }
    }

    const TerrainLayer* PickCornerMaterial(const TerrainVertex& tile, const TerrainLayer* overlay,
                                           const TerrainLayer* underlay, std::int32_t cornerType) const override
    {
        const std::int32_t r = tile.rotation;
        std::int32_t first = 0, second = 0;
        // Each type selects the two fan edges that meet at its corner. Type 4 is C[0], where edges
        // 0 and 3 meet; their modes sit at r and r + 3, which wraps to the same slot as r - 1.
        switch (cornerType) {
        case 4: first = r; second = r - 1; break;
        case 5: first = r - 2; second = r - 1; break;
        case 6: first = r - 2; second = r + 1; break;
        case 7: first = r; second = r + 1; break;
        default: return nullptr;
        }
        auto layerOf = [&](std::int32_t edge) {
            // Mode 0 reads as the underlay here, though it draws nothing in Cut.
            return m_parameters.modes[Wrap(edge)] == 2 ? overlay : underlay;
        };
        return Prefer(layerOf(first), layerOf(second));
    }

private:
    FanParameters m_parameters;
};

class HalfTileShape final : public CutShape {
public:
    HalfTileShape() : CutShape(6, 12) {}

protected:
    void Cut(const TerrainVertex& tile, const TerrainLayer* over, const TerrainLayer* under, std::int32_t a,
             std::int32_t b, TerrainVertexSource& source) override
    {
        const std::int32_t r = tile.rotation;
        const TerrainLayer centre = CentreMaterial(over, under);
        // The cut joins the middles of two opposite edges. With r = 0 they are (0, 1) and (0, -1),
        // so the overlay takes the half with C0 and C1 and the underlay the half with C2 and C3,
        // two triangles each.
        const float* d0 = kEdgeMiddle[Wrap(r + 1)];
        const float* d1 = kEdgeMiddle[Wrap(r - 1)];
        const TerrainCornerVertex v0 = MakeInterior(source, tile, a, b, d0[0], d0[1], centre);
        const TerrainCornerVertex v1 = MakeInterior(source, tile, a, b, d1[0], d1[1], centre);
        if (Visible(over)) {
            Add(Interior(v0, *over), Corner(source, a, b, r + 1, *over), Corner(source, a, b, r, *over));
            Add(Interior(v0, *over), Corner(source, a, b, r, *over), Interior(v1, *over));
        }
        if (Visible(under)) {
            Add(Interior(v0, *under), Interior(v1, *under), Corner(source, a, b, r - 1, *under));
            Add(Interior(v0, *under), Corner(source, a, b, r - 1, *under), Corner(source, a, b, r - 2, *under));
        }
    }

    const TerrainLayer* PickCornerMaterial(const TerrainVertex& tile, const TerrainLayer* overlay,
                                           const TerrainLayer* underlay, std::int32_t cornerType) const override
    {
        if (cornerType < 4 || cornerType > 7)
            return nullptr;
        const std::int32_t k = cornerType - 4;
        const std::int32_t r = Wrap(tile.rotation);
        // The overlay owns corners r and r + 1, as in Cut. The wrap matters for rotation 3, where
        // these are corners 3 and 0, so types 7 and 4.
        return k == r || k == Wrap(r + 1) ? overlay : underlay;
    }
};

class CornerTileShape final : public CutShape {
public:
    CornerTileShape(std::int32_t number, bool cornerIsOverlay) : CutShape(number, 12), m_cornerIsOverlay(cornerIsOverlay)
    {
    }

protected:
    void Cut(const TerrainVertex& tile, const TerrainLayer* over, const TerrainLayer* under, std::int32_t a,
             std::int32_t b, TerrainVertexSource& source) override
    {
        const TerrainLayer* m1 = m_cornerIsOverlay ? over : under;
        const TerrainLayer* m2 = m_cornerIsOverlay ? under : over;
        const std::int32_t r = tile.rotation;
        const TerrainLayer centre = CentreMaterial(over, under);
        // The two edges that meet at C[r] are cut in the middle. With r = 0 the points are (-1, 0)
        // and (0, -1), so m1 gets a triangle covering one eighth of the tile. The five-sided rest
        // goes to m2 as three triangles.
        const float* d0 = kEdgeMiddle[Wrap(r)];
        const float* d1 = kEdgeMiddle[Wrap(r - 1)];
        const TerrainCornerVertex v0 = MakeInterior(source, tile, a, b, d0[0], d0[1], centre);
        const TerrainCornerVertex v1 = MakeInterior(source, tile, a, b, d1[0], d1[1], centre);
        if (Visible(m1))
            Add(Interior(v0, *m1), Corner(source, a, b, r, *m1), Interior(v1, *m1));
        if (Visible(m2)) {
            Add(Interior(v0, *m2), Corner(source, a, b, r + 2, *m2), Corner(source, a, b, r + 1, *m2));
            Add(Interior(v0, *m2), Interior(v1, *m2), Corner(source, a, b, r + 2, *m2));
            Add(Interior(v1, *m2), Corner(source, a, b, r + 3, *m2), Corner(source, a, b, r + 2, *m2));
        }
    }

    const TerrainLayer* PickCornerMaterial(const TerrainVertex& tile, const TerrainLayer* overlay,
                                           const TerrainLayer* underlay, std::int32_t cornerType) const override
    {
        if (cornerType < 4 || cornerType > 7)
            return nullptr;
        // The same swap as in Cut; change both together.
        const TerrainLayer* m1 = m_cornerIsOverlay ? overlay : underlay;
        const TerrainLayer* m2 = m_cornerIsOverlay ? underlay : overlay;
        return cornerType - 4 == Wrap(tile.rotation) ? m1 : m2;
    }

private:
    bool m_cornerIsOverlay;
};

struct ThreadShapes {
    std::array<std::unique_ptr<TerrainTileShape>, 12> shapes;

    ThreadShapes()
    {
        // GetTileShape uses the number as the slot, so a shape's number and its position must
        // match. Shapes 2 to 5 put the fan point on edge 2 and give that edge mode 0; shapes 9 to
        // 11 have it inside the tile and use all four edges.
        shapes[0] = std::make_unique<DiagonalTileShape>(0);
        shapes[1] = std::make_unique<DiagonalTileShape>(1);
        shapes[2] = std::make_unique<FanTileShape>(2, FanParameters{{1, 1, 0, 2}, 0.0f, 1.0f});
        shapes[3] = std::make_unique<FanTileShape>(3, FanParameters{{1, 2, 0, 1}, 0.0f, 1.0f});
        shapes[4] = std::make_unique<FanTileShape>(4, FanParameters{{2, 2, 0, 1}, 0.0f, 1.0f});
        shapes[5] = std::make_unique<FanTileShape>(5, FanParameters{{2, 1, 0, 2}, 0.0f, 1.0f});
        shapes[6] = std::make_unique<HalfTileShape>();
        shapes[7] = std::make_unique<CornerTileShape>(7, true);
        shapes[8] = std::make_unique<CornerTileShape>(8, false);
        shapes[9] = std::make_unique<FanTileShape>(9, FanParameters{{1, 1, 2, 2}, -0.5f, 0.5f});
        shapes[10] = std::make_unique<FanTileShape>(10, FanParameters{{2, 2, 1, 1}, -0.5f, 0.5f});
        shapes[11] = std::make_unique<FanTileShape>(11, FanParameters{{2, 1, 1, 1}, 0.0f, 0.0f});
    }
};

}  // namespace

TerrainTileShape* GetTileShape(std::uint32_t number)
{
    // One set per thread lets threads build tiles at the same time without sharing a vertex list.
    // The returned pointer belongs to the calling thread's set and ends with that thread.
    thread_local ThreadShapes shapes;
    // Only the low byte counts: 0x102 selects shape 2, while 12 to 255 give null.
    const std::uint32_t index = number & 0xFFu;
    return index < shapes.shapes.size() ? shapes.shapes[index].get() : nullptr;
}

}  // namespace kor::graphics
