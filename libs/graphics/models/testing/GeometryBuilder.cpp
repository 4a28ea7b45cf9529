/*
 * Collects billboards, level vertices and triangle indices, and writes them out as byte blocks.
 * The two halves are independent: the group block reads only the billboards, while the primitive
 * block reads the indices and uses the level's vertex count just to choose their width. Vertices
 * must be added before the setters that change them, since those take the index that adding
 * answered.
 */
#include "graphics/models/testing/GeometryBuilder.h"

#include "graphics/models/HalfFloat.h"

#include <cstring>

namespace kor::graphics::testing {
namespace {

// Copies the value's bytes in the machine's own order, which is little-endian on a little-endian
// host. The argument's type sets how many bytes are written, hence the casts at the calls.
template <class T>
void PutLittle(std::vector<std::uint8_t>& out, T value)
{
    std::uint8_t bytes[sizeof(T)];
    std::memcpy(bytes, &value, sizeof(T));
    out.insert(out.end(), bytes, bytes + sizeof(T));
}

}  // namespace

GeometryBuilder& GeometryBuilder::AddQuad(const BuilderQuad& quad)
{
    m_quads.push_back(quad);
    return *this;
}

std::vector<std::uint8_t> GeometryBuilder::GroupBlock() const
{
    std::vector<std::uint8_t> out;
    // The count keeps its low 16 bits, so 65,535 billboards is the most it can express.
    PutLittle(out, static_cast<std::uint16_t>(m_quads.size()));
    // Fields are written singly so that struct padding stays out: 12 bytes of position, 8 of half
    // sizes, 2 of colour, 1 of alpha, 8 of keys and 1 of depth offset make 32.
    for (const BuilderQuad& q : m_quads) {
        PutLittle(out, q.position.x);
        PutLittle(out, q.position.y);
        PutLittle(out, q.position.z);
        PutLittle(out, q.halfWidth);
        PutLittle(out, q.halfHeight);
        PutLittle(out, q.colour);
        PutLittle(out, q.alpha);
        PutLittle(out, q.labelKey);
        PutLittle(out, q.boneKey);
        PutLittle(out, q.jointKey);
        PutLittle(out, q.billboardLabelKey);
        PutLittle(out, q.depthOffset);
    }
    return out;
}

std::uint32_t GeometryBuilder::AddVertex(const math::Vector3& position, const math::Vector3& normal)
{
    LevelVertex v;
    v.position[0] = position.x;
    v.position[1] = position.y;
    v.position[2] = position.z;
    // Components must lie in -1 to 1 to fit a signed byte. The cast truncates: 1.0 gives 127, 0.5
    // gives 63 and -1.0 gives -127.
    v.normal[0] = static_cast<std::int8_t>(normal.x * 127.0f);
    v.normal[1] = static_cast<std::int8_t>(normal.y * 127.0f);
    v.normal[2] = static_cast<std::int8_t>(normal.z * 127.0f);
    // Only the first and last tangent components are set; the others keep the defaults of
    // LevelVertex.
    v.tangent[0] = 127;
    v.tangent[3] = 127;
    return AddLevelVertex(v);
}

std::uint32_t GeometryBuilder::AddLevelVertex(const LevelVertex& vertex)
{
    m_level.push_back(vertex);
    return static_cast<std::uint32_t>(m_level.size() - 1);
}

GeometryBuilder& GeometryBuilder::SetBone(std::uint32_t vertex, std::uint16_t key)
{
    // The index isn't checked here or in the other setters, so it must belong to a vertex already
    // added.
    m_level[vertex].boneKey = key;
    return *this;
}

GeometryBuilder& GeometryBuilder::SetLabel(std::uint32_t vertex, std::uint16_t key)
{
    m_level[vertex].labelKey = key;
    return *this;
}

GeometryBuilder& GeometryBuilder::SetSkin(std::uint32_t vertex,
                                          std::initializer_list<std::pair<std::uint16_t, std::uint8_t>> influences)
{
    LevelVertex& v = m_level[vertex];
    int k = 0;
    for (const auto& [key, weight] : influences) {
        // Influences after the fourth are dropped. Slots past a shorter list keep what they had,
        // so setting two influences over four leaves the last two in place.
        if (k == 4)
            break;
        v.skinKeys[k] = key;
        v.skinWeights[k] = weight;
        ++k;
    }
    return *this;
}

GeometryBuilder& GeometryBuilder::SetColour(std::uint32_t vertex, std::uint16_t hsl, std::uint8_t alpha)
{
    m_level[vertex].colour = hsl;
    m_level[vertex].alpha = alpha;
    return *this;
}

GeometryBuilder& GeometryBuilder::SetUv(std::uint32_t vertex, float u, float v)
{
    m_level[vertex].uv[0] = FloatToHalf(u);
    m_level[vertex].uv[1] = FloatToHalf(v);
    return *this;
}

GeometryBuilder& GeometryBuilder::AddTriangle(std::uint32_t a, std::uint32_t b, std::uint32_t c)
{
    m_indices.insert(m_indices.end(), {a, b, c});
    return *this;
}

GeometryBuilder& GeometryBuilder::PadLevel(std::uint32_t count)
{
    // Only ever grows the level; a smaller count changes nothing.
    if (m_level.size() < count)
        m_level.resize(count);
    return *this;
}

GeometryBuilder& GeometryBuilder::AddCube(float h)
{
    // Faces by outward normal, each with its four corners counter-clockwise seen from outside.
    struct Face {
        math::Vector3 normal;
        math::Vector3 corners[4];
    };
    const Face faces[6] = {
        {{1, 0, 0}, {{h, -h, -h}, {h, h, -h}, {h, h, h}, {h, -h, h}}},
        {{-1, 0, 0}, {{-h, -h, h}, {-h, h, h}, {-h, h, -h}, {-h, -h, -h}}},
        {{0, 1, 0}, {{-h, h, -h}, {-h, h, h}, {h, h, h}, {h, h, -h}}},
        {{0, -1, 0}, {{-h, -h, h}, {-h, -h, -h}, {h, -h, -h}, {h, -h, h}}},
        {{0, 0, 1}, {{h, -h, h}, {h, h, h}, {-h, h, h}, {-h, -h, h}}},
        {{0, 0, -1}, {{-h, -h, -h}, {-h, h, -h}, {h, h, -h}, {h, -h, -h}}},
    };
    for (const Face& face : faces) {
        std::uint32_t first = 0;
        for (int c = 0; c < 4; ++c) {
            const std::uint32_t index = AddVertex(face.corners[c], face.normal);
            // The face's corners get consecutive indices, so the first is enough to name all four.
            // In a builder that already holds 10 vertices, the first face takes 10 to 13 and its
            // triangles are 10, 11, 12 and 10, 12, 13. The whole cube adds 24 vertices and 36
            // indices.
            if (c == 0)
                first = index;
        }
        AddTriangle(first, first + 1, first + 2);
        AddTriangle(first, first + 2, first + 3);
    }
    return *this;
}

std::vector<std::uint8_t> GeometryBuilder::PrimitiveBlock() const { return PrimitiveBlock(m_indices); }

std::vector<std::uint8_t> GeometryBuilder::PrimitiveBlock(const std::vector<std::uint32_t>& indices) const
{
    std::vector<std::uint8_t> out;
    PutLittle(out, static_cast<std::uint16_t>(indices.size()));
    // The level's size decides, not the indices given: padding the level to 65,536 vertices
    // switches even small indices to 32 bits.
    const bool wide = m_level.size() > 65535;
    for (std::uint32_t index : indices) {
        if (wide) {
            // Highest byte first: index 70,000 is written as 00 01 11 70 in hexadecimal.
            out.push_back(static_cast<std::uint8_t>(index >> 24));
            out.push_back(static_cast<std::uint8_t>(index >> 16));
            out.push_back(static_cast<std::uint8_t>(index >> 8));
            out.push_back(static_cast<std::uint8_t>(index));
        } else {
            PutLittle(out, static_cast<std::uint16_t>(index));
        }
    }
    return out;
}

}  // namespace kor::graphics::testing
