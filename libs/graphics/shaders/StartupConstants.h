#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

// Constants and zeroed work objects that the rendering code reads, with the values every user must
// find. All are compile-time constants: none depends on the order of static initialisation.
namespace kor::graphics::startup {

// diag(1, 1, -1, 1), row-major.
inline constexpr std::array<float, 16> kZFlipMatrix = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, -1, 0, 0, 0, 0, 1};
// 4 x 3 affine transform: rows (1, 0, 0), (0, 1, 0), (0, 0, 1), (0, 0, 0).
inline constexpr std::array<float, 12> kIdentityTransform = {1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0};
inline constexpr std::array<float, 4> kZeroVector4 = {0, 0, 0, 0};
inline constexpr std::array<float, 3> kZeroVector3 = {0, 0, 0};
inline constexpr std::array<std::int32_t, 4> kIntegerListA = {0, 0, 0, 0};
// A full-texture rectangle record: (0, 0, 1, 1) and four zeros.
inline constexpr std::array<float, 8> kUnitRectRecord = {0, 0, 1, 1, 0, 0, 0, 0};
inline constexpr std::array<float, 8> kFloatListB = kUnitRectRecord;
inline constexpr std::size_t kWorkBufferCFloats = 1600;
inline constexpr std::size_t kWorkBufferDBytes = 400;
inline constexpr std::size_t kRectListERecords = 400;
inline constexpr std::size_t kRectListFRecords = 10;
inline constexpr std::size_t kWorkBufferGBytes = 800;
inline constexpr std::size_t kZeroTableHBytes = 1040;
inline constexpr std::int64_t kInvalidId64 = -1;
struct InvalidIdPair {
    std::int32_t id = -1;
    std::int32_t extra = 0;
};
inline constexpr InvalidIdPair kInvalidIdPair{};
// The two triangles of a quad.
inline constexpr std::array<std::int32_t, 6> kQuadIndices = {0, 1, 2, 0, 2, 3};

// The zeroed and rectangle work lists, made once for the process (read-only).
const std::array<float, kWorkBufferCFloats>& WorkBufferC();
const std::array<std::uint8_t, kWorkBufferDBytes>& WorkBufferD();
const std::array<std::array<float, 8>, kRectListERecords>& RectListE();
const std::array<std::array<float, 8>, kRectListFRecords>& RectListF();
const std::array<std::uint8_t, kWorkBufferGBytes>& WorkBufferG();
const std::array<std::uint8_t, kZeroTableHBytes>& ZeroTableH();

}  // namespace kor::graphics::startup

namespace kor::game {

// One terrain layer builder of a thread's set of twelve (layer ids 0-11). The kinds hold their
// construction values; building with them belongs to the terrain code.
class TerrainLayerBuilder {
public:
    enum class Kind : std::uint8_t { A, B, C, D };

    virtual ~TerrainLayerBuilder() = default;

    std::int32_t GetId() const { return m_id; }
    Kind GetKind() const { return m_kind; }

protected:
    TerrainLayerBuilder(std::int32_t id, Kind kind) : m_id(id), m_kind(kind) {}

private:
    std::int32_t m_id;
    Kind m_kind;
};

class TerrainLayerBuilderA final : public TerrainLayerBuilder {
public:
    TerrainLayerBuilderA(std::int32_t id, std::int32_t option) : TerrainLayerBuilder(id, Kind::A), option(option) {}
    std::int32_t option;
    std::vector<float> items;
};

class TerrainLayerBuilderB final : public TerrainLayerBuilder {
public:
    TerrainLayerBuilderB(std::int32_t id, std::array<std::int32_t, 4> ints, std::array<float, 2> floats)
        : TerrainLayerBuilder(id, Kind::B), integers(ints), values(floats)
    {
    }
    std::array<std::int32_t, 4> integers;
    std::array<float, 2> values;
    std::vector<float> first;
    std::vector<float> second;
};

class TerrainLayerBuilderC final : public TerrainLayerBuilder {
public:
    explicit TerrainLayerBuilderC(std::int32_t id) : TerrainLayerBuilder(id, Kind::C) {}
    std::vector<float> items;
};

class TerrainLayerBuilderD final : public TerrainLayerBuilder {
public:
    TerrainLayerBuilderD(std::int32_t id, bool flag) : TerrainLayerBuilder(id, Kind::D), flag(flag) {}
    bool flag;
    std::vector<float> items;
};

inline constexpr std::size_t kTerrainLayerCount = 12;

// The calling thread's own twelve builders, by layer id; made on the thread's first call and
// destroyed when the thread ends. No lock: no other thread sees them.
const std::array<std::unique_ptr<TerrainLayerBuilder>, kTerrainLayerCount>& GetThreadTerrainLayerBuilders();

}  // namespace kor::game
