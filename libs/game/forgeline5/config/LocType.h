#pragma once

#include "content/kx5/LoadResult.h"
#include "core/SharedPtr.h"
#include "core/math/Matrix.h"
#include "game/forgeline5/config/Definition.h"
#include "game/forgeline5/config/LargeDefinitionList.h"
#include "game/forgeline5/config/LocModelCache.h"
#include "game/forgeline5/config/NpcType.h"
#include "game/forgeline5/config/StateOverrides.h"

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace kor::game {
class WorldGroundQuery;
class WorldTileFlags;
}  // namespace kor::game

namespace kor::config {

class DefinitionSource;
class VarBitType;
class VarType;
class VariableProvider;

// The ambient sound settings of a scenery definition, made on the first opcode that writes them;
// the square loader copies them into each placement.
struct LocSoundSettings {
    std::int32_t soundId = -1;
    std::int32_t soundRange = 0;
    std::int32_t valueE = 0;
    std::int32_t level = 255;
    bool flagO = false;
    std::int32_t rateMin = 256;
    std::int32_t rateMax = 256;
    std::int32_t valueF = 0;
    bool flagP = false;
    float distanceA = 3000.0f;
    float distanceB = 0.0f;
    float factorA = 1.0f;
    std::int32_t randomDelayMin = 0;
    std::int32_t randomDelayMax = 0;
    std::vector<std::int32_t> randomSounds;
    std::int32_t valueG = 0;
    bool flagQ = false;
    float distanceC = 3000.0f;
    float distanceD = 0.0f;
    float factorB = 1.0f;
};

// An effect attached to a scenery model (opcode 204).
struct LocEffectAttachment {
    std::uint16_t effectId = 0;
    math::Matrix3 rotation;
    std::array<std::int32_t, 3> position{0, 0, 0};
    std::uint8_t flag = 0;
};

// A grid of ground heights for contouring: columns x rows, column-major.
struct HeightGrid {
    std::int32_t columns = 0;
    std::int32_t rows = 0;
    std::vector<std::int32_t> heights;

    std::int32_t At(std::int32_t column, std::int32_t row) const
    {
        return heights[static_cast<std::size_t>(column) * static_cast<std::size_t>(rows) + static_cast<std::size_t>(row)];
    }
    void Clear()
    {
        columns = rows = 0;
        heights.clear();
    }
};

// Where a wall decoration sits: its angle and its fine offset from the tile.
struct DecorationOffset {
    float angle = 0.0f;
    std::int32_t dx = 0;
    std::int32_t dz = 0;
};

// One kind of placed scenery (config type 6, archive 16): walls, decorations and objects. Made by
// the scenery list's policy on the main thread, then only read (also from worker threads through
// the footprint functions, which keep no state).
class LocType : public Definition {
public:
    LocType(DefinitionList* owner, std::int32_t id);

    // One opcode's payload (table in the source); always Ready.
    const LoadResult& Decode(io::ByteReader& reader, std::uint8_t opcode) override;
    const LoadResult& DecodeAll(io::ByteReader& reader) override { return DecodeOpcodes(*this, reader); }
    // Settles interactable, flagL, occupiesTiles, examineOnly; restricted content without full
    // content loses its options; forceNoBlock unblocks.
    void PostDecode() override;

    // The definition shown now: itself without transforms; else the entry chosen by transformFixed
    // or the variable (-1 without provider or variable) through TransformTo.
    const LoadResult& ResolveTransform(shared_ptr<LocType>& out, const VariableProvider* provider,
                                       DefinitionSource& source) const;
    // The definition of one transform entry: an entry of -1 is Failed; an index outside the entries
    // takes the last entry that is not -1 (only the last one with a provider). Ready once the
    // scenery list has it, Pending until then.
    const LoadResult& TransformTo(shared_ptr<LocType>& out, std::int32_t index, bool hasProvider) const;
    // The transform index from the variables, or transformFixed when it is 0 or more.
    std::int32_t TransformIndex(const VarBitType* varbit, const VarType* varp, const VariableProvider* provider) const;

    // The sound settings, made on first use.
    LocSoundSettings& GetSoundSettings();
    // The model overrides of the state block (its list 2: low, high, slot, model).
    const std::vector<StateOverrides::HeadModel>& GetModelOverrides() const { return state.headModelOverrides; }

    // Footprint and placement geometry. Rotations are quarter turns; an odd rotation swaps the sizes.
    std::int32_t RotatedSizeX(std::uint32_t rotation) const { return IsOddRotation(rotation) ? sizeZ : sizeX; }
    std::int32_t RotatedSizeZ(std::uint32_t rotation) const { return IsOddRotation(rotation) ? sizeX : sizeZ; }
    // The average Ready height of the footprint centre's four corners (0 with none); -1 while a
    // sample is Pending.
    std::int32_t FootprintHeight(const game::WorldGroundQuery& ground, std::int32_t level, std::int32_t x,
                                 std::int32_t z, std::uint32_t rotation, std::uint8_t groundFlag) const;
    // False when a Ready corner sample around the footprint (one tile margin) is above 0 and
    // differs from height.
    bool IsGroundFlat(std::int32_t height, const game::WorldGroundQuery& ground, std::int32_t level, std::int32_t x,
                      std::int32_t z, std::uint32_t rotation, std::uint8_t groundFlag) const;
    // Fills grid A (contour modes 1, 2, 3, 5) and grid B (modes 4, 5, below level 3) with the corner
    // heights from one tile before to one after the footprint; false (grids cleared) while a sample
    // is Pending.
    bool SampleContourHeights(HeightGrid& gridA, HeightGrid& gridB, const game::WorldGroundQuery& ground,
                              std::int32_t level, std::int32_t x, std::int32_t z, std::uint32_t rotation,
                              std::uint8_t groundFlag) const;
    // The level roofing the footprint over (searching levels below `levels`), or 255.
    std::uint8_t FindRoofLevel(const game::WorldTileFlags& flags, std::int32_t levels, std::int32_t x, std::int32_t z,
                               std::uint32_t rotation) const;
    // The angle and offset of a wall decoration of the shape.
    static DecorationOffset DecorationPlacement(std::uint8_t shape, std::uint32_t rotation, std::int32_t decorOffset,
                                                bool flag, float scaleX, float scaleZ);
    // base with the definition's scale (sizes swapped for odd rotations) and rotated offset.
    math::Matrix4& ApplyPlacementTransform(math::Matrix4& out, const math::Matrix4& base, std::uint32_t rotation) const;

