/*
 * Holds constant arrays, either zeroed or filled with one repeated rectangle record, and hands
 * them out by reference through small accessors. Separately, it builds a fixed, ordered set of
 * terrain layer builders for each thread that asks for one.
 */
#include "graphics/shaders/StartupConstants.h"

namespace kor::graphics::startup {
namespace {

template <std::size_t N>
constexpr std::array<std::array<float, 8>, N> UnitRectRecords()
{
    std::array<std::array<float, 8>, N> records{};
    for (auto& record : records)
        record = kUnitRectRecord;
    return records;
}

// With constinit the arrays are filled before any dynamic initialiser runs, so start-up code in
// other translation units can read them regardless of initialisation order. UnitRectRecords has to
// stay constexpr for this.
constinit const std::array<float, kWorkBufferCFloats> kWorkBufferC{};
constinit const std::array<std::uint8_t, kWorkBufferDBytes> kWorkBufferD{};
constinit const std::array<std::array<float, 8>, kRectListERecords> kRectListE = UnitRectRecords<kRectListERecords>();
constinit const std::array<std::array<float, 8>, kRectListFRecords> kRectListF = UnitRectRecords<kRectListFRecords>();
constinit const std::array<std::uint8_t, kWorkBufferGBytes> kWorkBufferG{};
constinit const std::array<std::uint8_t, kZeroTableHBytes> kZeroTableH{};

}  // namespace

const std::array<float, kWorkBufferCFloats>& WorkBufferC() { return kWorkBufferC; }
const std::array<std::uint8_t, kWorkBufferDBytes>& WorkBufferD() { return kWorkBufferD; }
const std::array<std::array<float, 8>, kRectListERecords>& RectListE() { return kRectListE; }
const std::array<std::array<float, 8>, kRectListFRecords>& RectListF() { return kRectListF; }
const std::array<std::uint8_t, kWorkBufferGBytes>& WorkBufferG() { return kWorkBufferG; }
const std::array<std::uint8_t, kZeroTableHBytes>& ZeroTableH() { return kZeroTableH; }

}  // namespace kor::graphics::startup

namespace kor::game {
namespace {

using Builders = std::array<std::unique_ptr<TerrainLayerBuilder>, kTerrainLayerCount>;

// The first argument of each builder equals its position in the array, 0 to 11, so inserting or
// reordering entries means renumbering. Were kTerrainLayerCount larger than this list, the
// remaining entries would be null pointers.
Builders MakeTerrainLayerBuilders()
{
    using B = TerrainLayerBuilderB;
    return Builders{
        std::make_unique<TerrainLayerBuilderA>(0, 0),
        std::make_unique<TerrainLayerBuilderA>(1, 1),
        std::make_unique<B>(2, std::array{1, 1, 0, 2}, std::array{0.0f, 1.0f}),
        std::make_unique<B>(3, std::array{1, 2, 0, 1}, std::array{0.0f, 1.0f}),
        std::make_unique<B>(4, std::array{2, 2, 0, 1}, std::array{0.0f, 1.0f}),
        std::make_unique<B>(5, std::array{2, 1, 0, 2}, std::array{0.0f, 1.0f}),
        std::make_unique<TerrainLayerBuilderC>(6),
        std::make_unique<TerrainLayerBuilderD>(7, true),
        std::make_unique<TerrainLayerBuilderD>(8, false),
        std::make_unique<B>(9, std::array{1, 1, 2, 2}, std::array{-0.5f, 0.5f}),
        std::make_unique<B>(10, std::array{2, 2, 1, 1}, std::array{-0.5f, 0.5f}),
        std::make_unique<B>(11, std::array{2, 1, 1, 1}, std::array{0.0f, 0.0f}),
    };
}

}  // namespace

const Builders& GetThreadTerrainLayerBuilders()
{
    // Built on a thread's first call and destroyed when that thread ends, so the returned
    // reference must not outlive it. The const covers the pointers, not the builders they point
    // to.
    thread_local const Builders builders = MakeTerrainLayerBuilders();
    return builders;
}

}  // namespace kor::game