    static bool IsOddRotation(std::uint32_t rotation) { return (rotation & ~2u) != 0; }

    std::array<std::string, 6> options;
    std::string name;
    bool restricted = false;
    bool flagB = false;
    std::vector<std::int32_t> valueSlots;
    std::vector<std::int32_t> valueList;
    std::vector<std::uint8_t> shapes;
    std::vector<std::vector<std::int32_t>> modelLists;
    std::array<float, 3> scale{1.0f, 1.0f, 1.0f};
    std::array<float, 3> offset{0.0f, 0.0f, 0.0f};
    std::array<float, 3> placementOffset{0.0f, 0.0f, 0.0f};
    bool mirrored = false;
    std::vector<std::uint16_t> recolourFrom;
    std::vector<std::uint16_t> recolourTo;
    std::vector<std::uint8_t> recolourSlots;
    std::vector<std::uint16_t> retextureFrom;
    std::vector<std::uint16_t> retextureTo;
    std::vector<std::uint8_t> retextureSlots;
    std::array<std::uint8_t, 4> tint{0, 0, 0, 0};  // hue, saturation, lightness, amount (0: none)
    bool flagC = false;
    bool clearsRenderFlag = false;
    std::int32_t contourMode = 0;
    std::int32_t contourParam = 0;
    std::int16_t ambient = 64;
    std::int16_t contrast = 0;
    bool flagD = false;
    bool flagE = true;
    bool flagF = true;
    bool modelFlag = false;
    std::uint8_t byteA = 5;
    std::uint8_t byteB = 0;
    std::unique_ptr<DefinitionBounds> bounds;
    bool flagG = true;
    std::int32_t valueA = 9;
    std::vector<LocEffectAttachment> effectAttachments;
    struct Animation {
        std::int32_t id;
        std::int32_t weight;
    };
    std::vector<Animation> animations;
    bool flagH = true;
    bool flagI = false;
    std::int32_t sizeX = 1;
    std::int32_t sizeZ = 1;
    std::int32_t blockType = 2;
    bool blockFlag = true;
    bool flagJ = false;
    std::int32_t interactable = -1;
    std::int16_t decorOffset = 64;
    bool flagK = false;
    bool forceNoBlock = false;
    std::int32_t occupiesTiles = -1;
    std::int32_t floorOccupancy = 0;
    bool flagL = false;
    bool examineOnly = false;
    std::int32_t valueD = 1;
    std::int32_t mapElement = -1;
    std::int32_t mapScene = -1;
    bool flagM = false;
    std::uint8_t byteC = 0;
    bool flagN = false;
    std::vector<std::int32_t> transforms;
    std::int32_t transformVarp = -1;
    std::int32_t transformVarbit = -1;
    std::int32_t transformFixed = -1;
    StateOverrides state;
    shared_ptr<LocSoundSettings> sound;

private:
    bool HasFullContent() const;
};

// What the scenery list's model cache holds until the model side brings its models: an object with
// a size for the running total.
class LocCachedObject {
public:
    virtual ~LocCachedObject() = default;
    virtual std::size_t GetCacheSize() const { return 0; }
};

// The scenery list (config type 6): the large list over LocType with its model cache, cleared and
// aged after the policy.
class LocTypeList final : public LargeDefinitionList<LocType> {
public:
    static constexpr std::int32_t kLruCapacity = 256;
    // Parameters of the group-file table and the preloaded array for this list.
    static constexpr std::int32_t kTableCapacity = 5000;
    static constexpr std::int32_t kTableSpan = 99;
    static constexpr std::int32_t kPreloadBatch = 50;

    LocTypeList(const GameRecord* game, const LanguageRecord* language, Kx5Client& content,
                const ArchiveDescriptor& archive, const TypeDescriptor& type, const Setup& setup)
        : LargeDefinitionList(game, language, content, archive, type, setup),
          m_models(AddObjectCache(std::make_unique<LocModelCache<LocCachedObject>>(1024, 1024)))
    {
    }

    LocModelCache<LocCachedObject>& GetModelCache() { return m_models; }

private:
    LocModelCache<LocCachedObject>& m_models;
};

// Per-entity cached transform resolution: resolves again only for another definition or index,
// or after a Pending answer.
class LocTransformCache {
public:
    const LoadResult& Resolve(shared_ptr<LocType>& out, const shared_ptr<LocType>& definition,
                              const VariableProvider* provider, DefinitionSource& source);

private:
    shared_ptr<LocType> m_definition;
    shared_ptr<VarBitType> m_varbit;
    shared_ptr<VarType> m_varType;
    std::int32_t m_lastIndex = -1;
    bool m_valid = false;
    shared_ptr<LocType> m_resolved;
    const LoadResult* m_answer = nullptr;
};

}  // namespace kor::config

KOR_LARGE_DEFINITION_POOL(kor::config::LocType);
